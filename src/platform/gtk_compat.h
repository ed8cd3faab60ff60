// Toolkit-version and machine differences of the GTK / WebKitGTK backend, kept out of callers.
#pragma once

namespace kelpa::platform {

// Chooses WebKit's shared-memory renderer on machines without a GPU render node. Call before
// GTK and WebKit initialise.
void prefer_software_rendering_without_gpu();

}  // namespace kelpa::platform
