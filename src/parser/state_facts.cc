/*
 * Collects what STATE.md says of the project's position, accepting loose wording and having no
 * error result. read_state_facts reads the front matter into flat entries, then walks the body for
 * labels and keeps the first filled one of each kind. next_step_command makes three passes, from
 * the strongest hint to the weakest, and command_in finds the command itself. Labels are sought
 * outside fenced blocks, whereas the pass over next-step sections sees every line.
 * first_side_of_conflicts is a separate step that callers run beforehand.
 */
#include "parser/state_facts.h"

#include <charconv>

#include "parser/frontmatter.h"
#include "parser/state.h"
#include "parser/text.h"

namespace kelpa::parser::state {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Changes ASCII letters only, so lowered text keeps its length and byte offsets; next_step_command
// depends on that when it erases a command from a lowered line.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

// ---- Front matter, line by line ----

std::string_view unquoted(std::string_view v) {
  v = text::trim(v);
  // The size test keeps a lone quote mark from serving as both ends. A quoted value returns here,
  // so a " #" inside the quotes is kept as text.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  // A comment needs a blank before the mark: "fix#12" stays whole, "v1.8 # current" becomes
  // "v1.8".
  if (const std::size_t hash = v.find(" #"); hash != std::string_view::npos) v = text::trim(v.substr(0, hash));
  return v;
}

// The views point into the front matter's text, which must outlive the entry.
struct Entry {
  std::string_view key;
  std::string_view value;
  bool nested = false;  // indented under the last top-level key
};

// "key: value" lines; a YAML reader would refuse many that the planning tool writes
// ("last_activity: 2026-07-07 -- fix: renderer"), and reading them as lines loses nothing
// that matters here.
std::vector<Entry> frontmatter_entries(std::string_view matter) {
  std::vector<Entry> out;
  for (const std::string_view line : text::lines(matter)) {
    if (line.empty() || text::trim(line).empty() || starts_with(text::trim(line), "#")) continue;
    // Has to look at the untrimmed line. Depth is not recorded: one blank or eight give the same
    // flag.
    const bool nested = line.front() == ' ' || line.front() == '\t';
    const std::string_view t = text::trim(line);
    // Splitting at the first colon leaves later ones in the value, so "last_activity: 2026-07-07
    // -- fix: renderer" has the key "last_activity" and keeps "fix: renderer" in its value.
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    out.push_back({text::trim(t.substr(0, colon)), unquoted(t.substr(colon + 1)), nested});
  }
  return out;
}

// Takes the whole text or nothing: "4 of 6" is refused because the parse stops before the end, and
// a number too large for 64 bits is refused through the error code. A leading minus is accepted,
// so callers that need a range must test it.
std::optional<std::int64_t> integer(std::string_view v) {
  if (!v.empty() && v.back() == '%') v.remove_suffix(1);  // "percent: 45%"
  std::int64_t n = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
  if (res.ec != std::errc{} || res.ptr != v.data() + v.size()) return std::nullopt;
  return n;
}

// "{total_phases: 4, completed_phases: 1}": a block written on one line, as its entries.
std::vector<Entry> flow_entries(std::string_view value) {
  std::vector<Entry> out;
  value = text::trim(value);
  if (value.size() < 2 || value.front() != '{' || value.back() != '}') return out;
  value = value.substr(1, value.size() - 2);
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    // Without a comma the count is npos, which takes everything left as the last item.
    const std::string_view item = value.substr(0, comma);
    if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
      // Marked nested, so read_frontmatter treats the item like an indented line under the key.
      // Items without a colon are dropped.
      out.push_back({unquoted(item.substr(0, colon)), unquoted(item.substr(colon + 1)), true});
    }
    if (comma == std::string_view::npos) break;
    value = value.substr(comma + 1);
  }
  return out;
}

// A value YAML cannot read ("[v1.0" with its list never closed, a quote never ended) states
// nothing: taking the text after its opening mark would name a milestone the file never named.
bool unreadable_value(std::string_view v) {
  // Callers pass values that have been through unquoted(), so a normal pair of quotes is already
  // gone at this point.
  if (v.empty()) return false;
  const char open = v.front();
  if (open == '[') return v.find(']') == std::string_view::npos;
  if (open == '{') return v.find('}') == std::string_view::npos;
  if (open == '"' || open == '\'') return v.size() < 2 || v.back() != open;
  return false;
}

