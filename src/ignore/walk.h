// A sequential, depth-first directory walk that honours ignore files the way git and the
// common search tools do: ".ignore" files everywhere; ".gitignore", the repository's
// "info/exclude" and the user's global git ignore file inside a git repository only. Hidden
// entries are walked, symbolic links are never entered (only the root is followed), and walk
// errors are skipped. An ignore file larger than the planning files' cap is skipped with a
// warning on standard error. Blocking; run it on the blocking pool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kelpa::ignore {

enum class EntryType { Dir, File, Symlink, Other };

struct WalkEntry {
  std::string_view path;  // the root followed by the entry's components, as native bytes
  std::string_view name;  // the last component
  EntryType type;         // the entry's own type, links not followed (the root: followed)
  std::size_t depth;      // 0 for the root
};

// How deep below the root the walk goes. No real tree nests planning folders this far, and a
// folder that leads back into itself (a bind mount of a parent, a file system that lies about
// its entries) would otherwise be walked until memory runs out.
inline constexpr std::size_t MAX_WALK_DEPTH = 512;

struct WalkOptions {
  // Where the user's git configuration lives, for the global ignore file.
  std::filesystem::path home_dir;
  // Asked for each folder below the root after it was visited: false leaves its contents
  // unwalked. Unset, every folder is walked.
  std::function<bool(const WalkEntry&)> descend = {};
};

// Calls `visit` for the root and then for every entry not excluded by an ignore rule, each
// folder before its contents, a folder's entries in the order the system lists them, down to
// MAX_WALK_DEPTH. A root that is missing or unreadable yields nothing, and so does one whose
// path holds a NUL byte: the system would read it as the shorter path before the NUL, and
// every folder below it as that same folder again.
void walk(const std::filesystem::path& root, const WalkOptions& options,
          const std::function<void(const WalkEntry&)>& visit);

// The user's global git ignore file: core.excludesFile from the git configuration, else
// "git/ignore" under the XDG configuration folder.
std::filesystem::path global_git_ignore_path(const std::filesystem::path& home_dir);

}  // namespace kelpa::ignore
