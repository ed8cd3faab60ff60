// Session-to-project matching: decides which stored project a session belongs to from its
// working folder, the main repository of a git worktree it ran in, or (Claude Code) the name
// of the log's project folder. Touches the file system; run it on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/records.h"

namespace kelpa::sessions::matcher {

// Sets the session's project_id and attribution_method ("cwd", "worktree_cwd", "claude_path"
// or "unmatched"). Never fails: file-system errors only make a rule find nothing.
void match_project(IndexedSession& session, const std::vector<ProjectRoot>& roots);

// The project id of the root with the longest root path text that contains `path`, as written
// or through both resolved forms; ties go to the later root. Any thread (blocking).
std::optional<std::string> match_known_root_path(std::string_view path,
                                                 const std::vector<ProjectRoot>& roots);

// Whether `path` is `root` or lies under it, by whole components once "." and ".." are
// resolved by the text alone; no file-system access.
bool path_is_inside(std::string_view path, std::string_view root);

// The path with repeated separators, "." and ".." resolved by the text alone, as
// path_is_inside compares it ("/" for the root; "" for an empty or "." path).
std::string lexically_normal(std::string_view path);

// The name Claude Code gives the project folder of a working folder: "/" and "." written as
// "-", so that different folders may share a name.
std::string encode_project_folder(std::string_view root_path);

// Whether a Claude Code project-folder name names the root, a folder below it or a folder
// above it.
bool encoded_roots_overlap(std::string_view encoded, std::string_view root_path);

// The main repository of the git worktree that `cwd` lies in, found through the first ".git"
// file upwards whose git directory runs through ".git/worktrees".
std::optional<std::string> worktree_main_repository(std::string_view cwd);

}  // namespace kelpa::sessions::matcher
