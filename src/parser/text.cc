/*
 * Slices the caller's view into lines, or up to a marker, so each result is valid only while the
 * text behind it lives.
 */
#include "parser/text.h"

namespace kelpa::parser::text {

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      // Without a closing line feed a carriage return stays: "a\r\nb\r" gives "a" and "b\r".
      out.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

std::string_view cut_before(std::string_view s, std::string_view marker) {
  const std::size_t at = s.find(marker);
  return at == std::string_view::npos ? s : s.substr(0, at);
}

}  // namespace kelpa::parser::text
