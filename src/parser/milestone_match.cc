#include "parser/milestone_match.h"

namespace kelpa::parser::milestone_match {

std::string normalize_milestone_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool pending_space = false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    char mapped = 0;
    if (c >= 'A' && c <= 'Z') mapped = static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) mapped = static_cast<char>(c);
    // Bytes of a multi-byte character are never letters or digits, so each such character
    // separates words just like a single space would.
    if (mapped == 0) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out.push_back(' ');
    pending_space = false;
    out.push_back(mapped);
  }
  return out;
}

bool milestone_names_match(std::string_view a, std::string_view b) {
  return normalize_milestone_name(a) == normalize_milestone_name(b);
}

}  // namespace kelpa::parser::milestone_match
