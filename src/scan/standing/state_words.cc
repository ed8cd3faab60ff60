#include "scan/standing/state_words.h"

#include <algorithm>

#include "core/text.h"
#include "parser/outline.h"
#include "parser/roadmap.h"
#include "parser/text.h"
#include "scan/standing/plan_folders.h"

namespace kelpa::scan::standing {

namespace outline = parser::outline;

// "None active", "none", "—", "TBD", "N/A", the template's "milestone": a milestone line that
// names no milestone, so the roadmap's and the archive's milestones decide.
bool names_no_milestone(std::string_view ref) {
  const std::vector<std::string> words = words_of(text::ascii_lower(ref));
  if (words.empty()) return true;
  const std::string& first = words.front();
  const bool not_applicable = (words.size() == 2 && first == "n" && words[1] == "a") || (words.size() == 1 && first == "na");
  return first == "none" || first == "tbd" || not_applicable ||
         (words.size() == 1 && (first == "milestone" || first == "unknown"));
}

bool is_done_word(std::string_view w) {
  return w == "complete" || w == "completed" || w == "shipped" || w == "archived" || w == "achieved" ||
         w == "done" || w == "released";
}

// The words of a lower-case text, split at everything that is not a letter, digit or dot.
std::vector<std::string> words_of(std::string_view low) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : low) {
    if (parser::text::is_ascii_digit(c) || (c >= 'a' && c <= 'z') || c == '.' || c == '_') {
      word.push_back(c);
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  for (std::string& w : out) {
    while (!w.empty() && w.back() == '.') w.pop_back();
  }
  return out;
}

bool is_version_word(std::string_view w) { return w.size() > 1 && w[0] == 'v' && parser::text::is_ascii_digit(w[1]); }

// Whether a STATE.md text says that the milestone (not a phase) is complete: a status that is
// just "complete", "completed" or "shipped", or one that names the milestone or the gap between
// milestones ("Milestone complete", "milestone_complete", "v1.2 shipped", "between milestones",
// "all phases complete", "ready for next milestone"). A version or number it names must be the
// current milestone's. "Phase 3 complete" speaks of a phase.
bool says_milestone_complete(std::string_view text, const std::optional<std::string>& current_version,
                             const std::optional<std::string>& current_number) {
  const std::string low = text::ascii_lower(text::trim(text));
  // A bare "complete" may speak of the phase in hand ("Status: Complete" under "Phase: 24 of 24").
  if (low == "shipped") return true;
  std::string spaced = low;
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  if (spaced.find("between milestones") != std::string::npos) return true;
  if (spaced.find("next milestone") != std::string::npos) {
    for (const std::string_view cue : {"ready", "awaiting", "planning", "plan the", "start", "initialize"}) {
      if (spaced.find(cue) != std::string::npos) return true;
    }
  }
  // Waiting for a milestone to be opened: "ready for `/kelpa:new-milestone`", "awaiting a new
  // milestone" (not "new milestone started").
  if (spaced.find("new-milestone") != std::string::npos) {
    for (const std::string_view cue : {"ready", "awaiting", "run "}) {
      if (spaced.find(cue) != std::string::npos) return true;
    }
  }
  for (const std::string_view phrase : {"for new milestone", "for a new milestone", "awaiting new milestone",
                                        "awaiting a new milestone"}) {
    if (spaced.find(phrase) != std::string::npos) return true;
  }
  const std::vector<std::string> words = words_of(spaced);
  // "All phases complete", "all 5 phases are done", "all v1.2 phases shipped".
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "all") continue;
    std::size_t j = i + 1;
    while (j < words.size() && j <= i + 2 && (parser::text::is_ascii_digit(words[j][0]) || is_version_word(words[j]))) ++j;
    if (j >= words.size() || (words[j] != "phases" && words[j] != "phase")) continue;
    ++j;
    if (j < words.size() && (words[j] == "are" || words[j] == "now")) ++j;
    if (j < words.size() && is_done_word(words[j])) return true;
  }
  // "milestone [v1.2] complete", "v1.2 [milestone] shipped", "Milestone 2 complete".
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool milestone = words[i] == "milestone";
    const bool version = is_version_word(words[i]);
    if (!milestone && !version) continue;
    std::size_t j = i + 1;
    std::optional<std::string> named;
    std::optional<std::string> number;
    if (version) named = words[i];
    while (j < words.size() && j <= i + 2 && (words[j] == "milestone" || is_version_word(words[j]))) {
      if (words[j] != "milestone") named = words[j];
      ++j;
    }
    if (milestone && !named && j < words.size() && parser::text::is_ascii_digit(words[j][0])) number = words[j++];
    if (j < words.size() && is_done_word(words[j])) {
      if (named && current_version && outline::version_key(*named) != outline::version_key(*current_version)) {
        continue;
      }
      if (number && current_number && *number != *current_number) continue;
      return true;
    }
  }
  // "Shipped v1", "completed milestone v2.0".
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (!is_done_word(words[i])) continue;
    std::size_t j = i + 1;
    if (words[j] == "milestone" && j + 1 < words.size()) ++j;
    const bool version = words[j].size() > 1 && words[j][0] == 'v' && parser::text::is_ascii_digit(words[j][1]);
    if (!version) continue;
    if (current_version && outline::version_key(words[j]) != outline::version_key(*current_version)) continue;
    return true;
  }
  return false;
}

