/*
 * Scans are counted and a polling step is a flag, both under one mutex and one condition variable,
 * and each side waits for the other to clear.
 */
#include "watcher/scan_gate.h"

namespace kelpa::watcher {

ScanGate::Scan::~Scan() {
  // A moved-from scan holds no gate, so the count drops once.
  if (gate_) gate_->end_scan();
}

ScanGate::PollingStep::~PollingStep() {
  if (gate_) gate_->end_polling_step();
}

ScanGate::Scan ScanGate::begin_scan() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return !polling_; });
  ++running_;
  ++begun_;
  return Scan(*this);
}

std::optional<ScanGate::PollingStep> ScanGate::begin_polling_step(const std::function<bool()>& stopped,
                                                                  std::chrono::milliseconds recheck) {
  std::unique_lock lock(mu_);
  while (running_ > 0) {
    if (stopped()) return std::nullopt;
    // Timed, because a stop does not signal this condition variable.
    changed_.wait_for(lock, recheck);
  }
  if (stopped()) return std::nullopt;
  polling_ = true;
  // No scan can begin while the flag is set, so this number stays current for the step's whole
  // life.
  return PollingStep(*this, begun_);
}

std::uint64_t ScanGate::scans_begun() const {
  std::lock_guard lock(mu_);
  return begun_;
}

void ScanGate::end_scan() {
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  changed_.notify_all();
}

void ScanGate::end_polling_step() {
  {
    std::lock_guard lock(mu_);
    polling_ = false;
  }
  changed_.notify_all();
}

}  // namespace kelpa::watcher
