/*
 * Defines the runtime's constructor and destructor, both defaulted, out of line.
 */
#include "watcher/runtime.h"

namespace kelpa::watcher {
WatcherRuntime::WatcherRuntime() = default;
WatcherRuntime::~WatcherRuntime() = default;
}  // namespace kelpa::watcher