void read_frontmatter(std::string_view matter, StateFacts& facts) {
  // The latest top-level key; nested entries belong to it until the next one.
  std::string_view parent;
  std::optional<std::string> status;
  std::vector<Entry> entries = frontmatter_entries(matter);
  // Puts the items of a one-line progress block right after its key, so the loop below needs to
  // know one shape only. The index is deliberate: insert() may move the vector's storage and would
  // invalidate an iterator or reference. The inserted entries are nested, so this loop passes over
  // them.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].nested || entries[i].key != "progress") continue;
    const std::vector<Entry> inner = flow_entries(entries[i].value);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, inner.begin(), inner.end());
  }
  for (const Entry& e : entries) {
    if (!e.nested) {
      // Set before the test for an empty value, because "progress:" above an indented block has no
      // value of its own; skipping it first would file its counts under the previous key.
      parent = e.key;
      if (e.value.empty() || unreadable_value(e.value)) continue;
      // When a key is repeated, the last readable value wins.
      if (e.key == "milestone") facts.fm_milestone = std::string(e.value);
      if (e.key == "milestone_name" && e.value != "milestone") facts.fm_milestone_name = std::string(e.value);
      if (e.key == "status") status = std::string(e.value);
      continue;
    }
    if (parent != "progress") continue;
    const auto n = integer(e.value);
    // A count that is not an integer is skipped and leaves a value read earlier in place.
    if (!n) continue;
    if (e.key == "completed_phases" || e.key == "completedPhases") facts.counts.completed_phases = n;
    if (e.key == "total_phases" || e.key == "totalPhases") facts.counts.total_phases = n;
    if (e.key == "completed_plans" || e.key == "completedPlans") facts.counts.completed_plans = n;
    if (e.key == "total_plans" || e.key == "totalPlans") facts.counts.total_plans = n;
    // A percent outside 0 to 100 is ignored, which also makes the cast lossless and lets a body
    // progress line supply the figure instead.
    if (e.key == "percent" && *n >= 0 && *n <= 100) facts.stated_percent = static_cast<std::uint8_t>(*n);
  }
  if (status) facts.statuses.push_back(std::move(*status));
}

// ---- Body labels ----

// The rest of a "Key: value" line, whatever emphasis or list marker the key wears ("**Key:**",
// "**Key**:", "- **Key**:"); the key is compared without regard to letter case.
std::optional<std::string> label_rest(std::string_view line, std::string_view key) {
  std::string_view t = text::trim(line);
  // "### Current Phase: 4": a heading that is a label.
  if (starts_with(t, "#")) {
    std::size_t level = 0;
    while (level < t.size() && t[level] == '#') ++level;
    // Without a blank after the marks it is no heading: "#Phase: 4" is refused.
    if (level >= t.size() || t[level] != ' ') return std::nullopt;
    t = text::trim_start(t.substr(level));
  }
  if (t.size() >= 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') t = text::trim_start(t.substr(2));
  // A cheap test that turns most lines away before plain_inline builds a string. A line that opens
  // with double emphasis passes, since its key shows only once the markup is gone.
  if (!starts_with(t, "**") && !starts_with(t, "__") && !equals_ignoring_case(t.substr(0, key.size()), key)) {
    return std::nullopt;
  }
  const std::string plain = outline::plain_inline(t);
  // The length test comes first so that plain[key.size()] exists. The colon must follow the key at
  // once, so "Phase 3: Auth" is no "Phase" label and "Next steps:" does not match "next step".
  if (plain.size() <= key.size() || !equals_ignoring_case(std::string_view(plain).substr(0, key.size()), key) ||
      plain[key.size()] != ':') {
    return std::nullopt;
  }
  std::string_view rest = text::trim(std::string_view(plain).substr(key.size() + 1));
  if (rest.empty()) return std::nullopt;
  // Copied because `rest` points into the local string.
  return std::string(rest);
}

// ---- The next step ----

bool is_command_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

std::optional<std::string> section_title(std::string_view line, int& level) {
  const std::string_view t = text::trim(line);
  level = 0;
  while (static_cast<std::size_t>(level) < t.size() && t[static_cast<std::size_t>(level)] == '#') ++level;
  // The level may be above zero even when nothing is returned ("#tag" gives 1), so callers must
  // test the result before they use it.
  if (level == 0 || static_cast<std::size_t>(level) >= t.size() || t[static_cast<std::size_t>(level)] != ' ') {
    return std::nullopt;
  }
  // Lowered because is_next_step_title and the "next command" test compare with lower-case words.
  return lower_ascii(outline::plain_inline(t.substr(static_cast<std::size_t>(level))));
}

bool is_next_step_title(std::string_view title) {
  return starts_with(title, "next") || starts_with(title, "resume") || starts_with(title, "what's next") ||
         starts_with(title, "what\u2019s next") || starts_with(title, "what to do next");
}

bool step_done(std::string_view t) {
  std::size_t i = 0;
  // Steps over list markers, numbering and emphasis stars to reach the mark: "- [x] done" and "2.
  // ~~done~~" both count as taken.
  while (i < t.size() && (t[i] == '-' || t[i] == '*' || t[i] == '+' || text::is_ascii_digit(t[i]) || t[i] == '.' ||
                          t[i] == ')' || t[i] == ' ')) {
    ++i;
  }
  const std::string_view rest = t.substr(i);
  return starts_with(rest, "[x]") || starts_with(rest, "[X]") || starts_with(rest, "~~") || starts_with(rest, "\u2705");
}

std::optional<std::string> next_step_command(const std::vector<std::string_view>& lines) {
  // A section about the next step: its first command. A "Next Command" section's first line
  // that starts with "/" is its command whatever the tool is called.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int level = 0;
    const auto title = section_title(lines[i], level);
    if (!title || !is_next_step_title(*title)) continue;
    const bool command_section = starts_with(*title, "next command");
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      int inner = 0;
      // A heading of the same or a higher rank ends the section; deeper ones belong to it. If no
      // command turned up, the outer loop goes on to later next-step sections.
      if (section_title(lines[j], inner) && inner <= level) break;
      const std::string_view t = text::trim(lines[j]);
      // Stands before the general matcher, which knows only the tool's own prefixes and would pass
      // over "/other-tool run". The whole trimmed line is returned.
      if (command_section && starts_with(t, "/")) return std::string(t);
      if (step_done(t)) continue;  // a step already taken: "- [x] `/kelpa:plan-phase 3`", "~~…~~"
      if (auto c = command_in(t)) return c;
    }
  }
  // A line that names the next step: "**Next action:** `/kelpa:plan-phase 02`", "Resume with: …".
  static constexpr std::string_view LABELS[] = {"next action", "next command", "next step", "next steps", "next",
                                                "resume with", "resume command", "continue with", "run"};
  // The two weaker passes leave fenced blocks out, so sample text in a code block cannot pose as
  // the next step.
  const std::vector<std::string_view> prose = without_fenced_blocks(lines);
  for (const std::string_view line : prose) {
    for (const std::string_view label : LABELS) {
      if (label_rest(line, label)) {
        // The label only qualifies the line. The command is sought in the raw line, where the
        // backticks that mark its end are still present.
        if (auto c = command_in(line)) return c;
      }
    }
  }
  // A line that hands over to a command: "Run `/kelpa:plan-phase 10`", "ready for `$kelpa-…`".
  for (const std::string_view line : prose) {
    auto c = command_in(line);
    if (!c) continue;
    // The cue is in the words around the command, not in its name ("/kelpa-next").
    std::string low = lower_ascii(line);
    // "See /kelpa-next" is left as "see ", which holds no cue, so the line is passed over; "Run
    // `/kelpa:plan-phase 10`" still holds "run " and counts.
    if (const std::size_t at = low.find(lower_ascii(*c)); at != std::string::npos) low.erase(at, c->size());
    for (const std::string_view cue : {"run ", "ready for", "resume", "next", "continue", "use ", "start with"}) {
      if (low.find(cue) != std::string::npos) return c;
    }
  }
  return std::nullopt;
}

}  // namespace

