#include "parser/roadmap.h"

#include <charconv>
#include <map>
#include <set>

#include "parser/markdown.h"
#include "parser/text.h"

namespace kelpa::parser::roadmap {

namespace {

constexpr std::string_view EM_DASH = "\u2014";

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The status marks that may open a milestone bullet or heading, or close a phase name: ✅ ⛔ ❌ 🚫.
bool is_status_mark(char32_t c) { return c == 0x2705 || c == 0x26D4 || c == 0x274C || c == 0x1F6AB; }

std::string_view skip_status_marks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    if (!is_status_mark(text::decode_at(s, i, len))) break;
    i += len;
  }
  return s.substr(i);
}

// The start of the code point that ends at `end` (valid UTF-8).
std::size_t previous_char_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Drops a trailing run of status marks ("Setup ✅", "Auth ✅ ❌"), with the white space between
// them and an emoji variation selector after a mark.
std::string_view drop_trailing_status_marks(std::string_view s) {
  std::string_view rest = text::trim_end(s);
  while (!rest.empty()) {
    std::size_t start = previous_char_start(rest, rest.size());
    std::size_t len = 0;
    char32_t c = text::decode_at(rest, start, len);
    if (c == 0xFE0F && start > 0) {
      const std::size_t before = previous_char_start(rest, start);
      if (!is_status_mark(text::decode_at(rest, before, len))) break;
      start = before;
    } else if (!is_status_mark(c)) {
      break;
    }
    rest = text::trim_end(rest.substr(0, start));
  }
  return rest;
}

std::string_view strip_asterisks(std::string_view s) {
  const std::size_t first = s.find_first_not_of('*');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of('*');
  return s.substr(first, last - first + 1);
}

std::optional<std::uint64_t> to_u64(std::string_view digits) {
  std::uint64_t value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A rendered heading: every heading renders as "# " whatever its level.
bool is_heading_line(std::string_view line) { return starts_with(text::trim_start(line), "#"); }

// The heading's or bare line's text with leading white space and every leading "#" removed.
std::string_view without_heading_marks(std::string_view line) {
  std::string_view s = text::trim_start(line);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  return text::trim(s);
}

std::vector<MilestoneIdentity> milestones_from_lines(const std::vector<std::string>& lines) {
  std::vector<MilestoneIdentity> out;
  for (const std::string& line : lines) {
    if (auto name = milestone_name_from_line(line)) out.push_back({out.size() + 1, std::move(*name)});
  }
  if (out.empty()) out.push_back({1, "Milestone"});
  return out;
}

// The roadmap template's legend of phase numbers, a bullet list that is no milestone.
bool is_numbering_legend(std::string_view item) {
  return starts_with(item, "Integer phases") || starts_with(item, "Decimal phases");
}

// The entries of the milestone list that name a milestone in their own right, with their list
// indexes: "Milestone:" label lines, and bullets under a heading that mentions milestones (or,
// when `bullets_before_any_heading`, above every heading), except check-box items and the
// numbering legend. Every other bullet of a roadmap is also in the list, but names no
// milestone: phase check boxes, task lists and prose.
std::vector<MilestoneIdentity> named_milestones_from_lines(const std::vector<std::string>& lines,
                                                           bool bullets_before_any_heading) {
  std::vector<MilestoneIdentity> out;
  std::uint64_t index = 0;
  bool under_milestones = bullets_before_any_heading;
  for (const std::string& line : lines) {
    const std::string_view t = text::trim(line);
    if (starts_with(t, "# ")) under_milestones = ascii_lower(t).find("milestone") != std::string::npos;
    auto name = milestone_name_from_line(line);
    if (!name) continue;
    ++index;
    if (starts_with(t, "- ")) {
      const std::string_view item = text::trim(t.substr(2));
      if (!under_milestones || starts_with(item, "[ ] ") || starts_with(item, "[x] ") || is_numbering_legend(item)) {
        continue;
      }
    }
    out.push_back({index, std::move(*name)});
  }
  return out;
}

bool is_roadmap_title(std::string_view after_hash) {
  const std::string lower = ascii_lower(text::trim(after_hash));
  return lower == "roadmap" || starts_with(lower, "roadmap ");
}

void apply_plan_counts(RoadmapPhase& phase, const std::map<std::string, PlanCount>& counts) {
  const auto it = counts.find(phase_key(phase.number));
  if (it == counts.end()) return;
  phase.total_plan_count = it->second.total;
  if (it->second.completed) phase.completed_plan_count = it->second.completed;
  else if (phase.completed) phase.completed_plan_count = it->second.total;
}

}  // namespace

