// The watcher's shared runtime held by the application state: the recorded per-root statuses,
// the slot of the running watcher generation, and the turns of scans and polling passes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "watcher/scan_gate.h"

namespace kelpa::watcher {

enum class WatcherReasonCategory { Permission, WatchLimit, Filesystem, Unknown };

// "permission", "watchLimit", "filesystem", "unknown".
std::string_view category_text(WatcherReasonCategory category);
std::string_view category_reason(WatcherReasonCategory category);
std::string_view category_fix_hint(WatcherReasonCategory category);

// Sorts a file-watch error's text into a category by the words it contains.
WatcherReasonCategory category_from_error_message(std::string_view message);

enum class WatcherMode { Native, Polling };

inline constexpr std::uint64_t POLLING_INTERVAL_SECONDS = 60;

struct WatcherRootStatus {
  std::string root;
  WatcherMode mode = WatcherMode::Native;
  std::optional<WatcherReasonCategory> reason_category;
  std::optional<std::string> reason;
  std::optional<std::string> fix_hint;
  std::optional<std::uint64_t> polling_interval_seconds;
  bool retry_enabled = false;

  static WatcherRootStatus native(std::string root);
  static WatcherRootStatus polling(std::string root, WatcherReasonCategory category);
  // The polling status of a root that could not be watched for this reason (a watch error's
  // text). A root past the watcher's own cap of folders says so in its reason and hint.
  static WatcherRootStatus polling_from_error(std::string root, std::string_view message);

  bool operator==(const WatcherRootStatus&) const = default;
  // Absent optional keys are left out, never written as null.
  Json to_json() const;
};

struct WatcherStatus {
  std::vector<WatcherRootStatus> roots;
  Json to_json() const;  // {"roots": [...]}
};

// One running watcher generation. Destroying it tears the generation down without waiting for
// its threads to finish their current step.
class WatcherSupervisor {
 public:
  virtual ~WatcherSupervisor() = default;
  // Projects were stored: the generation watches those it does not watch yet. Does not wait.
  virtual void projects_stored() {}
};

class WatcherRuntime {
 public:
  WatcherRuntime();
  ~WatcherRuntime();

  // A copy of the recorded statuses. Any thread.
  WatcherStatus status() const;

  // Replaces the whole list; false (nothing written) when it equals the recorded one.
  bool set_roots(std::vector<WatcherRootStatus> roots);

  // Inserts or replaces the entry of one root, keeping the list's order; false when the
  // recorded entry is already equal.
  bool set_root_status(WatcherRootStatus status);

  // Installs a new generation; the previous one is torn down after the slot is released.
  void replace_supervisor(std::unique_ptr<WatcherSupervisor> supervisor);

  // Tells the running generation, if any, that projects were stored (by a scan command), so
  // that it watches them from now on. Any thread; does not wait.
  void projects_stored();

  // Scan commands and the polling pass over the scan roots take turns here. Any thread.
  ScanGate& scan_gate() { return scan_gate_; }

 private:
  ScanGate scan_gate_;
  mutable std::shared_mutex status_mu_;
  WatcherStatus status_;
  // Where each root's first entry sits in status_.roots: a generation records thousands of
  // projects' entries one at a time.
  std::unordered_map<std::string, std::size_t> root_at_;
  std::mutex supervisor_mu_;
  std::unique_ptr<WatcherSupervisor> supervisor_;
};

}  // namespace kelpa::watcher
