// The watcher's shared runtime held by the application state: the recorded per-root statuses
// and the slot of the running watcher generation.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kelpa::watcher {

struct WatcherRootStatus;  // per-root status record, defined with the watcher status
class WatcherSupervisor;   // a running watcher generation

class WatcherRuntime {
 public:
  WatcherRuntime();
  ~WatcherRuntime();
  // TODO(foundation): statuses, set_roots, replace_supervisor.
};

}  // namespace kelpa::watcher
