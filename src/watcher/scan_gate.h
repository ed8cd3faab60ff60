// Keeps the watcher's polling pass over the scan roots and the scan commands apart. A scan
// command stores every project under the roots; a polling pass that ran beside it would store
// each one a second time and announce it to the page, and the two would take turns at the
// cache's one writer for the whole scan.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kelpa::watcher {

class ScanGate {
 public:
  // Held by a scan command from its start to its end.
  class Scan {
   public:
    explicit Scan(ScanGate& gate) : gate_(&gate) {}
    Scan(Scan&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Scan& operator=(Scan&&) = delete;
    ~Scan();

   private:
    ScanGate* gate_;
  };

  // Held by the polling pass while it stores one project.
  class PollingStep {
   public:
    PollingStep(ScanGate& gate, std::uint64_t scans_begun) : gate_(&gate), scans_begun_(scans_begun) {}
    PollingStep(PollingStep&& other) noexcept
        : gate_(std::exchange(other.gate_, nullptr)), scans_begun_(other.scans_begun_) {}
    PollingStep& operator=(PollingStep&&) = delete;
    ~PollingStep();
    // How many scans had begun when the step began: a pass that read the stored projects under
    // a smaller number reads them again, since a scan may have stored some meanwhile.
    std::uint64_t scans_begun() const { return scans_begun_; }

   private:
    ScanGate* gate_;
    std::uint64_t scans_begun_;
  };

  // Waits for a polling step under way (one project) to end, then counts a scan as running
  // until the returned value is gone. Scans may overlap each other. Any thread.
  [[nodiscard]] Scan begin_scan();

  // Waits while any scan runs, then holds new scans back until the returned step is gone;
  // nothing when `stopped` answers true first (it is asked every `recheck`). Any thread.
  [[nodiscard]] std::optional<PollingStep> begin_polling_step(
      const std::function<bool()>& stopped, std::chrono::milliseconds recheck = std::chrono::milliseconds(100));

  // Scans begun so far. Any thread.
  std::uint64_t scans_begun() const;

 private:
  void end_scan();
  void end_polling_step();

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::uint64_t running_ = 0;
  std::uint64_t begun_ = 0;
  bool polling_ = false;
};

}  // namespace kelpa::watcher
