// The Linux native watcher: inotify watches on every folder of a root, with a debouncer thread
// that delivers each changed path once it has been quiet for the timeout.
#pragma once

#include <chrono>
#include <memory>

#include "core/error.h"
#include "watcher/native.h"

namespace kelpa::platform {

// Fails with "inotify unavailable: " and the system's text when no inotify instance can be had
// (e.g. "Too many open files").
Result<std::unique_ptr<watcher::NativeWatcher>> make_inotify_watcher(std::chrono::milliseconds timeout,
                                                                     watcher::NativeWatcher::Callback callback);

}  // namespace kelpa::platform