std::optional<PhaseIdentity> parse_phase_identity(std::string_view text) {
  constexpr std::string_view PREFIX = "Phase ";
  if (text.size() <= 5 || !starts_with(text, PREFIX)) return std::nullopt;
  std::string_view rest = text.substr(PREFIX.size());
  std::size_t n = 0;
  bool has_digit = false;
  while (n < rest.size() && (text::is_ascii_alpha(rest[n]) || text::is_ascii_digit(rest[n]) || rest[n] == '-' ||
                             rest[n] == '.')) {
    has_digit = has_digit || text::is_ascii_digit(rest[n]);
    ++n;
  }
  // A phase number always has a digit ("2A", "03.1", "P-03"); "Phase Details" is prose.
  if (n == 0 || !has_digit) return std::nullopt;
  PhaseIdentity id{std::string(rest.substr(0, n)), ""};
  const std::string_view after = text::trim_start(rest.substr(n));
  if (after.empty() || after.front() != ':') return id;
  std::string name(text::trim(after.substr(1)));
  for (std::size_t at; (at = name.find("(INSERTED)")) != std::string::npos;) name.erase(at, 10);
  std::string_view cut = text::cut_before(name, "**");
  // A description after a spaced hyphen, en dash or em dash is not part of the name.
  for (const std::string_view dash : {" - ", " \u2013 ", " \u2014 "}) cut = text::cut_before(cut, dash);
  id.name = std::string(text::trim(drop_trailing_status_marks(text::trim(cut))));
  return id;
}

std::optional<RoadmapPhase> parse_phase_checkbox(std::string_view line) {
  const std::string_view s = text::trim_start(line);
  if (s.size() <= 2 || !starts_with(s, "- [")) return std::nullopt;
  const std::size_t close = s.find(']', 3);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view box = text::trim(s.substr(3, close - 3));
  const std::string_view after = text::trim(strip_asterisks(text::trim(s.substr(close + 1))));
  auto id = parse_phase_identity(after);
  if (!id) return std::nullopt;
  RoadmapPhase phase;
  phase.number = std::move(id->number);
  phase.name = std::move(id->name);
  phase.completed = box == "x" || box == "X";
  return phase;
}

std::string phase_key(std::string_view number) {
  const std::size_t hyphen = number.find('-');
  if (hyphen != std::string_view::npos && hyphen + 1 < number.size() &&
      text::is_ascii_digit(number[hyphen + 1])) {
    bool letters_only = true;
    for (std::size_t i = 0; i < hyphen; ++i) letters_only = letters_only && text::is_ascii_alpha(number[i]);
    if (letters_only) number = number.substr(hyphen + 1);
  }
  while (!number.empty() && number.front() == '0') number.remove_prefix(1);
  number = text::trim(number);
  if (number.empty()) return "0";
  return ascii_lower(number);
}

std::vector<std::uint64_t> number_runs(std::string_view line) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!text::is_ascii_digit(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && text::is_ascii_digit(line[i])) ++i;
    if (auto value = to_u64(line.substr(start, i - start))) out.push_back(*value);
  }
  return out;
}

std::optional<PlanCount> parse_plan_count(std::string_view line) {
  if (ascii_lower(line).find("plan") == std::string::npos) return std::nullopt;
  if (const std::size_t slash = line.find('/'); slash != std::string_view::npos) {
    std::size_t before = slash;
    while (before > 0 && text::is_ascii_digit(line[before - 1])) --before;
    std::size_t after = slash + 1;
    while (after < line.size() && text::is_ascii_digit(line[after])) ++after;
    const auto done = to_u64(line.substr(before, slash - before));
    const auto total = to_u64(line.substr(slash + 1, after - slash - 1));
    if (done && total) return PlanCount{done, *total};
  }
  const std::vector<std::uint64_t> runs = number_runs(line);
  if (runs.empty()) return std::nullopt;
  return PlanCount{std::nullopt, runs.front()};
}