// Finds the leftmost command over all prefixes, then settles where it ends: at the closing
// backtick if it stands in a code span, otherwise after its name and the words that look like
// arguments.
std::optional<std::string> command_in(std::string_view line) {
  static constexpr std::string_view PREFIXES[] = {"/kelpa:", "/kelpa-", "$kelpa-", "$kelpa:"};
  std::size_t best = std::string_view::npos;
  std::size_t prefix_len = 0;
  for (const std::string_view p : PREFIXES) {
    for (std::size_t at = line.find(p); at != std::string_view::npos; at = line.find(p, at + 1)) {
      // Emphasis, quotes, brackets and spaces may stand before a command; a letter, digit, dot
      // or slash makes it part of a path or word ("docs/kelpa-next").
      const char before = at == 0 ? ' ' : line[at - 1];
      const bool boundary = !(text::is_ascii_alpha(before) || text::is_ascii_digit(before) || before == '.' ||
                              before == '/' || before == '-' || before == '$');
      // A bare prefix such as "/kelpa-" names no command; at least one name character must follow.
      const bool named = at + p.size() < line.size() && is_command_char(line[at + p.size()]);
      if (boundary && named) {
        // The prefixes are tried one after another, so a later one may match further left. The
        // first accepted place is the leftmost for its prefix, hence the break.
        if (at < best) {
          best = at;
          prefix_len = p.size();
        }
        break;
      }
    }
  }
  if (best == std::string_view::npos) return std::nullopt;
  // In a code span everything up to the closing backtick belongs to the command, whatever the
  // arguments look like. If the span is not closed, the rest of the line is taken.
  if (best > 0 && line[best - 1] == '`') {
    const std::size_t close = line.find('`', best);
    const std::string_view span = line.substr(best, close == std::string_view::npos ? std::string_view::npos : close - best);
    return std::string(text::trim(span));
  }
  // A colon or dash at the end of the name is sentence punctuation and is given back, though never
  // into the prefix: "/kelpa-next: then" gives "/kelpa-next".
  std::size_t end = best + prefix_len;
  while (end < line.size() && is_command_char(line[end])) ++end;
  while (end > best + prefix_len && (line[end - 1] == ':' || line[end - 1] == '-')) --end;
  std::string command(line.substr(best, end - best));
  // Arguments: the words after it that hold a digit or are options ("02", "9.2", "--auto").
  std::size_t i = end;
  // From "/kelpa:plan-phase 02 --auto then" this takes "02" for its digit and "--auto" for its
  // dash, and stops at "then". A comma after an argument ends the loop too, since the next
  // character is no blank.
  while (i + 1 < line.size() && line[i] == ' ') {
    std::size_t j = i + 1;
    constexpr std::string_view STOPS = " `,)]*\"'";
    while (j < line.size() && STOPS.find(line[j]) == std::string_view::npos) ++j;
    const std::string_view word = line.substr(i + 1, j - i - 1);
    bool digit = false;
    for (const char c : word) digit = digit || text::is_ascii_digit(c);
    if (word.empty() || !(digit || starts_with(word, "-"))) break;
    // Drops closing punctuation, so "9.2." becomes "9.2". The word cannot become empty, as it
    // holds a digit or starts with a dash. The scan still resumes after the untrimmed word.
    std::string_view w = word;
    while (!w.empty() && (w.back() == '.' || w.back() == ';' || w.back() == ':' || w.back() == '_')) w.remove_suffix(1);
    command.push_back(' ');
    command.append(w);
    i = j;
  }
  return command;
}

