/*
 * Turns a watch error's text into a per-root status and keeps those statuses beside the running
 * generation. The text is sorted into a category, which supplies the reason and hint of a polling
 * entry, and to_json writes the list out. WatcherRuntime guards the statuses with one mutex and
 * the supervisor slot with another, and no method here holds both.
 */
#include "watcher/status.h"

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "watcher/native.h"

namespace kelpa::watcher {

std::string_view category_text(WatcherReasonCategory c) {
  switch (c) {
    case WatcherReasonCategory::Permission: return "permission";
    case WatcherReasonCategory::WatchLimit: return "watchLimit";
    case WatcherReasonCategory::Filesystem: return "filesystem";
    case WatcherReasonCategory::Unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, which is treated like Unknown here and in the
  // two functions below.
  return "unknown";
}

std::string_view category_reason(WatcherReasonCategory c) {
  switch (c) {
    case WatcherReasonCategory::Permission: return "Permission denied";
    case WatcherReasonCategory::WatchLimit: return "System watch limit reached";
    case WatcherReasonCategory::Filesystem: return "Filesystem does not support native watching";
    case WatcherReasonCategory::Unknown: return "Native watcher unavailable";
  }
  return "Native watcher unavailable";
}

std::string_view category_fix_hint(WatcherReasonCategory c) {
  switch (c) {
    case WatcherReasonCategory::Permission:
      return "Check folder permissions, then restart the app to restore native watching.";
    case WatcherReasonCategory::WatchLimit:
      return "Increase system watch/file descriptor limits or consult your OS docs, then restart the app.";
    case WatcherReasonCategory::Filesystem:
      return "Move the project to a local folder or keep polling enabled.";
    case WatcherReasonCategory::Unknown: return "No action needed unless updates feel stale.";
  }
  return "No action needed unless updates feel stale.";
}

// The first matching group wins, so "inotify: permission denied" is Permission, not WatchLimit.
// The needles must be lower case, because the message is lowered first. Linux reports an exhausted
// inotify watch limit as "No space left on device", hence that text under WatchLimit.
WatcherReasonCategory category_from_error_message(std::string_view message) {
  const std::string m = text::ascii_lower(message);
  auto has = [&](std::string_view needle) { return m.find(needle) != std::string::npos; };
  if (has("permission") || has("denied")) return WatcherReasonCategory::Permission;
  if (has("inotify") || has("watch limit") || has("too many open files") ||
      has("no space left on device") || has("enospc")) {
    return WatcherReasonCategory::WatchLimit;
  }
  if (has("filesystem") || has("not supported")) return WatcherReasonCategory::Filesystem;
  return WatcherReasonCategory::Unknown;
}

WatcherRootStatus WatcherRootStatus::native(std::string root) {
  WatcherRootStatus s;
  s.root = std::move(root);
  return s;
}

WatcherRootStatus WatcherRootStatus::polling(std::string root, WatcherReasonCategory category) {
  WatcherRootStatus s;
  s.root = std::move(root);
  s.mode = WatcherMode::Polling;
  s.reason_category = category;
  s.reason = std::string(category_reason(category));
  s.fix_hint = std::string(category_fix_hint(category));
  s.polling_interval_seconds = POLLING_INTERVAL_SECONDS;
  return s;
}

// A message with the TOO_MANY_FOLDERS prefix skips the word search and becomes the reason itself,
// in place of the category's general sentence.
WatcherRootStatus WatcherRootStatus::polling_from_error(std::string root, std::string_view message) {
  if (!message.starts_with(TOO_MANY_FOLDERS)) return polling(std::move(root), category_from_error_message(message));
  WatcherRootStatus s = polling(std::move(root), WatcherReasonCategory::WatchLimit);
  s.reason = std::string(message);
  s.fix_hint =
      "More folders lie below this folder than are watched for one root (a link into a large tree, or generated "
      "files); it is polled instead. Move them out, then restart the app to restore native watching.";
  return s;
}

Json WatcherRootStatus::to_json() const {
  Json j = Json::object();
  j["root"] = root;
  j["mode"] = mode == WatcherMode::Native ? "native" : "polling";
  if (reason_category) j["reasonCategory"] = category_text(*reason_category);
  if (reason) j["reason"] = *reason;
  if (fix_hint) j["fixHint"] = *fix_hint;
  if (polling_interval_seconds) j["pollingIntervalSeconds"] = *polling_interval_seconds;
  j["retryEnabled"] = retry_enabled;
  return j;
}

Json WatcherStatus::to_json() const {
  Json arr = Json::array();
  for (const auto& r : roots) arr.push_back(r.to_json());
  Json j = Json::object();
  j["roots"] = std::move(arr);
  return j;
}

WatcherRuntime::WatcherRuntime() = default;

// The generation is destroyed after the lock is released. Its teardown can wait for a call into
// the host, and if that call were itself waiting in projects_stored for this mutex, destroying
// under the lock would deadlock.
WatcherRuntime::~WatcherRuntime() {
  std::unique_ptr<WatcherSupervisor> old;
  {
    std::lock_guard lock(supervisor_mu_);
    old = std::move(supervisor_);
  }
}

WatcherStatus WatcherRuntime::status() const {
  std::shared_lock lock(status_mu_);
  return status_;
}

// The comparison includes order, so the same entries rearranged count as a change. emplace keeps
// the first index of a repeated root: A, B, A gives A at 0 and B at 1, and set_root_status then
// updates entry 0.
bool WatcherRuntime::set_roots(std::vector<WatcherRootStatus> roots) {
  std::unique_lock lock(status_mu_);
  if (status_.roots == roots) return false;
  status_.roots = std::move(roots);
  root_at_.clear();
  for (std::size_t i = 0; i < status_.roots.size(); ++i) root_at_.emplace(status_.roots[i].root, i);
  return true;
}

bool WatcherRuntime::set_root_status(WatcherRootStatus status) {
  std::unique_lock lock(status_mu_);
  if (auto at = root_at_.find(status.root); at != root_at_.end()) {
    WatcherRootStatus& existing = status_.roots[at->second];
    if (existing == status) return false;
    existing = std::move(status);
    return true;
  }
  // The index is taken before the append, when the size equals the new entry's position: with
  // three entries it is 3. The root is copied as the key here, before status is moved away. Stored
  // indexes stay valid because entries are only appended or replaced as a whole list.
  root_at_.emplace(status.root, status_.roots.size());
  status_.roots.push_back(std::move(status));
  return true;
}

void WatcherRuntime::replace_supervisor(std::unique_ptr<WatcherSupervisor> supervisor) {
  std::unique_ptr<WatcherSupervisor> old;
  {
    std::lock_guard lock(supervisor_mu_);
    old = std::exchange(supervisor_, std::move(supervisor));
  }
  // `old` is torn down here, outside the slot's lock.
}

// The lock is held during the call so that the generation cannot be torn down under it; an
// implementation must therefore return quickly and not call back into this slot.
void WatcherRuntime::projects_stored() {
  std::lock_guard lock(supervisor_mu_);
  if (supervisor_) supervisor_->projects_stored();
}

}  // namespace kelpa::watcher