std::optional<std::string> milestone_name_from_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 2) return std::nullopt;
  if (starts_with(t, "- ")) {
    std::string_view rest = text::trim(skip_status_marks(t.substr(2)));
    if (rest.size() >= 2 && starts_with(rest, "**")) rest.remove_prefix(2);
    rest = text::cut_before(rest, "**");
    rest = text::trim(text::cut_before(rest, EM_DASH));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  std::string_view rest;
  if (t.size() >= 14 && starts_with(t, "**Milestone:**")) rest = t.substr(14);
  else if (t.size() >= 10 && starts_with(t, "Milestone:")) rest = t.substr(10);
  else return std::nullopt;
  rest = strip_asterisks(text::trim(text::cut_before(text::trim(rest), EM_DASH)));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

Parsed<std::vector<MilestoneIdentity>> parse_milestones(std::string_view bytes) {
  if (auto err = text::utf8_error(bytes)) return ParseError::invalid_utf8(std::move(*err));
  return milestones_from_lines(markdown::raw_markdown_lines(bytes));
}

Parsed<std::vector<MilestoneIdentity>> parse_named_milestones(std::string_view bytes) {
  if (auto err = text::utf8_error(bytes)) return ParseError::invalid_utf8(std::move(*err));
  return named_milestones_from_lines(markdown::raw_markdown_lines(bytes), true);
}

Parsed<RoadmapDocument> parse_roadmap(std::string_view bytes) {
  if (auto err = text::utf8_error(bytes)) return ParseError::invalid_utf8(std::move(*err));
  const std::vector<std::string> lines = markdown::raw_markdown_lines(bytes);
  RoadmapDocument doc;
  doc.milestones = milestones_from_lines(lines);
  doc.named_milestones = named_milestones_from_lines(lines, false);

  // Pass 1: check-box phases under the milestone named by the heading or summary above them.
  std::vector<RoadmapPhase> checkbox_phases;
  std::optional<std::string> current_milestone;
  for (const std::string& line : lines) {
    const std::string_view t = text::trim(line);
    std::optional<std::string_view> candidate;
    if (t.size() >= 9 && starts_with(t, "<summary>")) candidate = t.substr(9);
    else if (t.size() >= 2 && starts_with(t, "# ") && !is_roadmap_title(t.substr(2))) candidate = t.substr(2);
    if (candidate) {
      std::string_view name = text::trim(skip_status_marks(*candidate));
      name = text::cut_before(name, " (Phases");
      name = text::trim(text::cut_before(name, EM_DASH));
      if (!name.empty()) {
        current_milestone = std::string(name);
        continue;
      }
    }
    if (t == "</details>") {
      current_milestone.reset();
      continue;
    }
    if (auto phase = parse_phase_checkbox(line)) {
      phase->milestone_name = current_milestone;
      checkbox_phases.push_back(std::move(*phase));
    }
  }

  std::map<std::string, bool> completion;
  for (const RoadmapPhase& phase : checkbox_phases) completion[phase_key(phase.number)] = phase.completed;

  // Pass 2: plan counts, from phase lines themselves or from "Plans:" lines below them.
  std::map<std::string, PlanCount> counts;
  std::optional<std::string> current_key;
  for (const std::string& line : lines) {
    std::optional<std::string> number;
    if (auto id = parse_phase_identity(without_heading_marks(line))) number = std::move(id->number);
    else if (auto box = parse_phase_checkbox(line)) number = std::move(box->number);
    if (number) {
      current_key = phase_key(*number);
      if (auto count = parse_plan_count(line)) counts[*current_key] = *count;
      continue;
    }
    const bool plans_line = (line.size() >= 10 && starts_with(line, "**Plans:**")) ||
                            (line.size() >= 6 && starts_with(line, "Plans:"));
    if (plans_line && current_key) {
      if (auto count = parse_plan_count(line)) counts[*current_key] = *count;
    }
  }

  // Pass 3: every identity line is a phase, taking its completion from the check boxes. A
  // heading always lists its phase, repeats included. Any other line that reads "Phase N"
  // (dependency diagrams, "Next up" lines, footers, execution-order prose) lists it only
  // when no heading and no earlier entry has its key, so such mentions add no second entry.
  std::set<std::string> heading_keys;
  for (const std::string& line : lines) {
    if (!is_heading_line(line)) continue;
    if (auto id = parse_phase_identity(without_heading_marks(line))) heading_keys.insert(phase_key(id->number));
  }
  std::set<std::string> listed_keys;
  for (const std::string& line : lines) {
    auto id = parse_phase_identity(without_heading_marks(line));
    if (!id) continue;
    std::string key = phase_key(id->number);
    if (!is_heading_line(line) && (heading_keys.count(key) != 0 || listed_keys.count(key) != 0)) continue;
    listed_keys.insert(std::move(key));
    RoadmapPhase phase;
    const auto done = completion.find(phase_key(id->number));
    phase.completed = done != completion.end() && done->second;
    phase.number = std::move(id->number);
    phase.name = std::move(id->name);
    apply_plan_counts(phase, counts);
    doc.phases.push_back(std::move(phase));
  }
  if (doc.phases.empty()) {
    doc.phases = checkbox_phases;
    for (RoadmapPhase& phase : doc.phases) apply_plan_counts(phase, counts);
  }

  doc.checkbox_total = checkbox_phases.size();
  for (const RoadmapPhase& phase : checkbox_phases) doc.checkbox_completed += phase.completed ? 1 : 0;
  if (doc.checkbox_total > 0) {
    const std::uint64_t pct = doc.checkbox_completed * 100 / doc.checkbox_total;
    doc.percent = static_cast<std::uint8_t>(pct > 100 ? 100 : pct);
  }
  doc.checkbox_phases = std::move(checkbox_phases);
  return doc;
}

}  // namespace kelpa::parser::roadmap
