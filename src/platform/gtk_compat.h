// Toolkit-version and machine differences of the GTK / WebKitGTK backend, kept out of callers.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::platform {

bool has_gpu_render_node();

// The environment this process sets for its own rendering, and takes back out for the
// programs it starts for the user.
class RenderingEnvironment {
 public:
  // On a machine without a GPU render node: WebKit's shared-memory renderer, and no OpenGL in
  // this process. Call before GTK and WebKit initialise, on the GUI thread.
  void apply(bool gpu_render_node);
  // Gives the web process a fontconfig configuration, written into `dir`, under which the
  // other desktops' system font names of the page's font stack that are not installed here
  // name the font fontconfig picks for sans-serif. Nothing changes when the file cannot be
  // written. Call before GTK initialises, on the GUI thread.
  void alias_foreign_system_fonts(const std::string& dir);
  // Leaves out the parts of the script engine that cost the web process memory and buy this
  // page nothing: its optimising compilers, their threads, WebAssembly. A choice the user made
  // in the environment is left alone. Call before WebKit initialises, on the GUI thread.
  void lighten_script_engine();
  // A launch context for the programs started for the user (a browser, a file manager): they
  // get the environment this program was started with. The caller owns the context.
  GAppLaunchContext* new_user_launch_context() const;
  // The environment this program was started with, for a program that replaces it (a
  // restart); g_strfreev frees it.
  gchar** new_user_environment() const;

 private:
  struct Replaced {
    const char* name;
    std::optional<std::string> user_value;
  };
  // Sets `name` for this process and its children unless the user set it, and remembers it
  // so that the programs started for the user do not get it.
  void set_unless_chosen(const char* name, const char* value);
  std::vector<Replaced> replaced_;
};

// The process's own, applied once at start.
RenderingEnvironment& rendering_environment();

// A fontconfig configuration that loads `included_config` and then makes each of `aliases`
// name `family`, both as the family asked for and as the one matched, so that a strict
// caller takes the match as the font asked for.
std::string font_alias_config(std::string_view included_config, std::string_view family,
                              const std::vector<std::string>& aliases);

}  // namespace kelpa::platform
