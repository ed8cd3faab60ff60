/*
 * Attributes a session to a project by trying rules in a fixed order, the first hit winning: the
 * working folder against the project roots, then the main repository named by a .git file at or
 * above that folder, then, for Claude sessions, the folder name inside the log's path. The first
 * two rules share match_known_root_path, which compares path text and turns to canonical paths
 * from the file system only when the text does not match. A lookup that fails yields nullopt, so
 * control falls through to the next root or rule.
 */
#include "sessions/matcher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/text.h"
#include "sessions/repo.h"

namespace kelpa::sessions::matcher {

namespace fs = std::filesystem;

namespace {

// Components as the containment test sees them: repeated and trailing separators vanish, "."
// is dropped and ".." takes away the component before it, by the text alone (a working folder
// such as /home/u/app/../../../etc is /etc, not a folder below /home/u/app); a leading "/" is a
// component of its own so that absolute and relative paths never contain each other. ".." at
// the root stays at the root; at the start of a relative path it stays.
std::vector<std::string_view> components(std::string_view path) {
  // The parts are views into `path`, so its text must outlive the returned vector.
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) out.emplace_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only a real name may be popped, never the leading "/" or a kept "..". For "/a/../.." the
      // first ".." removes "a" and the second is dropped at the root; "a/../../b" becomes "..",
      // "b".
      if (out.size() > (absolute ? 1u : 0u) && out.back() != "..") {
        out.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    out.push_back(part);
  }
  return out;
}

// fs::canonical follows symlinks and needs the whole path to exist, so a folder that has since
// been deleted gives none and can then match by its text alone.
std::optional<std::string> resolved(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  fs::path p = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::nullopt;
  return path_display(p);
}

// With a shared slot the lookup runs once, even when several threads ask, and a failed lookup is
// kept as well: that root stays unresolved for as long as the slot is used.
std::optional<std::string> resolved_root_path(const ProjectRoot& root) {
  if (!root.resolved) return resolved(root.root_path);
  std::call_once(root.resolved->once, [&] { root.resolved->path = resolved(root.root_path); });
  return root.resolved->path;
}

// A fixed ASCII set that does not depend on the locale and, unlike std::isspace, is defined for
// negative char values.
bool is_white_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white_space_byte(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white_space_byte(s.back())) s.remove_suffix(1);
  return s;
}

// Cuts the path before the first ".git" directly followed by "worktrees":
// /home/u/app/.git/worktrees/fix gives /home/u/app. With nothing before ".git" there is no folder
// to name, hence none.
std::optional<std::string> main_repository_from_gitdir(const fs::path& gitdir) {
  std::vector<fs::path> parts(gitdir.begin(), gitdir.end());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".git" && parts[i + 1] == "worktrees") {
      fs::path main;
      for (std::size_t k = 0; k < i; ++k) main /= parts[k];
      if (main.empty()) return std::nullopt;
      return path_display(main);
    }
  }
  return std::nullopt;
}

// The folder name below ".claude/projects" in a Claude Code log path, when there is one.
std::optional<std::string_view> claude_project_folder(std::string_view source_path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = source_path.find('/', start);
    segments.push_back(source_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i] == ".claude" && segments[i + 1] == "projects") {
      // A path that stops at "projects", with or without a trailing slash, names no folder.
      // Otherwise the result is a view into source_path:
      // ".../.claude/projects/-home-u-app/x.jsonl" gives "-home-u-app".
      if (i + 2 >= segments.size() || segments[i + 2].empty()) return std::nullopt;
      return segments[i + 2];
    }
  }
  return std::nullopt;
}

}  // namespace

// The encoding cannot be reversed: "/home/u/my.app" and "/home/u/my-app" both give
// "-home-u-my-app". Callers therefore encode the root and compare names instead of decoding a
// name.
std::string encode_project_folder(std::string_view root_path) {
  std::string encoded(root_path);
  for (char& c : encoded) {
    if (c == '/' || c == '.') c = '-';
  }
  return encoded;
}