// Whether words in a phase's place say how far it got rather than what it is called: a count
// ("phase 3 of 3 in active milestone", "2 of 4") or a status ("COMPLETE", "in progress").
bool counts_or_states(std::string_view text) {
  const std::vector<std::string> words = words_of(text::ascii_lower(text));
  if (words.empty()) return false;
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == "of" && parser::text::is_ascii_digit(words[i - 1][0]) && parser::text::is_ascii_digit(words[i + 1][0])) return true;
  }
  const std::string& first = words.front();
  if (is_done_word(first) || first == "phase") return true;
  for (const std::string_view state : {"in", "not", "executing", "planning", "planned", "verifying", "blocked", "paused"}) {
    if (first == state && (state != "in" || (words.size() > 1 && words[1] == "progress"))) return true;
  }
  return false;
}

std::optional<StatedPhase> stated_phase(std::string_view line) {
  line = text::trim(line);
  // "Current Phase: Phase 3 - Core".
  if (text::ascii_lower(line.substr(0, 6)) == "phase ") line = text::trim(line.substr(6));
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  std::string_view word = line.substr(0, end);
  const auto number_char = [](char c) {
    return parser::text::is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
  };
  while (!word.empty() && !number_char(word.front())) word.remove_prefix(1);
  // "3/5" and "[03/05]" count phases as "3 of 5" does.
  word = word.substr(0, word.find('/'));
  while (!word.empty() && (!number_char(word.back()) || word.back() == '.' || word.back() == '-')) word.remove_suffix(1);
  if (word.empty() || !parser::text::is_ascii_digit(word.front())) return std::nullopt;
  StatedPhase p;
  if (auto slug = slug_phase_key(word); slug && word.find('-') != std::string_view::npos) {
    p.key = *slug;
    p.number = std::string(word.substr(0, word.find('-')));
  } else {
    p.number = std::string(word);
    p.key = parser::roadmap::phase_key(word);
  }
  if (const std::size_t open = line.find('('); open != std::string_view::npos) {
    if (const std::size_t close = line.find(')', open + 1); close != std::string_view::npos) {
      const std::string_view inside = text::trim(line.substr(open + 1, close - open - 1));
      if (!counts_or_states(inside)) p.name = std::string(inside);
    }
  }
  return p;
}

bool state_closes_milestone(const parser::state::StateFacts& s, const std::optional<std::string>& version,
                            const std::optional<std::string>& number) {
  for (const std::string& status : s.statuses) {
    if (says_milestone_complete(status, version, number)) return true;
  }
  if (s.milestone_line) {
    const outline::Outline o = outline::read_outline("Milestone: " + *s.milestone_line);
    if (!o.milestones.empty() && o.milestones.front().status == outline::Status::shipped) return true;
  }
  if (s.phase_line) {
    const std::vector<std::string> words = words_of(text::ascii_lower(*s.phase_line));
    if (!words.empty() && (is_done_word(words.front()) || words.front() == "finished")) return true;
    if (says_milestone_complete(*s.phase_line, version, number)) return true;
    if (!words.empty() && words.front() == "all" &&
        std::any_of(words.begin(), words.end(), [](const std::string& w) { return is_done_word(w); })) {
      return true;
    }
  }
  return s.focus_line && says_milestone_complete(*s.focus_line, version, number);
}

NextPhases next_phases_named(const parser::state::StateFacts& state) {
  NextPhases keys;
  std::vector<std::string> texts = state.statuses;
  if (state.focus_line) texts.push_back(*state.focus_line);
  if (state.next_command) texts.push_back(*state.next_command);
  for (const std::string& t : texts) {
    const std::vector<std::string> words = words_of(text::ascii_lower(t));
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      const bool cue = words[i] == "phase" || words[i].ends_with("-phase") || words[i].ends_with("_phase");
      // "… required before Phase 10 can start" holds the phase back rather than moving on.
      const bool held = i > 0 && (words[i - 1] == "before" || words[i - 1] == "until");
      if (!cue || !parser::text::is_ascii_digit(words[i + 1][0])) continue;
      (held ? keys.held : keys.next).push_back(parser::roadmap::phase_key(words[i + 1]));
    }
  }
  return keys;
}

std::optional<StatedPhase> state_phase(const parser::state::StateFacts& state) {
  if (state.phase_line) return stated_phase(*state.phase_line);
  if (state.focus_line) {
    const std::string_view focus = *state.focus_line;
    if (focus.substr(0, 6) == "Phase ") return stated_phase(focus.substr(6));
  }
  return std::nullopt;
}

std::optional<bool> counts_say_complete(const parser::state::StateCounts& c) {
  if (c.total_phases && *c.total_phases > 0 && c.completed_phases) return *c.completed_phases >= *c.total_phases;
  return std::nullopt;
}

}  // namespace kelpa::scan::standing
