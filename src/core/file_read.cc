#include "core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

namespace kelpa {

bool FileReadError::not_found() const { return os_error == ENOENT; }

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

bool read_regular_file(const std::filesystem::path& path, std::string& contents,
                       FileReadError& error, std::size_t max_bytes) {
  auto fail = [&](int err) {
    error.os_error = err;
    error.message = os_error_text(err);
    return false;
  };
  // Non-blocking so that opening a FIFO without a writer returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error.os_error = 0;
    error.message = "not a regular file";
    return false;
  }
  auto too_large = [&](std::uint64_t size) {
    ::close(fd);
    contents.clear();
    error.os_error = 0;
    error.too_large = true;
    error.message = "file too large: " + std::to_string(size) + " bytes";
    return false;
  };
  const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  if (expected > max_bytes) return too_large(expected);
  // Asking for one byte more than the file holds lets a short read mark the end, so a whole
  // file usually takes one read instead of two.
  contents.resize(expected + 1);
  std::size_t have = 0;
  while (true) {
    if (have > max_bytes) return too_large(have);
    if (have == contents.size()) {
      // One byte past the cap is enough to tell a file that grew too large while read.
      const std::size_t cap = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
      contents.resize(std::min(contents.size() * 2, cap));
    }
    const std::size_t ask = contents.size() - have;
    ssize_t n = ::read(fd, contents.data() + have, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      contents.clear();
      return fail(err);
    }
    have += static_cast<std::size_t>(n);
    if (n == 0 || (static_cast<std::size_t>(n) < ask && have >= expected && expected > 0)) break;
  }
  contents.resize(have);
  ::close(fd);
  return true;
}

}  // namespace kelpa