std::string lexically_normal(std::string_view path) {
  const std::vector<std::string_view> parts = components(path);
  std::string out;
  for (std::string_view part : parts) {
    if (part == "/") {
      out = "/";
      continue;
    }
    // The root already ends in "/", so no second separator is added after it: "/", "a", "b" joins
    // to "/a/b".
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// Comparing whole components keeps /home/u/app2 out of /home/u/app, which a plain text prefix test
// would let in.
bool path_is_inside(std::string_view path, std::string_view root) {
  auto p = components(path);
  auto r = components(root);
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (p[i] != r[i]) return false;
  }
  return true;
}

std::optional<std::string> match_known_root_path(std::string_view path,
                                                 const std::vector<ProjectRoot>& roots) {
  // Tried from the longest root text down, later roots first among equally long ones: the first
  // root that contains the path is the one that wins, and the roots after it are never
  // resolved, which costs a system call per component of each.
  std::vector<const ProjectRoot*> order;
  order.reserve(roots.size());
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) order.push_back(&*it);
  std::stable_sort(order.begin(), order.end(), [](const ProjectRoot* a, const ProjectRoot* b) {
    return a->root_path.size() > b->root_path.size();
  });
  std::optional<std::optional<std::string>> resolved_path;  // looked up once, when first needed
  for (const ProjectRoot* root : order) {
    // Both tests run on one root before the next is tried, so a longer root that matches only
    // through a symlink beats a shorter one that matches by text.
    if (path_is_inside(path, root->root_path)) return root->project_id;
    if (!resolved_path) resolved_path = resolved(path);
    // When the path itself does not resolve, the remaining roots are still tried by text.
    if (!*resolved_path) continue;
    const std::optional<std::string> resolved_root = resolved_root_path(*root);
    if (resolved_root && path_is_inside(**resolved_path, *resolved_root)) return root->project_id;
  }
  return std::nullopt;
}

bool encoded_roots_overlap(std::string_view encoded, std::string_view root_path) {
  const std::string root = encode_project_folder(root_path);
  if (encoded == root) return true;
  if (encoded.size() > root.size()) {
    // The "-" must follow the shared prefix: for root /home/u/app, "-home-u-app-src" overlaps and
    // "-home-u-apps" does not. The index is in range because `encoded` is strictly longer here.
    return encoded.substr(0, root.size()) == root && encoded[root.size()] == '-';
  }
  if (root.size() > encoded.size()) {
    return std::string_view(root).substr(0, encoded.size()) == encoded && root[encoded.size()] == '-';
  }
  return false;
}

std::optional<std::string> worktree_main_repository(std::string_view cwd) {
  fs::path folder{std::string(cwd)};
  while (true) {
    fs::path dot_git = folder / ".git";
    std::error_code ec;
    // In an ordinary checkout .git is a directory, so it is passed over and the walk continues
    // upwards; a linked worktree has a file there.
    if (fs::is_regular_file(dot_git, ec)) {
      std::ifstream in(dot_git, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A file that could not be opened has failbit set without eofbit, so both tests fail and the
      // search moves on to the parent.
      if (in.good() || in.eof()) {
        if (text::is_valid_utf8(text)) {
          std::string_view body = trim(text);
          constexpr std::string_view PREFIX = "gitdir:";
          if (body.substr(0, PREFIX.size()) == PREFIX) {
            fs::path gitdir{std::string(trim(body.substr(PREFIX.size())))};
            // A relative gitdir counts from the folder that holds the .git file, not from the
            // process's current directory.
            if (!gitdir.is_absolute()) gitdir = folder / gitdir;
            if (auto main = main_repository_from_gitdir(gitdir)) return main;
          }
        }
      }
    }
    fs::path parent = folder.parent_path();
    // The walk ends here: the parent of "/" is "/" itself, and a relative path of one component
    // has an empty parent.
    if (parent.empty() || parent == folder) return std::nullopt;
    folder = std::move(parent);
  }
}

void match_project(IndexedSession& session, const std::vector<ProjectRoot>& roots) {
  if (session.cwd) {
    if (auto id = match_known_root_path(*session.cwd, roots)) {
      session.project_id = std::move(id);
      session.attribution_method = "cwd";
      return;
    }
    // Reached when no root contains the working folder, as with a worktree at /home/u/wt/fix whose
    // main repository is /home/u/app.
    if (auto main = worktree_main_repository(*session.cwd)) {
      if (auto id = match_known_root_path(*main, roots)) {
        session.project_id = std::move(id);
        session.attribution_method = "worktree_cwd";
        return;
      }
    }
  }
  if (session.source == SessionSource::Claude) {
    if (auto folder = claude_project_folder(session.source_path)) {
      const ProjectRoot* best = nullptr;
      for (const ProjectRoot& root : roots) {
        // Several roots can overlap one name: "-home-u-app-src" fits both /home/u and /home/u/app,
        // and the longer text wins. The >= gives ties to the later root, as match_known_root_path
        // does.
        if (encoded_roots_overlap(*folder, root.root_path) &&
            (!best || root.root_path.size() >= best->root_path.size())) {
          best = &root;
        }
      }
      if (best) {
        session.project_id = best->project_id;
        session.attribution_method = "claude_path";
        return;
      }
    }
  }
  // Clears an id left from an earlier matching, so that project_id and attribution_method always
  // agree.
  session.project_id.reset();
  session.attribution_method = "unmatched";
}

}  // namespace kelpa::sessions::matcher
