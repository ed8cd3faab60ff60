#include "platform/working_set.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

using kelpa::platform::can_drop_mapping;

TEST(WorkingSet, drops_only_unwritten_read_only_library_mappings) {
  struct Case {
    std::string_view header;
    std::size_t anonymous_kb;
    bool droppable;
  };
  const Case cases[] = {
      {"7f10-7f20 r-xp 00001000 08:01 4242   /usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0.19.9", 0, true},
      {"7f10-7f20 r--p 00000000 08:01 4242   /usr/lib/x86_64-linux-gnu/libc.so.6", 0, true},
      {"7f10-7f20 r--p 00000000 08:01 4242   /usr/lib/libfoo.so", 0, true},
      // relocated read-only data holds private copies: dropping them would lose the relocations
      {"7f10-7f20 r--p 00000000 08:01 4242   /usr/lib/x86_64-linux-gnu/libc.so.6", 4, false},
      {"7f10-7f20 rw-p 00000000 08:01 4242   /usr/lib/x86_64-linux-gnu/libc.so.6", 0, false},
      {"7f10-7f20 r--s 00000000 08:01 4242   /usr/lib/libshared.so", 0, false},
      // data files may be unmapped and their addresses reused meanwhile
      {"7f10-7f20 r--p 00000000 08:01 4242   /home/u/.cache/fontconfig/x.cache-8", 0, false},
      {"7f10-7f20 r--p 00000000 08:01 4242   /usr/lib/locale/locale-archive", 0, false},
      {"7f10-7f20 r--p 00000000 08:01 4242   /usr/lib/libgone.so.1 (deleted)", 0, false},
      {"7f10-7f20 r--p 00000000 00:00 0      [heap]", 0, false},
      {"7f10-7f20 r--p 00000000 00:00 0 ", 0, false},
      {"7f10-7f20 r-xp 00000000 00:00 0      [vdso]", 0, false},
      {"7f10-7f20 r--p 00000000 08:01 4242   /usr/lib/libsolid-notso.sox", 0, false},
      {"7f10-7f20 r--p", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(can_drop_mapping(c.header, c.anonymous_kb), c.droppable) << c.header;
}

TEST(WorkingSet, a_trimmed_process_goes_on_working) {
  // After the drop every page refills from its file: code and tables of the libraries work on.
  EXPECT_GT(kelpa::platform::trim_working_set(), 0u);
  EXPECT_EQ(std::to_string(12345) + std::string(3, 'x'), "12345xxx");
  EXPECT_GT(kelpa::platform::trim_working_set(), 0u);
}

}  // namespace
