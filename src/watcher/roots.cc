/*
 * Turns the configured scan roots into the list the polling pass walks. Each root is normalised,
 * then validated, then checked for repeats.
 */
#include "watcher/roots.h"

#include <unordered_set>

#include "scan/roots.h"

namespace kelpa::watcher::roots {

Result<std::vector<std::filesystem::path>> derive_polling_scan_roots(const std::filesystem::path& home_dir,
                                                                     const settings::AppSettings& settings) {
  std::vector<std::filesystem::path> out;
  std::unordered_set<std::string> seen;  // a root listed twice is polled once, as the scan walks it once
  out.reserve(settings.scan_roots.size());
  for (const auto& root : settings.scan_roots) {
    std::filesystem::path normalized = scan::roots::normalize_scan_root(root, home_dir);
    // One invalid root ends the whole call, and the roots gathered so far are dropped.
    KELPA_TRY(scan::roots::validate_scan_root(normalized, home_dir));
    // Compared after normalising, so two spellings with the same normalised text count once; the
    // first keeps its place.
    if (seen.insert(normalized.native()).second) out.push_back(std::move(normalized));
  }
  return out;
}

}  // namespace kelpa::watcher::roots
