#include "platform/gtk_compat.h"

#include <glib.h>

namespace kelpa::platform {

// WebKitGTK's DMA-BUF renderer paints nothing on an X server without a GPU render node (a
// virtual machine, a remote or virtual display); its shared-memory path works everywhere.
// Respects a choice the user made in the environment.
void prefer_software_rendering_without_gpu() {
  if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  bool render_node = false;
  if (dri) {
    while (const gchar* name = g_dir_read_name(dri)) {
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    }
    g_dir_close(dri);
  }
  if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}


}  // namespace kelpa::platform
