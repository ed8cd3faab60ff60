#include "bridge/router.h"

#include <atomic>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>

#include "app/app_config.h"
#include "core/app_handle.h"
#include "app/app_state.h"
#include "bridge/permissions.h"
#include "core/runtime.h"
#include "commands/updater.h"

namespace kelpa::bridge {

using commands::Args;
using commands::Channel;
using commands::ChannelResolver;
using commands::CommandContext;
using commands::CommandReply;

namespace {

// A progress channel bound to the page that opened it; numbers its messages so the page can
// keep them in order.
class PageChannel : public Channel {
 public:
  PageChannel(BridgeHost& host, PageRef page, std::uint64_t id)
      : host_(host), page_(std::move(page)), id_(id) {}
  Result<void> send(const Json& message) override {
    return host_.send_channel(page_, id_, next_.fetch_add(1), message);
  }

 private:
  BridgeHost& host_;
  PageRef page_;
  std::uint64_t id_;
  std::atomic<std::uint64_t> next_{0};
};

std::optional<std::uint64_t> channel_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (!s.starts_with(CHANNEL_PREFIX)) return std::nullopt;
  std::uint64_t id = 0;
  const char* first = s.data() + CHANNEL_PREFIX.size();
  const char* last = s.data() + s.size();
  auto [p, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || p != last || first == last) return std::nullopt;
  return id;
}

using ServiceBody = std::function<CommandReply(BridgeHost&, const Args&)>;

CommandReply from_void(const Result<void>& r) {
  return r ? CommandReply::success(nullptr) : CommandReply::failure(r.error());
}

const std::map<std::string, ServiceBody, std::less<>>& services() {
  static const std::map<std::string, ServiceBody, std::less<>> table = {
      {"plugin:app|version",
       [](BridgeHost&, const Args&) { return CommandReply::success(std::string(app::VERSION)); }},
      {"plugin:app|name",
       [](BridgeHost&, const Args&) { return CommandReply::success(std::string(app::PRODUCT_NAME)); }},
      {"plugin:app|identifier",
       [](BridgeHost&, const Args&) { return CommandReply::success(std::string(app::IDENTIFIER)); }},
      {"plugin:clipboard|write_text",
       [](BridgeHost& host, const Args& args) {
         auto text = args.required_string("text");
         if (text.failed()) return text.reject();
         return from_void(host.write_clipboard_text(*text.value));
       }},
      {"plugin:opener|open_url",
       [](BridgeHost& host, const Args& args) {
         auto url = args.required_string("url");
         if (url.failed()) return url.reject();
         // The scope names no application, so a call that asks for one matches no entry.
         if (auto with = args.optional_string("with"); with.failed() || with.value) {
           return CommandReply::rejected("Not allowed to open url " + *url.value + " with " +
                                         with.value.value_or("an application"));
         }
         if (auto refusal = refuse_url(*url.value)) return CommandReply::rejected(*refusal);
         return from_void(host.open_url(*url.value));
       }},
      {"plugin:opener|reveal_item_in_dir",
       [](BridgeHost& host, const Args& args) {
         auto paths = args.required_value("paths");
         if (paths.failed()) return paths.reject();
         const Json& list = *paths.value;
         if (!list.is_array() || list.empty() || !list[0].is_string()) {
           return CommandReply::rejected(args.invalid("paths", "expected a list of paths"));
         }
         std::string path = list[0].get<std::string>();
         std::error_code ec;
         if (!std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, ec)) {
           return CommandReply::failure(AppError::io("path does not exist: " + path));
         }
         return from_void(host.reveal_item(path));
       }},
      {"plugin:process|restart",
       [](BridgeHost& host, const Args&) { return CommandReply::failure(host.restart_process()); }},
      {"plugin:event|listen",
       [](BridgeHost&, const Args& args) {
         // Events reach every page of the window; the page keeps its own handler table, so the
         // native side only acknowledges with the page's handler id.
         auto event = args.required_string("event");
         if (event.failed()) return event.reject();
         auto handler = args.optional_i64("handler");
         if (handler.failed()) return handler.reject();
         return CommandReply::success(handler.value.value_or(0));
       }},
      {"plugin:event|unlisten",
       [](BridgeHost&, const Args& args) {
         auto event = args.required_string("event");
         if (event.failed()) return event.reject();
         return CommandReply::success(nullptr);
       }},
      {"plugin:window|is_visible",
       [](BridgeHost& host, const Args&) { return CommandReply::success(host.main_window_visible()); }},
      {"plugin:window|is_focused",
       [](BridgeHost& host, const Args&) { return CommandReply::success(host.main_window_focused()); }},
      {"plugin:updater|check",
       [](BridgeHost& host, const Args&) {
         updater::Updater* u = host.updater();
         if (!u) return CommandReply::rejected("the updater is not available in this build");
         return commands::updater::check_command(*u);
       }},
      {"plugin:updater|download_and_install",
       [](BridgeHost& host, const Args& args) {
         updater::Updater* u = host.updater();
         if (!u) return CommandReply::rejected("the updater is not available in this build");
         auto channel = args.channel("onEvent");
         if (channel.failed()) return channel.reject();
         return commands::updater::download_and_install_command(*u, **channel.value);
       }},
  };
  return table;
}

}  // namespace

CommandReply run_call(BridgeHost& host, const PageRef& page, std::string_view command,
                      const Json& args) {
  ChannelResolver channels = [&host, &page](const Json& value) -> std::shared_ptr<Channel> {
    auto id = channel_id(value);
    if (!id) return nullptr;
    return std::make_shared<PageChannel>(host, page, *id);
  };
  try {
    if (command.starts_with("plugin:")) {
      auto it = services().find(command);
      if (it == services().end()) return CommandReply::rejected("Command " + std::string(command) + " not found");
      Args reader(command, args, channels);
      return it->second(host, reader);
    }
    AppState* state = host.app_state();
    if (!state) return CommandReply::failure(AppError::io("the application state is not ready"));
    CommandContext ctx{*state, host.app_handle()};
    return invoke_command(command, args, ctx, channels);
  } catch (const std::exception& e) {
    return CommandReply::failure(AppError::io(e.what()));
  }
}

void handle_message(BridgeHost& host, const PageRef& page, std::string_view raw) {
  Json message;
  try {
    message = Json::parse(raw);
  } catch (const std::exception&) {
    return;  // nothing to answer: the page's own script never sends this
  }
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) return;
  std::uint64_t id = message["id"].get<std::uint64_t>();
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    host.resolve(page, id, CommandReply::rejected("invalid bridge message: no command name"));
    return;
  }
  std::string cmd = message["cmd"].get<std::string>();
  if (auto refusal = refuse_call({page.window_label, page.url}, cmd)) {
    host.resolve(page, id, CommandReply::rejected(*refusal));
    return;
  }
  Json args = Json::object();
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (auto refusal = commands::refuse_deep_args(cmd, *it)) {
      host.resolve(page, id, CommandReply::rejected(*refusal));
      return;
    }
    args = std::move(*it);
  }
  Runtime::instance().spawn([&host, page, id, cmd = std::move(cmd), args = std::move(args)] {
    host.resolve(page, id, run_call(host, page, cmd, args));
  });
}

}  // namespace kelpa::bridge
