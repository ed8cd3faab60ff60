// Reading a whole file without ever blocking on something that is not a plain file: a FIFO, a
// device or a socket reached through a planning folder or an ignore file would otherwise hang
// the reader or feed it without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kelpa {

// The most a planning file, an ignore file or a git file read beside them may hold. Real ones
// stay under a few hundred kilobytes; a bigger one is reported and skipped rather than read,
// parsed and held whole (a sparse 2 GiB ".gitignore" would take seconds and gigabytes).
inline constexpr std::size_t PLANNING_FILE_MAX_BYTES = 4 * 1024 * 1024;

struct FileReadError {
  int os_error = 0;     // errno, 0 when the file is not a regular one
  std::string message;  // "No such file or directory (os error 2)", or "not a regular file"
  bool too_large = false;  // past the cap the reader was given

  bool not_found() const;
};

// Reads the file (links followed) when it is a regular file. Returns false and fills `error`
// otherwise; a folder is EISDIR. A file larger than `max_bytes` is not read: its error is
// "file too large: {size} bytes" (os_error 0), also when it grows past the cap while read.
bool read_regular_file(const std::filesystem::path& path, std::string& contents,
                       FileReadError& error, std::size_t max_bytes = SIZE_MAX);

// The display text of an operating-system error: its description, " (os error ", the number
// and ")".
std::string os_error_text(int err);

}  // namespace kelpa
