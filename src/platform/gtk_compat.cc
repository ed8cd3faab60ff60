#include "platform/gtk_compat.h"

namespace kelpa::platform {

namespace {

struct Override {
  const char* name;
  const char* value;
};

constexpr Override OVERRIDES[] = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"GDK_GL", "disable"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
};

}  // namespace

bool has_gpu_render_node() {
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  if (!dri) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(dri)) {
    if (g_str_has_prefix(name, "renderD")) found = true;
  }
  g_dir_close(dri);
  return found;
}

// Without a GPU render node (a virtual machine, a remote or virtual display) WebKitGTK's
// DMA-BUF renderer paints nothing on an X server; its shared-memory path works everywhere.
// OpenGL there is Mesa's software rasteriser, and this process would still bring it up twice
// without ever drawing with it: GDK opens GLX on the display only to rate the visuals for GL,
// and WebKit starts EGL only to look for the render node it hands to the web process. Each
// loads LLVM, about 50 MB resident and a good part of start-up. Telling GDK not to use GL and
// WebKit which device to use (none it can open as one) skips both. A rendering choice the user
// made in the environment is left alone.
void RenderingEnvironment::apply(bool gpu_render_node) {
  if (gpu_render_node || g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  for (const auto& o : OVERRIDES) {
    if (g_getenv(o.name)) continue;
    g_setenv(o.name, o.value, FALSE);
    set_here_.push_back(o.name);
  }
}

GAppLaunchContext* RenderingEnvironment::new_user_launch_context() const {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const char* name : set_here_) g_app_launch_context_unsetenv(context, name);
  return context;
}

RenderingEnvironment& rendering_environment() {
  static RenderingEnvironment environment;
  return environment;
}

}  // namespace kelpa::platform
