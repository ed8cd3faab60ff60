/*
 * Builds an Outline in one pass over the lines of a planning file. Every line outside a code fence
 * is tried as a blank, table row, heading, details or summary tag, bullet and then plain text, so
 * the order of the tests decides what an ambiguous line means. Headings and summaries set the
 * state that later lines read: the open milestone section, the phase whose details follow, a
 * milestone list, a backlog. Mentions are only ever appended, and that state refers to them by
 * index, so later lines can still fill in status, spans and plan counts.
 */
#include "parser/outline.h"

#include "parser/detail/outline_lines.h"
#include "parser/detail/outline_numbers.h"
#include "parser/detail/outline_tables.h"
#include "parser/detail/outline_text.h"
#include "parser/roadmap.h"
#include "parser/text.h"

namespace kelpa::parser::outline {

using namespace detail;

Outline read_outline(std::string_view text) {
  Outline out;
  if (starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);  // an editor's byte-order mark

  // The milestone is an index, not a pointer, because a push_back may move the vector's elements.
  struct Section {
    std::size_t milestone = 0;
    bool folded = false;  // a <details> block, closed by </details>
    int level = 0;        // a heading's level
    int details = 0;      // how many <details> blocks were open where it began
  };
  std::optional<Section> section;
  int details = 0;               // <details> blocks open
  // Holds the level of the heading that opened the list, 0 when outside one; backlog_level works
  // the same way.
  int milestone_list_level = 0;  // inside a "Milestones" heading's list
  Status list_status = Status::unknown;  // what the list's heading says of its entries ("Completed Milestones")
  int backlog_level = 0;
  // The phase whose details follow, NO_PHASE when none. (A plain index: GCC 12 warns on an
  // optional one here.)
  constexpr std::size_t NO_PHASE = static_cast<std::size_t>(-1);
  std::size_t phase_heading = NO_PHASE;
  int phase_heading_level = 0;
  std::optional<Table> table;
  bool in_fence = false;

  // Stamps the phase with the section and backlog in force at this moment, so both must be up to
  // date before the call.
  const auto add_phase = [&](PhaseMention m) {
    if (section) m.milestone = section->milestone;
    m.backlog = backlog_level > 0;
    out.phases.push_back(std::move(m));
  };

  const std::vector<std::string_view> lines = text::lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::size_t line_no = n + 1;
    std::string_view t = text::trim(lines[n]);
    if (starts_with(t, "```") || starts_with(t, "~~~")) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;
    while (starts_with(t, ">")) t = text::trim(t.substr(1));
    if (t.empty()) {
      table.reset();
      continue;
    }

    if (starts_with(t, "|")) {
      const std::vector<std::string> cells = split_cells(t);
      if (!table) {
        // The first row after a break is taken as the header; the blank line or other text that
        // resets the table makes the next row a header again.
        table = table_from_header(cells);
      } else if (!is_delimiter_row(cells) && table->phase_table) {
        if (auto row = table_row(*table, cells, line_no)) add_phase(std::move(*row));
      }
      continue;
    }
    table.reset();

    if (auto h = heading_of(t)) {
      // What a heading opened ends at the next heading of its level or a higher one.
      if (backlog_level && h->level <= backlog_level) backlog_level = 0;
      if (milestone_list_level && h->level <= milestone_list_level) milestone_list_level = 0;
      if (phase_heading != NO_PHASE && h->level <= phase_heading_level) phase_heading = NO_PHASE;
      Status mark = Status::unknown;
      const std::string_view bare = skip_marks(h->text, &mark);
      // Tested before the milestone and section checks, so a phase heading leaves the open section
      // as it is, whatever its own level.
      if (auto phase = phase_from_line_text(h->text)) {
        PhaseMention m;
        m.kind = PhaseMention::Kind::heading;
        m.line = line_no;
        m.done = mark == Status::shipped || tail_says_done(h->text, phase->name);
        m.number = std::move(phase->number);
        m.name = std::move(phase->name);
        add_phase(std::move(m));
        // Must follow add_phase: the status, plan and completion lines below are written into this
        // last element.
        phase_heading = out.phases.size() - 1;
        phase_heading_level = h->level;
        continue;
      }
      phase_heading = NO_PHASE;
      if (names_a_milestone(bare)) {
        MilestoneMention m = milestone_from_text(bare, MilestoneMention::Kind::heading, line_no, mark);
        // "### v1.2 Responsive UI" then "#### v1.2 Phase Summary": one milestone.
        const bool same = section && !section->folded && section->level < h->level && m.version &&
                          out.milestones[section->milestone].version &&
                          version_key(*m.version) == version_key(*out.milestones[section->milestone].version);
        // A deeper heading with the same version key, where v1.2 equals v1.2.0, adds no mention,
        // and the outer section keeps collecting phases.
        if (!same) {
          out.milestones.push_back(std::move(m));
          section = Section{out.milestones.size() - 1, false, h->level, details};
        }
        continue;
      }
      // A folded section is not closed by an ordinary heading; it lasts until a closing details
      // tag or the next milestone that opens a section.
      if (section && !section->folded && h->level <= section->level) section.reset();
      const std::string low = lower_ascii(bare);
      if (low.find("backlog") != std::string::npos) backlog_level = h->level;
      // "Milestones", "Milestone History", and a heading that says how far its milestones got
      // ("Completed Milestones", "Current Milestone", "Upcoming").
      const Status heading_status = mark != Status::unknown ? mark : status_of_words(bare);
      const bool about_milestones = low.find("milestone") != std::string::npos;
      // The singular word counts only in a short heading that also states a status, so a long
      // sentence mentioning a milestone opens no list.
      if (low.find("milestones") != std::string::npos || low == "milestone list" || low == "milestone history" ||
          (about_milestones && heading_status != Status::unknown && low.size() <= 32)) {
        milestone_list_level = h->level;
        list_status = heading_status;
      }
      continue;
    }

    // Counted before the summary is read, so a block and summary on one line record the depth
    // inside the block.
    if (starts_with(t, "<details")) ++details;
    if (t.find("<summary>") != std::string_view::npos) {
      Status mark = Status::unknown;
      const std::string cleaned = plain_inline(t);
      const std::string_view bare = skip_marks(cleaned, &mark);
      MilestoneMention m = milestone_from_text(bare, MilestoneMention::Kind::summary, line_no, mark);
      // A summary with no version, milestone name or phase range opens no section.
      if (m.version || names_a_milestone(bare) || !m.spans.empty()) {
        out.milestones.push_back(std::move(m));
        section = Section{out.milestones.size() - 1, true, 0, details};
      }
      continue;
    }
    if (starts_with(t, "</details>")) {
      // The block ends what began inside it: its summary's milestone, and a heading's.
      if (details > 0) --details;
      // A heading's section ends only if it began inside the closed block. Begun at depth 1, it
      // ends when the depth falls to 0 (1 > 0); begun at depth 0, it outlives a block opened later
      // (0 > 0 is false).
      if (section && (section->folded || section->details > details)) section.reset();
      phase_heading = NO_PHASE;
      continue;
    }
    if (starts_with(t, "<details")) continue;

    // A bullet is tried as a phase first, then as a detail of the open phase heading, then as the
    // section's phase range, and last as a listed milestone.
    if (auto b = bullet_of(t)) {
      const std::string cleaned = plain_inline(b->content);
      Status mark = Status::unknown;
      const std::string_view bare = skip_marks(cleaned, &mark);
      if (auto phase = phase_from_line_text(cleaned)) {
        PhaseMention m;
        m.kind = b->box ? PhaseMention::Kind::checkbox : PhaseMention::Kind::bullet;
        m.line = line_no;
        // A check box outranks the wording: an unticked box stays not done even when the text ends
        // in "(complete)".
        m.done = b->box ? *b->box : mark == Status::shipped || tail_says_done(cleaned, phase->name);
        m.number = std::move(phase->number);
        m.name = std::move(phase->name);
        m.plans = roadmap::parse_plan_count(cleaned);
        if (m.plans && !m.plans->completed) m.plans.reset();  // "(3 plans)" says nothing done
        add_phase(std::move(m));
        continue;
      }
      if (phase_heading != NO_PHASE) {
        // Bullets under a phase heading stop here even when they are no plan, so none is mistaken
        // for a milestone. One ticked and one unticked plan give 1 of 2.
        if (b->box && names_a_plan(bare)) {
          PhaseMention& p = out.phases[phase_heading];
          ++p.plan_bullets;
          if (*b->box) ++p.ticked_plan_bullets;
        }
        continue;
      }
      if (bare.empty()) continue;
      // "- **Phases:** 1-4 (12 plans)" under a milestone's heading.
      if (section && !section->folded && out.milestones[section->milestone].spans.empty() &&
          starts_with_ignoring_case(bare, "phases")) {
        out.milestones[section->milestone].spans = spans_of(bare);
        continue;
      }
      // A ticked box means shipped unless a mark says otherwise; an unticked one proves nothing
      // and leaves the status to the text.
      if (b->box && mark == Status::unknown) mark = *b->box ? Status::shipped : Status::unknown;
      MilestoneMention m = milestone_from_text(bare, MilestoneMention::Kind::listed, line_no, mark);
      // The list heading's status is only a fallback, used when neither the entry's mark, box nor
      // words gave one.
      if (m.status == Status::unknown && milestone_list_level && !section) m.status = list_status;
      // Under a "Milestones" heading an entry may go without a version, but then it says
      // which phases it covers or how far it got.
      const bool listed =
          names_a_milestone(bare) || (milestone_list_level > 0 && !section && !starts_with_ignoring_case(bare, "phase") &&
                                      (!m.spans.empty() || m.status != Status::unknown));
      if (listed) out.milestones.push_back(std::move(m));
      continue;
    }

    const std::string cleaned = plain_inline(t);
    // A label line records a mention but opens no section, so phases after it still belong to the
    // section already open.
    if (auto rest = label_value(cleaned, "Milestone")) {
      Status mark = Status::unknown;
      const std::string_view bare = skip_marks(*rest, &mark);
      out.milestones.push_back(milestone_from_text(bare, MilestoneMention::Kind::label, line_no, mark));
      continue;
    }
    // The reference stays valid because nothing is appended to phases while it is in use. These
    // lines can set done or blocked but never clear them.
    if (phase_heading != NO_PHASE) {
      PhaseMention& p = out.phases[phase_heading];
      if (auto status = label_value(cleaned, "Status")) {
        Status mark = Status::unknown;
        const std::string_view bare = skip_marks(*status, &mark);
        if (mark == Status::shipped || cell_says_done(bare, true)) p.done = true;
        if (cell_says_blocked(bare)) p.blocked = true;
      } else if (auto completed = label_value(cleaned, "Completed")) {
        // A digit is required as evidence of a date: "Completed: 2026-03-02" marks the phase done,
        // "Completed: no" does not.
        for (const char c : *completed) {
          if (text::is_ascii_digit(c)) {
            p.done = true;
            break;
          }
        }
      } else if (auto plans = label_value(cleaned, "Plans")) {
        if (auto count = roadmap::parse_plan_count(cleaned); count && count->completed) p.plans = count;
      }
      // Keeps a phase's own status line from being read as the status of its milestone.
      continue;
    }
    if (section && !section->folded && out.milestones[section->milestone].spans.empty() &&
        starts_with_ignoring_case(cleaned, "phases")) {
      // Only fills a gap: a range already taken from the heading or an earlier line is kept.
      out.milestones[section->milestone].spans = spans_of(cleaned);
    }
    if (section) {
      MilestoneMention& m = out.milestones[section->milestone];
      // The first status line that yields a known status wins, and it never overrides what the
      // heading or summary said.
      if (auto status = label_value(cleaned, "Status"); status && m.status == Status::unknown) {
        Status mark = Status::unknown;
        const std::string_view bare = skip_marks(*status, &mark);
        m.status = mark != Status::unknown ? mark : status_of_words(bare);
      }
    }
  }
  return out;
}

}  // namespace kelpa::parser::outline
