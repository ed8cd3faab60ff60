/*
 * Turns the text of STATE.md into one record, and separately into a short excerpt. parse_state
 * checks the encoding, splits off the front matter and reads it as YAML, then scans the body's
 * lines again for each field. For milestone and status a body line wins and the front matter fills
 * the gap. The next command is settled last, because its fallback needs the phase and status found
 * before it. The YAML readers share one error slot that keeps the first type error, and a filled
 * slot fails the whole parse.
 */
#include "parser/state.h"

#include "parser/frontmatter.h"
#include "parser/text.h"

namespace kelpa::parser::state {

namespace {

using frontmatter::Scalar;

// substr clamps its count, so a string shorter than the prefix compares unequal instead of being
// read past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

struct StateFrontmatter {
  std::optional<std::string> milestone;
  std::optional<std::string> milestone_name;
  std::optional<std::string> status;
  std::optional<StateProgress> progress;
};

// The value of the first entry of `map` whose key is `key`, or an undefined node.
YAML::Node lookup(const YAML::Node& map, std::string_view key) {
  for (const auto& entry : map) {
    // Keys that are lists or maps are passed over without an error.
    if (entry.first.IsScalar() && entry.first.Scalar() == key) return entry.second;
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

// A key that is missing and a key written without a value count alike as not given, which is no
// type error.
bool is_absent(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

// Tells three cases apart: absent or null gives nothing and no error, a string gives its text, and
// the rest, such as a list or a scalar resolved as an integer, gives nothing and fills the error
// slot. An empty result alone therefore does not prove success; the caller must look at `error`.
std::optional<std::string> read_text(const YAML::Node& node, std::optional<ParseError>& error) {
  if (is_absent(node)) return std::nullopt;
  if (node.IsScalar()) {
    Scalar s = frontmatter::resolve_scalar(node);
    if (s.type == Scalar::Type::null) return std::nullopt;
    if (s.type == Scalar::Type::string) return std::move(s.string);
  }
  // An earlier error is not overwritten, so the one reported follows the order in which
  // read_frontmatter asks for its keys.
  if (!error) error = ParseError::frontmatter("Type error, expected: string");
  return std::nullopt;
}

// An integer's value, wrapped to 64 bits when it only fits unsigned.
std::optional<std::int64_t> read_integer(const YAML::Node& node, std::optional<ParseError>& error) {
  if (is_absent(node)) return std::nullopt;
  if (node.IsScalar()) {
    const Scalar s = frontmatter::resolve_scalar(node);
    if (s.type == Scalar::Type::null) return std::nullopt;
    if (s.type == Scalar::Type::integer) {
      // The cast wraps modulo 2^64: 18446744073709551615 becomes -1.
      return s.unsigned_integer ? static_cast<std::int64_t>(s.uinteger) : s.integer;
    }
  }
  if (!error) error = ParseError::frontmatter("Type error, expected: integer");
  return std::nullopt;
}

// A map without any of the known keys still gives a StateProgress, with all fields empty; that
// differs from no progress block at all. A field of the wrong type does not stop the reading of
// the others, since the error travels in the shared slot.
std::optional<StateProgress> read_progress(const YAML::Node& node, std::optional<ParseError>& error) {
  if (is_absent(node)) return std::nullopt;
  if (!node.IsMap()) {
    if (!error) error = ParseError::frontmatter("Type error, expected: hash map");
    return std::nullopt;
  }
  StateProgress p;
  p.total_phases = read_integer(lookup(node, "totalPhases"), error);
  p.completed_phases = read_integer(lookup(node, "completedPhases"), error);
  p.total_plans = read_integer(lookup(node, "totalPlans"), error);
  p.completed_plans = read_integer(lookup(node, "completedPlans"), error);
  if (auto percent = read_integer(lookup(node, "percent"), error)) {
    // Going through the unsigned type keeps the low byte of negative values well defined: 300 is
    // stored as 44 and -1 as 255. Readers of this field cannot assume a range of 0 to 100.
    p.percent = static_cast<std::uint8_t>(static_cast<std::uint64_t>(*percent) & 0xFF);
  }
  return p;
}

// `first_line`: the file's line the matter starts on, so that an error names the file's line.
Parsed<std::optional<StateFrontmatter>> read_frontmatter(const std::string& matter, std::size_t first_line) {
  auto loaded = frontmatter::load_yaml(matter, first_line);
  if (!loaded) return ParseError::frontmatter(loaded.error());
  const YAML::Node& root = *loaded;
  // A null root is a success that holds an empty optional, so parse_state goes on as if there were
  // no front matter.
  if (is_absent(root)) return std::optional<StateFrontmatter>{};
  if (!root.IsMap()) return ParseError::frontmatter("Type error, expected: hash map");
  // Filled by the readers below and tested once after them, which lets each reader return a plain
  // optional.
  std::optional<ParseError> error;
  StateFrontmatter fm;
  try {
    fm.milestone = read_text(lookup(root, "milestone"), error);
    fm.milestone_name = read_text(lookup(root, "milestone_name"), error);
    fm.status = read_text(lookup(root, "status"), error);
    fm.progress = read_progress(lookup(root, "progress"), error);
  } catch (const YAML::Exception& e) {
    // YAML::Exception derives from std::exception, so its handler has to stand first; otherwise
    // the general one would take it and first_line would not reach the message.
    return ParseError::frontmatter(frontmatter::yaml_error_text(e, first_line));
  } catch (const std::exception& e) {
    return ParseError::frontmatter(e.what());
  }
  if (error) return std::move(*error);
  return std::optional<StateFrontmatter>{std::move(fm)};
}

// The trimmed rest after the key of a "key: value" line, or nothing when the line has no such
// key or an empty rest. The key stands as "**Key:**", "**Key**:" or "Key:", optionally after
// one list marker ("- ", "* ", "+ ").
std::optional<std::string_view> labelled_rest(std::string_view line, std::string_view key) {
  std::string_view t = text::trim(line);
  // The blank after the marker is required, so the first star of "**Phase:**" is not mistaken for
  // a list marker.
  if (t.size() >= 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') t = text::trim_start(t.substr(2));
  const std::string k(key);
  // The label must stand at the very start and in this letter case: "Current Phase: 3" does not
  // match the key "Phase", which is why parse_state asks for both.
  for (const std::string& label : {"**" + k + ":**", "**" + k + "**:", k + ":"}) {
    if (t.size() >= label.size() && starts_with(t, label)) {
      const std::string_view rest = text::trim(t.substr(label.size()));
      // With an empty rest the result is nothing, so a bare "Status:" line does not end the
      // caller's search and a later filled one can still be found.
      if (!rest.empty()) return rest;
    }
  }
  return std::nullopt;
}

bool has_ascii_digit(std::string_view s) {
  for (const char c : s) {
    if (text::is_ascii_digit(c)) return true;
  }
  return false;
}

// Whether the status says the work is complete: the word "complete" or "completed", in any
// letter case ("Phase complete", "Milestone Completed"), but not "incomplete".
bool status_says_complete(std::string_view status) {
  std::string lower(status);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Looks at each occurrence, since an early one may be rejected: in "incomplete, now complete"
  // the first follows an "n" and is skipped, the second follows a blank and counts.
  for (std::size_t at = lower.find("complete"); at != std::string::npos; at = lower.find("complete", at + 1)) {
    if (at == 0 || !text::is_ascii_alpha(lower[at - 1])) return true;
  }
  return false;
}

bool is_number_char(char c) { return text::is_ascii_alpha(c) || text::is_ascii_digit(c) || c == '-' || c == '.'; }

// The first white-space-separated word of `s`.
std::string_view first_word(std::string_view s) {
  // Steps by whole code points, so a multi-byte space also ends the word and no character is
  // split. This relies on parse_state having checked the encoding.
  s = text::trim_start(s);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    if (text::is_unicode_space(text::decode_at(s, i, len))) break;
    i += len;
  }
  return s.substr(0, i);
}

std::optional<PhaseIdentity> phase_from_text(std::string_view phase_text) {
  // Takes "3 of 5 (Auth)" to number "3" and name "Auth". Marks are stripped from the ends of the
  // word alone: "3:" becomes "3", but "3/5" stays whole. Letters count as number characters, so
  // "None" is a usable number here and parse_state tests for a digit before it builds a command.
  std::string_view number = first_word(phase_text);
  while (!number.empty() && !is_number_char(number.front())) number.remove_prefix(1);
  while (!number.empty() && !is_number_char(number.back())) number.remove_suffix(1);
  if (number.empty()) return std::nullopt;
  std::string name;
  // The name runs from the first "(" to the first ")" after it, and stays empty without such a
  // pair.
  if (const std::size_t open = phase_text.find('('); open != std::string_view::npos) {
    if (const std::size_t close = phase_text.find(')', open + 1); close != std::string_view::npos) {
      name = std::string(text::trim(phase_text.substr(open + 1, close - open - 1)));
    }
  }
  return PhaseIdentity{std::string(number), std::move(name)};
}

std::optional<std::string> next_command_from(const std::vector<std::string_view>& lines) {
  bool in_section = false;
  for (const std::string_view line : lines) {
    const std::string_view t = text::trim(line);
    const bool heading = t.size() >= 15 && starts_with(t, "## Next Command");
    // Lines before the section are skipped here, and a repeated heading simply starts the section
    // again.
    if (!in_section || heading) {
      in_section = heading;
      continue;
    }
    // The next second-level heading ends the search for good; "### " headings stay inside the
    // section.
    if (t.size() >= 3 && starts_with(t, "## ")) return std::nullopt;
    // Only the fence marker is skipped, not the lines within, so a command written in a code block
    // is found.
    if (starts_with(t, "```")) continue;
    if (starts_with(t, "/")) return std::string(t);
  }
  return std::nullopt;
}

// "# Title" or "## Title" (not "###"): the trimmed title, else nothing.
std::optional<std::string_view> section_title(std::string_view line) {
  const std::string_view s = text::trim_start(line);
  if (starts_with(s, "# ")) return text::trim(s.substr(2));
  if (starts_with(s, "## ")) return text::trim(s.substr(3));
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> percent_from_progress_text(std::string_view rest) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A number is tried only from its first digit; otherwise "152%" would be read as 52.
    if (!text::is_ascii_digit(rest[i]) || (i > 0 && text::is_ascii_digit(rest[i - 1]))) continue;
    std::size_t end = i;
    unsigned value = 0;
    // Stopping once the value passes 100 keeps a long digit run from overflowing: "2500%" stops at
    // 250 and is then refused.
    while (end < rest.size() && text::is_ascii_digit(rest[end]) && value <= 100) {
      value = value * 10 + static_cast<unsigned>(rest[end] - '0');
      ++end;
    }
    if (end < rest.size() && rest[end] == '%' && value <= 100) return static_cast<std::uint8_t>(value);
  }
  return std::nullopt;
}

Parsed<StateDocument> parse_state(std::string_view bytes) {
  // Has to come first, because the scans below decode characters and assume valid UTF-8.
  if (auto err = text::utf8_error(bytes)) return ParseError::invalid_utf8(std::move(*err));
  const frontmatter::Split split = frontmatter::split(bytes);
  std::optional<StateFrontmatter> fm;
  // An unclosed or empty matter is not given to the YAML reader, so it cannot fail the parse.
  if (split.closed && !split.matter.empty()) {
    auto read = read_frontmatter(split.matter, split.matter_line);
    if (!read) return std::move(read).error();
    fm = std::move(*read);
  }
  const std::vector<std::string_view> lines = text::lines(split.body);

  StateDocument doc;
  if (fm) doc.progress = fm->progress;

  std::optional<std::string> milestone;
  for (const std::string_view line : lines) {
    if (auto rest = labelled_rest(line, "Milestone")) {
      milestone = std::string(*rest);
      break;
    }
  }
  if (!milestone && fm) {
    // "milestone_name: milestone" is the template's placeholder, not a name.
    const bool placeholder = fm->milestone_name && text::trim(*fm->milestone_name) == "milestone";
    // The name is preferred to the plain milestone value. With "milestone: v1.8" and the
    // placeholder as name, the result is "v1.8".
    milestone = fm->milestone_name && !placeholder ? fm->milestone_name : fm->milestone;
  }
  if (milestone) doc.milestone = MilestoneIdentity{1, std::move(*milestone)};

  for (const std::string_view line : lines) {
    // Both keys are tried on each line, so the line that stands first in the file wins, whichever
    // key it uses.
    auto rest = labelled_rest(line, "Phase");
    if (!rest) rest = labelled_rest(line, "Current Phase");
    if (rest) {
      doc.current_phase = phase_from_text(*rest);  // an unusable first phase line ends the search
      break;
    }
  }

  for (const std::string_view line : lines) {
    if (auto rest = labelled_rest(line, "Status")) {
      doc.status = std::string(*rest);
      break;
    }
  }
  // Must run before the next command is chosen, so that a completed status given only in the front
  // matter also counts there.
  if (!doc.status && fm) doc.status = fm->status;

  for (const std::string_view line : lines) {
    if (auto rest = labelled_rest(line, "Progress")) {
      // Unlike the scans above, this one goes on past a matching line that yields no percentage.
      if ((doc.body_percent = percent_from_progress_text(*rest))) break;
    }
  }

  if (auto command = next_command_from(lines)) {
    // A command written in the body is taken as it stands, even when the status says the phase is
    // complete.
    doc.next_command = std::move(*command);
  } else if (doc.current_phase && has_ascii_digit(doc.current_phase->number) &&
             !(doc.status && status_says_complete(*doc.status))) {
    // "Phase: None (between milestones)" names no phase to execute, and a finished phase
    // has nothing left to execute.
    doc.next_command = "/kelpa-execute-phase " + doc.current_phase->number;
  } else {
    doc.next_command = "/kelpa-next";
  }
  return doc;
}

// The result holds the caller's views, so it is valid only as long as the text behind them. Only
// backtick fences count, and each line that starts with one flips the state, with or without a
// language name.
std::vector<std::string_view> without_fenced_blocks(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> out;
  bool in_fence = false;
  for (const std::string_view line : lines) {
    if (starts_with(text::trim_start(line), "```")) {
      in_fence = !in_fence;
      continue;
    }
    if (!in_fence) out.push_back(line);
  }
  return out;
}

std::string extract_state_excerpt(std::string_view text, std::size_t max_lines, std::size_t max_bytes) {
  // The front matter is data, not prose: shown, its "---" lines made its keys large headings.
  const frontmatter::Split split = frontmatter::split(text);
  if (split.closed) text = split.body;
  const std::vector<std::string_view> lines = text::lines(text);
  // These bounds cover the whole body and stay so when the section is not found.
  std::size_t begin = 0;
  std::size_t end = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (section_title(lines[i]) == std::optional<std::string_view>("Current Position")) {
      begin = i + 1;
      for (std::size_t j = begin; j < lines.size(); ++j) {
        // A first or second-level heading ends the section, while "###" headings stay in it; a
        // heading without text does not end it.
        if (auto title = section_title(lines[j]); title && !title->empty()) {
          end = j;
          break;
        }
      }
      break;
    }
  }
  const std::vector<std::string_view> section(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                                              lines.begin() + static_cast<std::ptrdiff_t>(end));
  const std::vector<std::string_view> kept = without_fenced_blocks(section);
  std::string joined;
  // The limit counts lines before trimming, so blank lines at the start of the section use it up
  // too.
  for (std::size_t i = 0; i < kept.size() && i < max_lines; ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(kept[i]);
  }
  std::string_view excerpt = text::trim(joined);
  if (excerpt.size() > max_bytes) {
    // The byte at `cut` is the first one dropped. While it is a UTF-8 continuation byte the cut
    // moves back, so the character goes as a whole: "a█" is four bytes, and with max_bytes 2 the
    // cut moves from 2 to 1 and leaves "a".
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(excerpt[cut]) & 0xC0) == 0x80) --cut;
    excerpt = text::trim_end(excerpt.substr(0, cut));
  }
  return std::string(excerpt);
}

}  // namespace kelpa::parser::state
