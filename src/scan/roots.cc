/*
 * Rewrites a scan root by its text alone, then judges it in three layers, each calling the one
 * before: the text, what the path resolves to on disk, and the reason given when a root is saved.
 * Each check normalises the root again, so it takes the root as typed. The outer two layers ask
 * the file system, so their answer holds only for the moment of the call.
 */
#include "scan/roots.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_set>
#include <vector>

#include "core/paths.h"
#include "core/text.h"

namespace kelpa::scan::roots {

namespace fs = std::filesystem;

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As a signed char, a byte from 0x80 up would be negative and pass for one below 0x20, so
    // accented letters would be refused.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return true;
    // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8.
    if (b == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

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
      // With nothing left to remove, ".." vanishes: "/../a" gives "/a" and "a/../../b" gives "b".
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
  // A bare "~/" leaves an empty rest and comes out as the home folder itself.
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
  // Tested on the raw text and ahead of the other rules, so a relative root with a tab gets this
  // reason.
  if (has_control_character(root.native())) {
    return AppError::invalid_scan_root(path_display(r), CONTROL_CHARACTER_REASON);
  }
  if (!r.is_absolute()) return AppError::invalid_scan_root(path_display(r), RELATIVE_REASON);
  if (same_path(r, fs::path("/"))) return refuse();
  if (same_path(r, h)) return refuse();
  // For home /home/u, "~/a/../b" passes as /home/u/b, while "~/../x" becomes /home/x and is
  // refused.
  if (!path_starts_with(r, h)) return refuse();
  return {};
}

Result<void> validate_resolved_scan_root(const fs::path& root, const fs::path& home_dir) {
  KELPA_TRY(validate_scan_root(root, home_dir));
  const fs::path r = normalize_scan_root(root, home_dir);
  std::error_code ec;
  const fs::path resolved = fs::canonical(r, ec);
  if (ec) return {};
  // Home is resolved too, since the root now has its links followed: were /home a link to
  // /var/home, a root resolving to /var/home would not match the home folder's text.
  fs::path h = fs::canonical(home_dir, ec);
  if (ec) h = normalize_path(home_dir);
  // The root itself, the home folder or any folder that contains it.
  if (path_starts_with(h, resolved)) {
    return AppError::invalid_scan_root(path_display(r), TOO_BROAD_REASON);
  }
  for (const char* system : {"/proc", "/sys", "/dev"}) {
    if (path_starts_with(resolved, fs::path(system))) {
      return AppError::invalid_scan_root(path_display(r), SYSTEM_FOLDER_REASON);
    }
  }
  return {};
}

Result<void> validate_saved_scan_root(const fs::path& root, const fs::path& home_dir) {
  const fs::path r = normalize_scan_root(root, home_dir);
  struct stat st {};
  const bool found = ::stat(r.c_str(), &st) == 0;
  // errno is read right after stat, before the checks below can overwrite it. A link that points
  // nowhere counts as missing as well.
  const bool missing = !found && errno == ENOENT;
  auto checked = validate_resolved_scan_root(root, home_dir);
  if (!checked) {
    // Only the outside-the-home refusal is about where the root is; "/" and the home folder
    // always exist, and the other reasons are about its text.
    if (missing && checked.error().reason() == TOO_BROAD_REASON) {
      return AppError::invalid_scan_root(path_display(r), NOT_FOUND_REASON);
    }
    return checked;
  }
  if (found && !S_ISDIR(st.st_mode)) return AppError::invalid_scan_root(path_display(r), NOT_A_FOLDER_REASON);
  return {};
}

std::vector<fs::path> unique_scan_roots(const std::vector<std::string>& roots, const fs::path& home_dir) {
  std::vector<fs::path> out;
  std::unordered_set<std::string> seen;
  out.reserve(roots.size());
  for (const std::string& root : roots) {
    fs::path normalized = normalize_scan_root(root, home_dir);
    // The set keeps its own copy of the text, so the path can be moved afterwards. "~/a", "~/a/"
    // and "~/b/../a" give one entry.
    if (seen.insert(normalized.native()).second) out.push_back(std::move(normalized));
  }
  return out;
}

}  // namespace kelpa::scan::roots