std::string first_side_of_conflicts(std::string_view text) {
  // Text without an opening marker is returned unchanged.
  if (text.find("<<<<<<<") == std::string_view::npos) return std::string(text);
  enum class Side { none, ours, base, theirs } side = Side::none;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    // The line keeps its newline, so kept lines are joined again exactly as they were.
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    if (starts_with(line, "<<<<<<<")) {
      side = Side::ours;
      continue;
    }
    // The other markers count only inside a conflict; a "=======" line elsewhere, such as a
    // heading's underline, is ordinary text and is kept.
    if (side != Side::none) {
      if (starts_with(line, "|||||||")) {
        side = Side::base;
        continue;
      }
      if (starts_with(line, "=======")) {
        side = Side::theirs;
        continue;
      }
      if (starts_with(line, ">>>>>>>")) {
        side = Side::none;
        continue;
      }
    }
    // For "<<<<<<< a", "Phase: 3", "=======", "Phase: 4", ">>>>>>> b" only "Phase: 3" is copied.
    if (side == Side::none || side == Side::ours) out.append(line);
  }
  return out;
}

StateFacts read_state_facts(std::string_view text) {
  StateFacts facts;
  // A byte-order mark that an editor put before the front matter's opening line.
  if (starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  const frontmatter::Split split = frontmatter::split(text);
  // Must run before the body scan, whose results are ordered and merged against what this puts
  // into `facts`.
  if (split.closed) read_frontmatter(split.matter, facts);
  const std::vector<std::string_view> lines = text::lines(split.body);

  std::optional<std::string> body_status;
  std::optional<std::uint8_t> body_percent;
  for (const std::string_view line : without_fenced_blocks(lines)) {
    for (const std::string_view key : {"Milestone", "Current Milestone", "Active Milestone"}) {
      // The test for an empty field makes the first filled line win and saves later lines the
      // work.
      if (!facts.milestone_line) facts.milestone_line = label_rest(line, key);
    }
    if (!facts.focus_line) facts.focus_line = label_rest(line, "Current focus");
    if (!facts.phase_line) {
      facts.phase_line = label_rest(line, "Phase");
      if (!facts.phase_line) facts.phase_line = label_rest(line, "Current Phase");
    }
    if (!body_status) body_status = label_rest(line, "Status");
    if (!body_percent) {
      for (const std::string_view key : {"Progress", "Overall Progress", "Overall"}) {
        if (auto rest = label_rest(line, key)) {
          // A progress line without a percentage leaves the field empty, so a later line can still
          // supply it.
          if ((body_percent = percent_from_progress_text(*rest))) break;
        }
      }
    }
  }
  // The front matter's status is already in the list, so the body's goes in at the front to come
  // first.
  if (body_status) facts.statuses.insert(facts.statuses.begin(), std::move(*body_status));
  if (!facts.stated_percent) facts.stated_percent = body_percent;
  // Gets the unfiltered lines, because a next-step section often holds its command in a code
  // block.
  facts.next_command = next_step_command(lines);
  facts.outline = outline::read_outline(split.body);
  return facts;
}

}  // namespace kelpa::parser::state
