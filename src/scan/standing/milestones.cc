/*
 * Ranks, names and compares milestones for the catalogue. Names are normalized before they are
 * taken apart, and the forms and numbers that result become the catalogue's index keys, so a
 * change to them changes which mentions merge into one milestone. Versions are compared part by
 * part as numbers.
 */
#include "scan/standing/milestones.h"

#include <charconv>

#include "core/text.h"
#include "parser/milestone_match.h"
#include "parser/text.h"

namespace kelpa::scan::standing {

namespace outline = parser::outline;

// The lower rank wins in Catalogue::merge(); a heading and a summary rank alike, so between those
// two the name merged first stays.
int rank_of(outline::MilestoneMention::Kind kind) {
  switch (kind) {
    case outline::MilestoneMention::Kind::listed: return LISTED;
    case outline::MilestoneMention::Kind::heading:
    case outline::MilestoneMention::Kind::summary: return SECTION;
    case outline::MilestoneMention::Kind::label: return LABEL;
  }
  return NONE;
}

std::string display_name(const Milestone& m) {
  // Case is ignored here: version "v1.1" with the name "Polish" gives "v1.1 Polish", while the
  // name "V1.1 Polish" is shown as it is.
  if (m.version && !m.name.empty() && text::ascii_lower(m.name).find(text::ascii_lower(*m.version)) == std::string::npos) {
    return *m.version + " " + m.name;
  }
  if (!m.name.empty()) return m.name;
  if (m.version) return *m.version;
  return "Milestone";
}

// The forms under which a milestone's name is recognised: the whole name, and the name after
// a "Milestone 2:" label ("Polish" of "Milestone 2: Polish"), each normalized.
std::vector<std::string> name_forms(std::string_view name) {
  std::vector<std::string> forms;
  const std::string whole = parser::milestone_match::normalize_milestone_name(name);
  if (whole.empty()) return forms;
  forms.push_back(whole);
  constexpr std::string_view LABEL = "milestone ";
  if (whole.compare(0, LABEL.size(), LABEL) == 0) {
    std::size_t i = LABEL.size();
    while (i < whole.size() && parser::text::is_ascii_digit(whole[i])) ++i;
    // In "milestone 2 polish" the digits end at index 11, so "polish", from 12 on, becomes the
    // second form; a bare "milestone 2" keeps one form, which Catalogue::find() relies on.
    if (i > LABEL.size() && i + 1 < whole.size() && whole[i] == ' ') forms.push_back(whole.substr(i + 1));
  }
  return forms;
}

// The number of a milestone named "Milestone 2: Polish" or "Milestone 2"; nothing otherwise.
std::optional<std::string> milestone_number(std::string_view name) {
  const std::string n = parser::milestone_match::normalize_milestone_name(name);
  constexpr std::string_view LABEL = "milestone ";
  if (n.compare(0, LABEL.size(), LABEL) != 0) return std::nullopt;
  std::size_t i = LABEL.size();
  while (i < n.size() && parser::text::is_ascii_digit(n[i])) ++i;
  // Digits that run into other characters, as in "milestone 2a", give no number.
  if (i == LABEL.size() || (i < n.size() && n[i] != ' ')) return std::nullopt;
  return n.substr(LABEL.size(), i - LABEL.size());
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto parts = [](std::string_view key) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    while (start <= key.size()) {
      const std::size_t dot = key.find('.', start);
      const std::size_t end = dot == std::string_view::npos ? key.size() : dot;
      std::uint64_t v = 0;
      // A part with no leading digits, or too large for 64 bits, leaves `v` at 0.
      std::from_chars(key.data() + start, key.data() + end, v);
      out.push_back(v);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return out;
  };
  const auto x = parts(outline::version_key(a)), y = parts(outline::version_key(b));
  for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
    // Missing parts count as 0, so 1.2 equals 1.2.0; 1.10 comes after 1.9 because 10 > 9.
    const std::uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

}  // namespace kelpa::scan::standing
