// Toolkit-version and machine differences of the GTK / WebKitGTK backend, kept out of callers.
#pragma once

#include <gio/gio.h>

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
  // A launch context for the programs started for the user (a browser, a file manager): they
  // get the environment this program was started with. The caller owns the context.
  GAppLaunchContext* new_user_launch_context() const;

 private:
  std::vector<const char*> set_here_;
};

// The process's own, applied once at start.
RenderingEnvironment& rendering_environment();

}  // namespace kelpa::platform
