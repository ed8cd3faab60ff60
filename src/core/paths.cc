/*
 * Compares paths component by component on their text alone, so "." and ".." are not resolved.
 */
#include "core/paths.h"

namespace kelpa {

namespace fs = std::filesystem;

bool same_path(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  auto skip_empty = [](fs::path::iterator& it, const fs::path& p) {
    while (it != p.end() && it->empty()) ++it;
  };
  while (true) {
    skip_empty(ia, a);
    skip_empty(ib, b);
    // Equal only when both run out together.
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (ia->native() != ib->native()) return false;
    ++ia;
    ++ib;
  }
}

// Whole components must match: "/a/bc" is not below "/a/b". An empty root holds every path.
bool path_starts_with(const fs::path& path, const fs::path& root) {
  auto ip = path.begin();
  for (auto ir = root.begin(); ir != root.end(); ++ir) {
    if (ir->empty()) continue;  // trailing separator
    while (ip != path.end() && ip->empty()) ++ip;
    if (ip == path.end() || ip->native() != ir->native()) return false;
    ++ip;
  }
  return true;
}

}  // namespace kelpa
