#include "platform/desktop_services.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/gtk_compat.h"

namespace kelpa::platform {

namespace {

AppError from_gerror(GError* error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return AppError::io(std::move(text));
}

// Programs opened for the user get the user's own environment, not the one the window runs in.
bool launch_default_for_uri(const char* uri, GError** error) {
  GAppLaunchContext* launch = rendering_environment().new_user_launch_context();
  bool launched = g_app_info_launch_default_for_uri(uri, launch, error);
  g_object_unref(launch);
  return launched;
}

// Why no program would open the URL's kind of link, or none when one is there to start. GIO
// registers no handler whose desktop file names a program that is not installed, so one
// question covers both ways an editor can be missing; starting would fail on either with a
// text that says nothing of the editor. For "vscode" links the text starts with "editor not
// found", which the page recognises.
std::optional<std::string> missing_handler(const std::string& url) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  if (scheme == nullptr) return std::nullopt;  // GLib's launch says what is wrong
  const std::string name = scheme;
  g_free(scheme);
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(name.c_str());
  if (handler != nullptr) {
    g_object_unref(handler);
    return std::nullopt;
  }
  return (name == "vscode" ? "editor not found: " : "") + std::string("no program on this computer opens ") + name +
         ":// links";
}

}  // namespace

Result<void> write_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return AppError::io("no clipboard is available");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Hand the text to a clipboard manager, if one runs, so it outlives the program.
  gtk_clipboard_store(clipboard);
  return ok();
}

Result<void> open_url(const std::string& url) {
  if (auto missing = missing_handler(url)) return AppError::io(std::move(*missing));
  GError* error = nullptr;
  if (!launch_default_for_uri(url.c_str(), &error)) {
    return from_gerror(error, "cannot open the URL");
  }
  return ok();
}

Result<void> reveal_item(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return from_gerror(error, "invalid path");
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool shown = false;
  if (bus) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_free(uri);
  if (shown) return ok();
  // No file manager answers the interface: open the containing folder instead.
  gchar* parent = g_path_get_dirname(path.c_str());
  gchar* parent_uri = g_filename_to_uri(parent, nullptr, nullptr);
  g_free(parent);
  if (!parent_uri) return AppError::io("invalid path");
  bool opened = launch_default_for_uri(parent_uri, &error);
  g_free(parent_uri);
  if (!opened) return from_gerror(error, "cannot open the folder");
  return ok();
}

}  // namespace kelpa::platform
