/*
 * Takes a log's device, inode and first-line hash from one open descriptor, so the three describe
 * one file even if the path is replaced meanwhile. A path that cannot be opened, or is not a
 * regular file, leaves them absent. The comparisons count an absent value as no match.
 */
#include "sessions/log_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>

namespace kelpa::sessions::log_identity {

std::optional<std::int64_t> head_hash(int fd) {
  char buf[HEAD_BYTES];
  std::size_t have = 0;
  while (have < sizeof buf) {
    const ssize_t got = ::pread(fd, buf + have, sizeof buf - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  const std::string_view head(buf, have);
  const std::size_t end = head.find('\n');
  // With no line-feed in a full buffer, end is npos and substr keeps all 4096 bytes, so a
  // 5000-byte first line is hashed by its start.
  if (end == 0 || (end == std::string_view::npos && have < sizeof buf)) return std::nullopt;
  return static_cast<std::int64_t>(std::hash<std::string_view>{}(head.substr(0, end)));
}

FileIdentity live(const std::filesystem::path& path) {
  FileIdentity id;
  // Without waiting, so that a FIFO under a log's name cannot hold the thread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return id;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    id.device = static_cast<std::int64_t>(st.st_dev);
    id.inode = static_cast<std::int64_t>(st.st_ino);
    id.head_hash = head_hash(fd);
  }
  ::close(fd);
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.device && a.inode && a.device == b.device && a.inode == b.inode;
}

bool same_first_line(const FileIdentity& a, const FileIdentity& b) { return a.head_hash && a.head_hash == b.head_hash; }

}  // namespace kelpa::sessions::log_identity
