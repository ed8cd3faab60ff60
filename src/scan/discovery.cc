#include "scan/discovery.h"

#include <sys/stat.h>

#include <string>
#include <system_error>
#include <unordered_set>

#include "core/text.h"
#include "ignore/walk.h"
#include "scan/roots.h"

namespace kelpa::scan {

namespace fs = std::filesystem;

namespace {

// Whether the project root, taken relative to the scan root, passes through a hidden folder:
// planning folders inside ".git", ".cache" or another planning folder are no projects.
bool under_hidden_folder(const fs::path& project_root, const fs::path& scan_root) {
  auto p = project_root.begin();
  bool under_root = true;
  for (auto r = scan_root.begin(); r != scan_root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of the scan root
    while (p != project_root.end() && p->empty()) ++p;
    if (p == project_root.end() || *p != *r) {
      under_root = false;
      break;
    }
    ++p;
  }
  auto it = under_root ? p : project_root.begin();
  for (; it != project_root.end(); ++it) {
    const std::string& part = it->native();
    if (!part.empty() && part[0] == '.' && text::is_valid_utf8(part)) return true;
  }
  return false;
}

// A ".git" file (followed through links) marks a linked worktree or a submodule checkout,
// which belongs to the project of its main repository.
bool is_linked_checkout(const fs::path& project_root) {
  struct stat st {};
  std::string dot_git = (project_root / ".git").native();
  return ::stat(dot_git.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<std::vector<PlanningProjectCandidate>> discover_planning_dirs(const fs::path& root,
                                                                     const fs::path& home_dir) {
  KELPA_TRY(scan::roots::validate_resolved_scan_root(root, home_dir));
  std::vector<PlanningProjectCandidate> found;
  std::unordered_set<std::string> seen;
  // The walk enters no link below the root, so a planning folder it meets resolves to the
  // root's own resolution followed by the same components: the root is resolved once.
  std::error_code root_ec;
  const fs::path canonical_root = fs::canonical(root, root_ec);
  const std::string& root_text = root.native();
  ignore::WalkOptions options{home_dir};
  // Nothing inside a hidden folder (a planning folder among them) counts as a project, so
  // their contents are never walked; the planning folders themselves are still met.
  options.descend = [](const ignore::WalkEntry& entry) {
    return entry.name.empty() || entry.name[0] != '.' || !text::is_valid_utf8(entry.name);
  };
  ignore::walk(root, options, [&](const ignore::WalkEntry& entry) {
    if (entry.type != ignore::EntryType::Dir || entry.name != ".planning") return;
    fs::path planning{std::string(entry.path)};
    fs::path project_root = planning.parent_path();
    if (project_root.empty()) return;
    if (under_hidden_folder(project_root, root)) return;
    if (is_linked_checkout(project_root)) return;
    // Raw bytes: folders whose names differ only in bytes that are not UTF-8 are distinct.
    std::string key;
    const std::string_view walked = entry.path;
    if (!root_ec && walked.size() > root_text.size() && walked.substr(0, root_text.size()) == root_text) {
      std::string_view rel = walked.substr(root_text.size());
      while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
      key = (canonical_root / std::string(rel)).native();
    } else {
      std::error_code ec;
      fs::path canonical = fs::canonical(planning, ec);
      key = ec ? planning.native() : canonical.native();
    }
    if (!seen.insert(std::move(key)).second) return;
    found.push_back(PlanningProjectCandidate{std::move(project_root), std::move(planning)});
  });
  return found;
}

}  // namespace kelpa::scan
