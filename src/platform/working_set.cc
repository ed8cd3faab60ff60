#include "platform/working_set.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kelpa::platform {

namespace {

struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool droppable = false;
};

bool is_header(const std::string& line) {
  // "7f00-7f10 r--p 00000000 08:01 1234  /usr/lib/x.so"; field lines start with a name and ':'.
  const auto dash = line.find('-');
  const auto colon = line.find(':');
  return dash != std::string::npos && dash > 0 && (colon == std::string::npos || dash < colon) &&
         line.find_first_not_of("0123456789abcdef") == dash;
}

}  // namespace

bool can_drop_mapping(std::string_view header, std::size_t anonymous_kb) {
  if (anonymous_kb != 0) return false;
  // address perms offset device inode path
  std::size_t pos = 0;
  std::string_view fields[6];
  for (int i = 0; i < 6; ++i) {
    while (pos < header.size() && header[pos] == ' ') ++pos;
    if (pos >= header.size()) return false;
    std::size_t next = i == 5 ? header.size() : header.find(' ', pos);
    if (next == std::string_view::npos) next = header.size();
    fields[i] = header.substr(pos, next - pos);
    pos = next;
  }
  const std::string_view perms = fields[1], inode = fields[4], path = fields[5];
  if (perms.size() != 4 || perms[1] != '-' || perms[3] != 'p') return false;  // writable or shared
  if (inode == "0" || path.empty() || path.front() != '/') return false;       // not a file
  if (path.ends_with(" (deleted)")) return false;
  // Shared libraries only: they stay mapped for the life of the process, whereas a data file's
  // mapping may be unmapped meanwhile and its addresses given to memory that must not be dropped.
  const auto so = path.rfind(".so");
  return so != std::string_view::npos && (so + 3 == path.size() || path[so + 3] == '.');
}

std::size_t trim_working_set() {
  malloc_trim(0);
  std::vector<Mapping> mappings;
  {
    std::ifstream smaps("/proc/self/smaps");
    std::string line, header;
    Mapping current;
    bool have = false;
    std::size_t anonymous = 0;
    auto close = [&] {
      if (have) {
        current.droppable = can_drop_mapping(header, anonymous);
        if (current.droppable) mappings.push_back(current);
      }
    };
    while (std::getline(smaps, line)) {
      if (is_header(line)) {
        close();
        header = line;
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        current = Mapping{std::strtoull(line.substr(0, dash).c_str(), nullptr, 16),
                          std::strtoull(line.substr(dash + 1, space - dash - 1).c_str(), nullptr, 16), false};
        have = true;
        anonymous = 0;
      } else if (line.starts_with("Anonymous:")) {
        anonymous = std::strtoull(line.c_str() + 10, nullptr, 10);
      }
    }
    close();
  }
  std::size_t dropped_kb = 0;
  for (const auto& m : mappings) {
    // A private file mapping that was never written refills from the file: nothing is lost.
    if (madvise(reinterpret_cast<void*>(m.begin), m.end - m.begin, MADV_DONTNEED) == 0) {
      dropped_kb += (m.end - m.begin) / 1024;
    }
  }
  return dropped_kb;
}

}  // namespace kelpa::platform
