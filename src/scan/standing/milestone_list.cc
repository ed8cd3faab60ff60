/*
 * Builds the page's milestone entries from indexes and figures worked out beforehand. The current
 * milestone takes its progress and closed state from the facts as given, while the others have
 * theirs worked out from their phases. Phase standings are copied before their state is changed,
 * so the facts stay as they were.
 */
#include "scan/standing/milestone_list.h"

#include <algorithm>

#include "scan/standing/progress.h"

namespace kelpa::scan::standing {

namespace {

std::uint64_t progress_of(const ListFacts& f, const std::vector<std::size_t>& list) {
  std::vector<double> fractions;
  fractions.reserve(list.size());
  for (const std::size_t i : list) fractions.push_back(f.phases[i].fraction);
  return average_progress(fractions);
}

parser::PhaseStanding shown(const ListFacts& f, std::size_t i, bool in_hand) {
  parser::PhaseStanding s = f.phases[i].standing;
  if (in_hand) s.state = "current";
  return s;
}

}  // namespace

std::vector<parser::MilestoneStanding> list_milestones(const ListFacts& f) {
  std::vector<parser::MilestoneStanding> out;
  const std::vector<Milestone>& items = f.items;
  // Milestones an archive adds come in version order with the rest.
  std::vector<std::size_t> order(items.size());
  // Indexes are sorted rather than the items, since `held` and `current_milestone` refer to
  // milestones by their original position.
  for (std::size_t m = 0; m < order.size(); ++m) order[m] = m;
  if (std::all_of(items.begin(), items.end(), [](const Milestone& m) { return m.version.has_value(); })) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return compare_versions(*items[a].version, *items[b].version) < 0;
    });
  }
  for (const std::size_t m : order) {
    const bool is_current = f.current_milestone && m == *f.current_milestone;
    const std::vector<std::size_t>& list = f.held[m];
    if (list.empty() && !is_current) continue;
    parser::MilestoneStanding ms;
    ms.name = display_name(items[m]);
    ms.current = is_current;
    const bool all_done =
        !list.empty() && std::all_of(list.begin(), list.end(), [&](std::size_t i) { return f.phases[i].done; });
    // For the current milestone only `closed` counts: with every phase done but `closed` false, it
    // is still "inProgress".
    const bool complete = is_current ? f.closed : items[m].status == Status::shipped || all_done;
    ms.status = complete ? "shipped" : is_current || items[m].status == Status::in_progress ? "inProgress" : "planned";
    // The cap keeps another milestone that is not complete at MOST_UNFINISHED or below, even where
    // its phases average higher.
    ms.progress_basis_points = is_current ? f.progress
                               : complete ? WHOLE
                                          : std::min(progress_of(f, list), MOST_UNFINISHED);
    for (const std::size_t i : list) ms.phases.push_back(shown(f, i, is_current && f.current_phase == i));
    // Comes after the phases are copied, so that it also replaces the "current" of the phase in
    // hand.
    if (is_current && f.closed) {
      for (parser::PhaseStanding& s : ms.phases) s.state = "done";
    }
    out.push_back(std::move(ms));
  }
  if (!f.current_milestone && !f.current_list.empty()) {
    // A folder that names no milestone: its phases are the one milestone it has.
    parser::MilestoneStanding ms;
    ms.current = true;
    ms.status = f.closed ? "shipped" : "inProgress";
    ms.progress_basis_points = f.progress;
    for (const std::size_t i : f.current_list) {
      parser::PhaseStanding s = shown(f, i, f.current_phase == i);
      if (f.closed) s.state = "done";
      ms.phases.push_back(std::move(s));
    }
    out.push_back(std::move(ms));
  }
  if (!f.unplaced.empty()) {
    parser::MilestoneStanding ms;
    ms.status = "planned";
    // This entry stays planned, so the cap applies even when every one of its phases is done.
    ms.progress_basis_points = std::min(progress_of(f, f.unplaced), MOST_UNFINISHED);
    for (const std::size_t i : f.unplaced) ms.phases.push_back(shown(f, i, false));
    out.push_back(std::move(ms));
  }
  return out;
}

}  // namespace kelpa::scan::standing
