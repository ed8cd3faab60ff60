// Runs the desktop program: opens the toolkit, creates the hidden "main" window, runs the
// bootstrap as the setup step, sets up the tray, shows the window and runs the event loop.
#pragma once

#include "app/app_config.h"

namespace kelpa::platform {

// The hidden switch with which tests let WebKitWebDriver drive the window.
inline constexpr const char* AUTOMATION_SWITCH = "--kelpa-test-automation";

// Returns the process exit status. Main thread.
int run_desktop_app(const app::AppContext& context, int argc, char** argv);

}  // namespace kelpa::platform
