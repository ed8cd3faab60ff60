// What names one log file whatever path leads to it: its device and inode, and for a copy of
// it the hash of its first line. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "sessions/records.h"

namespace kelpa::sessions::log_identity {

// The hash of the first line of the log open on `fd` (without its line-feed; at most its first
// HEAD_BYTES): none while that line is empty or still unfinished, so that a log being written
// cannot change it later.
inline constexpr std::int64_t HEAD_BYTES = 4096;
std::optional<std::int64_t> head_hash(int fd);

// The device, inode and head hash of the file at `path` now; each absent when the file cannot
// be opened as a regular file.
FileIdentity live(const std::filesystem::path& path);

// Whether two identities name one file: the same device and inode.
bool same_file(const FileIdentity& a, const FileIdentity& b);
// Whether two logs begin with the same first line. A copy does; so does a resumed session's
// log, which begins with copies of the earlier session's lines, so this alone says little.
bool same_first_line(const FileIdentity& a, const FileIdentity& b);

}  // namespace kelpa::sessions::log_identity
