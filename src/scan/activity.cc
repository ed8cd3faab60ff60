#include "scan/activity.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace kelpa::scan {

namespace {

// Planning folders hold tens of files, the largest a few thousand; past these the newest
// change found so far stands, rather than a walk without end through a folder that is not one.
constexpr int MAX_DEPTH = 8;
constexpr int MAX_ENTRIES = 20'000;

std::optional<std::int64_t> modified_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

}  // namespace

std::optional<std::int64_t> newest_planning_change(const std::filesystem::path& planning_dir, std::int64_t now) {
  std::optional<std::int64_t> newest = modified_at(planning_dir);
  if (!newest) return std::nullopt;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(planning_dir,
                                                   std::filesystem::directory_options::skip_permission_denied, ec);
  int seen = 0;
  for (const std::filesystem::recursive_directory_iterator end; !ec && it != end && seen < MAX_ENTRIES;
       it.increment(ec), ++seen) {
    if (it.depth() >= MAX_DEPTH) it.disable_recursion_pending();
    if (auto at = modified_at(it->path())) newest = std::max(*newest, *at);
  }
  return std::min(*newest, now);
}

}  // namespace kelpa::scan
