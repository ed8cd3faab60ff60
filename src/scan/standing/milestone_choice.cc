/*
 * Settles which milestone is current and whether it is closed. STATE.md's facts become an ordered
 * list of texts, and the first that matches a catalogue entry gives an index; the statuses can
 * give one instead, and other functions move an index on past shipped or finished milestones. The
 * indexes are positions in the vector that was passed in, so they go stale if it is reordered.
 */
#include "scan/standing/milestone_choice.h"

#include <string_view>

#include "core/text.h"
#include "parser/milestone_match.h"
#include "scan/standing/state_words.h"

namespace kelpa::scan::standing {

namespace outline = parser::outline;

namespace {

outline::MilestoneMention mention_of(std::string_view ref) {
  outline::Outline o = outline::read_outline("Milestone: " + std::string(ref));
  if (!o.milestones.empty()) return o.milestones.front();
  return {};
}

}  // namespace

std::vector<std::string> state_milestone_references(const parser::state::StateFacts& s) {
  std::vector<std::string> refs;
  if (s.milestone_line) refs.push_back(*s.milestone_line);
  if (s.focus_line && outline::find_version(*s.focus_line)) {
    // "Phase 16 — Layout Components (v1.2 Responsive UI)": the milestone is the version on.
    std::string_view focus = *s.focus_line;
    // The offset is found in a lower-cased copy but cuts the original, so lowering must keep every
    // byte in place; if the version is not found there, the whole line is kept.
    const auto v = outline::find_version(focus);
    const std::size_t at = text::ascii_lower(focus).find(*v);
    refs.emplace_back(focus.substr(at == std::string::npos ? 0 : at));
  }
  if (s.fm_milestone && s.fm_milestone_name && outline::find_version(*s.fm_milestone) &&
      !outline::find_version(*s.fm_milestone_name)) {
    refs.push_back(*s.fm_milestone + " " + *s.fm_milestone_name);
  }
  if (s.fm_milestone_name) refs.push_back(*s.fm_milestone_name);
  if (s.fm_milestone) refs.push_back(*s.fm_milestone);
  std::erase_if(refs, names_no_milestone);
  return refs;
}

StateMilestone find_state_milestone(const Catalogue& catalogue, const std::vector<std::string>& references) {
  StateMilestone out;
  for (const std::string& ref : references) {
    const outline::MilestoneMention m = mention_of(ref);
    if (!m.version && m.name.empty()) continue;
    // With a version the name is left out of this lookup; a miss then falls to the name alone,
    // which counts only for an item that has no version.
    std::optional<std::size_t> at =
        catalogue.find(m.version, m.version ? std::string_view{} : std::string_view(m.name));
    if (!at && m.version && !m.name.empty()) {
      at = catalogue.find(std::nullopt, m.name);
      if (at && catalogue.items()[*at].version) at.reset();
    }
    if (at) {
      out.at = at;
      out.ground = "milestone: STATE.md names it (\"" + ref + "\")";
      return out;
    }
    if (!m.version) {
      for (std::size_t i = 0; i < catalogue.items().size(); ++i) {
        if (parser::milestone_match::milestone_names_match(catalogue.items()[i].name, m.name)) {
          out.at = i;
          out.ground = "milestone: STATE.md names it without its version (\"" + ref + "\")";
          return out;
        }
      }
    }
    // Kept from the first reference that matched nothing; a later one may still match, so `own`
    // and `at` can both be set.
    if (!out.own) out.own = m;
  }
  return out;
}

std::optional<std::size_t> later_begun_milestone(const std::vector<Milestone>& items, std::size_t stated) {
  if (items[stated].status != Status::shipped || !items[stated].version) return std::nullopt;
  std::optional<std::size_t> later;
  for (std::size_t i = stated + 1; i < items.size(); ++i) {
    const bool begun = items[i].status == Status::shipped || items[i].status == Status::in_progress;
    // Overwritten on each match, so the last by position wins: with v1.0 stated and shipped, v1.1
    // shipped and v1.2 in progress, the answer is v1.2.
    if (begun && items[i].version && compare_versions(*items[i].version, *items[stated].version) > 0) later = i;
  }
  return later;
}

std::optional<MilestoneByStatus> milestone_by_status(const std::vector<Milestone>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].status == Status::in_progress) return MilestoneByStatus{i, MilestoneByStatus::How::in_progress};
  }
  // An unknown status counts as open here, so getting past this loop means every item is shipped.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].status != Status::shipped) return MilestoneByStatus{i, MilestoneByStatus::How::first_open};
  }
  if (!items.empty()) return MilestoneByStatus{items.size() - 1, MilestoneByStatus::How::last_shipped};
  return std::nullopt;
}

std::size_t first_with_work_left(const std::vector<Milestone>& items, std::size_t chosen,
                                 const std::vector<bool>& finished) {
  std::size_t at = chosen;
  // Ends because `at` only rises: with three unshipped items, `finished` {true, true, false} and
  // `chosen` 0, it goes 0, 1, 2. `finished` needs an entry for each item.
  while (finished[at]) {
    std::optional<std::size_t> next;
    for (std::size_t i = at + 1; i < items.size() && !next; ++i) {
      if (items[i].status != Status::shipped) next = i;
    }
    if (!next) break;
    at = *next;
  }
  return at;
}

bool milestone_closed(bool shipped, bool state_says_complete, bool planned_not_begun,
                      std::optional<bool> counts_say_complete) {
  // Missing counts do not hold up closing; counts that show work left do, unless the milestone is
  // marked shipped.
  return shipped || (state_says_complete && !planned_not_begun && counts_say_complete.value_or(true));
}

}  // namespace kelpa::scan::standing
