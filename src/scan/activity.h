// When a project's planning files last changed, for its latest activity: the newest
// modification time in its planning folder, the folder itself included (a removed file
// changes it). Links are not followed, and a bounded number of entries is looked at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kelpa::scan {

// Seconds since the epoch, none held past `now` (a file stamped by a clock that ran ahead
// was changed at the latest now); nothing when the folder cannot be read.
[[nodiscard]] std::optional<std::int64_t> newest_planning_change(const std::filesystem::path& planning_dir,
                                                                 std::int64_t now);

}  // namespace kelpa::scan
