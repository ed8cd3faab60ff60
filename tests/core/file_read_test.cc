// Reading whole planning files: every size comes back byte for byte, and what is not a
// regular file is refused without blocking.
#include "core/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/temp_home.h"

namespace {

// The letters repeat only every 169 bytes, so a block of 4096 or 65536 bytes that is lost, doubled
// or swapped inside a file changes the text. Byte 0 is 'a'; byte 13 is 'a' + (91 + 1) % 26, which
// is 'o'.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

}  // namespace

TEST(FileRead, WholeFileOfEverySize) {
  kelpa::testing::TempHome home;
  for (std::size_t size : {0u, 1u, 2u, 4095u, 4096u, 4097u, 65535u, 65536u, 65537u, 300001u}) {
    const std::string name = "f" + std::to_string(size);
    home.write(name, pattern(size));
    // Old content must be replaced: for the empty file, a reader that only appends would leave
    // this word behind.
    std::string got = "stale";
    kelpa::FileReadError err;
    ASSERT_TRUE(kelpa::read_regular_file(home / name, got, err)) << size << ": " << err.message;
    EXPECT_EQ(got, pattern(size)) << size;
  }
}

TEST(FileRead, RefusesWhatIsNotARegularFile) {
  kelpa::testing::TempHome home;
  home.mkdir("dir");
  // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  std::string got;
  kelpa::FileReadError err;
  EXPECT_FALSE(kelpa::read_regular_file(home / "missing", got, err));
  EXPECT_TRUE(err.not_found());
  EXPECT_FALSE(kelpa::read_regular_file(home / "dir", got, err));
  EXPECT_EQ(err.os_error, EISDIR);
  EXPECT_FALSE(kelpa::read_regular_file(home / "fifo", got, err));
  EXPECT_EQ(err.message, "not a regular file");
}
