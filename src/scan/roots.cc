#include "scan/roots.h"

#include <vector>

#include "core/paths.h"
#include "core/text.h"

namespace kelpa::scan::roots {

namespace fs = std::filesystem;

fs::path normalize_path(const fs::path& path) {
  // Components kept so far; a leading "/" is its own entry and is never removed by "..".
  std::vector<std::string> parts;
  bool absolute = false;
  for (const fs::path& component : path) {
    const std::string& c = component.native();
    if (c.empty()) continue;  // the trailing-separator marker of std::filesystem
    if (c == "/") {
      if (parts.empty()) absolute = true;
      continue;
    }
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(text::lossy_utf8(c));
  }
  fs::path out = absolute ? fs::path("/") : fs::path();
  for (auto& p : parts) out /= p;
  return out;
}

fs::path normalize_scan_root(const fs::path& root, const fs::path& home_dir) {
  const std::string& t = root.native();
  if (t.empty()) return normalize_path(root);
  if (t == "~") return normalize_path(home_dir);
  if (t.size() >= 2 && t[0] == '~' && t[1] == '/') {
    // An absolute rest replaces the home folder, as the platform's join does: ~//tmp is /tmp.
    return normalize_path(home_dir / fs::path(t.substr(2)));
  }
  return normalize_path(root);
}

Result<void> validate_scan_root(const fs::path& root, const fs::path& home_dir) {
  const fs::path r = normalize_scan_root(root, home_dir);
  const fs::path h = normalize_path(home_dir);
  auto refuse = [&] { return AppError::invalid_scan_root(path_display(r), TOO_BROAD_REASON); };
  if (same_path(r, fs::path("/"))) return refuse();
  if (same_path(r, h)) return refuse();
  if (!path_starts_with(r, h)) return refuse();
  return {};
}

Result<void> validate_resolved_scan_root(const fs::path& root, const fs::path& home_dir) {
  KELPA_TRY(validate_scan_root(root, home_dir));
  const fs::path r = normalize_scan_root(root, home_dir);
  std::error_code ec;
  const fs::path resolved = fs::canonical(r, ec);
  if (ec) return {};
  fs::path h = fs::canonical(home_dir, ec);
  if (ec) h = normalize_path(home_dir);
  // The root itself, the home folder or any folder that contains it.
  if (path_starts_with(h, resolved)) {
    return AppError::invalid_scan_root(path_display(r), TOO_BROAD_REASON);
  }
  return {};
}

}  // namespace kelpa::scan::roots
