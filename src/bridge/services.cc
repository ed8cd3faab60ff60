/*
 * Fills the table of commands a page can name and gives the service commands their bodies. A body
 * that takes arguments reads them through Args and answers a bad one before it touches the
 * desktop; the work then goes to DesktopServices, or the body answers by itself. The table is
 * built on first use; the permission gate derives its grant from it, and the router looks up its
 * entries there.
 */
#include "bridge/services.h"

#include <filesystem>
#include <string>

#include "app/app_config.h"
#include "bridge/permissions.h"
#include "commands/registry.h"

namespace kelpa::bridge {

using commands::Access;
using commands::Args;
using commands::CommandReply;
using commands::DesktopServices;

namespace {

// Turns a desktop outcome into a reply; success carries null, as there is no value to hand back.
CommandReply from_void(const Result<void>& r) {
  return r ? CommandReply::success(nullptr) : CommandReply::failure(r.error());
}

}  // namespace

void register_services(commands::CommandTable& table) {
  table.add_service("plugin:app|version", Access::Page,
    [](const Args&, DesktopServices&) { return CommandReply::success(std::string(app::VERSION)); });
  table.add_service("plugin:app|name", Access::Page,
    [](const Args&, DesktopServices&) { return CommandReply::success(std::string(app::PRODUCT_NAME)); });
  table.add_service("plugin:app|identifier", Access::Page,
    [](const Args&, DesktopServices&) { return CommandReply::success(std::string(app::IDENTIFIER)); });
  table.add_service("plugin:clipboard|write_text", Access::Page,
    [](const Args& args, DesktopServices& desktop) {
      auto text = args.required_string("text");
      if (text.failed()) return text.reject();
      return from_void(desktop.write_clipboard_text(*text.value));
    });
  table.add_service("plugin:opener|open_url", Access::Page,
    [](const Args& args, DesktopServices& desktop) {
      auto url = args.required_string("url");
      if (url.failed()) return url.reject();
      // The scope names no application, so a call that asks for one matches no entry.
      if (auto with = args.optional_string("with"); with.failed() || with.value) {
        // A `with` of the wrong type lands here too; it leaves no value to print, so the text
        // falls back to "an application".
        return CommandReply::rejected("Not allowed to open url " + *url.value + " with " +
                                      with.value.value_or("an application"));
      }
      // The router's gate has judged only the command and its source, so the URL itself is checked
      // here, before the desktop gets it.
      if (auto refusal = refuse_url(*url.value)) return CommandReply::rejected(*refusal);
      return from_void(desktop.open_url(*url.value));
    });
  table.add_service("plugin:opener|reveal_item_in_dir", Access::Page,
    [](const Args& args, DesktopServices& desktop) {
      auto paths = args.required_value("paths");
      if (paths.failed()) return paths.reject();
      const Json& list = *paths.value;
      // Only the first entry is used below; list[0] may be read only once the array is known to be
      // non-empty.
      if (!list.is_array() || list.empty() || !list[0].is_string()) {
        return CommandReply::rejected(args.invalid("paths", "expected a list of paths"));
      }
      std::string path = list[0].get<std::string>();
      std::error_code ec;
      // With the error_code, a path that cannot be examined counts as not existing instead of
      // throwing. A relative path gets the same answer as a missing one.
      if (!std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, ec)) {
        return CommandReply::failure(AppError::io("path does not exist: " + path));
      }
      return from_void(desktop.reveal_item(path));
    });
  // Whatever restart_process returns is answered as a failure; there is no success reply.
  table.add_service("plugin:process|restart", Access::Page,
    [](const Args&, DesktopServices& desktop) { return CommandReply::failure(desktop.restart_process()); });
  table.add_service("plugin:event|listen", Access::Page,
    [](const Args& args, DesktopServices&) {
      // Events reach every page of the window; the page keeps its own handler table, so the
      // native side only acknowledges with the page's handler id.
      auto event = args.required_string("event");
      if (event.failed()) return event.reject();
      auto handler = args.optional_i64("handler");
      if (handler.failed()) return handler.reject();
      // A handler of 7 is answered with 7, a missing or null one with 0.
      return CommandReply::success(handler.value.value_or(0));
    });
  table.add_service("plugin:event|unlisten", Access::Page,
    [](const Args& args, DesktopServices&) {
      auto event = args.required_string("event");
      if (event.failed()) return event.reject();
      return CommandReply::success(nullptr);
    });
  table.add_service("plugin:window|is_visible", Access::Page,
    [](const Args&, DesktopServices& desktop) { return CommandReply::success(desktop.main_window_visible()); });
  table.add_service("plugin:window|is_focused", Access::Page,
    [](const Args&, DesktopServices& desktop) { return CommandReply::success(desktop.main_window_focused()); });
}

const commands::CommandTable& page_commands() {
  static const commands::CommandTable table = [] {
    commands::CommandTable t = commands::build_command_table();
    // Added after the application commands, so a service name that repeats one of theirs throws
    // std::logic_error here.
    register_services(t);
    return t;
  }();
  return table;
}

}  // namespace kelpa::bridge
