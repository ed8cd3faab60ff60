/*
 * Picks the current phase as an index into the given list, with the reason in words. A stated
 * phase comes first; when it is done, the search moves forward from it, and the general rules run
 * from the start of the list only when no stated phase matches. A result without an index means
 * nothing was chosen.
 */
#include "scan/standing/phase_choice.h"

#include <algorithm>

#include "parser/outline.h"

namespace kelpa::scan::standing {

// A stated phase also covers its lettered parts: key "12" names "12" and "12a", but not "121" or
// "12ab".
bool names_phase(const StatedPhase& stated, std::string_view key) {
  if (key == stated.key) return true;
  return key.size() == stated.key.size() + 1 && key.compare(0, stated.key.size(), stated.key) == 0 &&
         key.back() >= 'a' && key.back() <= 'z';
}

PhaseChoice moved_on_from(const std::vector<PhaseView>& list, std::size_t at, const NextPhases& named) {
  std::size_t end = list.size();
  // The first held phase after `at` is a barrier: neither search below reaches it or goes past it.
  for (std::size_t m = at + 1; m < list.size(); ++m) {
    if (std::find(named.held.begin(), named.held.end(), list[m].key) != named.held.end()) end = std::min(end, m);
  }
  // Later by number: phases that only a folder shows are listed after the roadmap's.
  const auto later = [&](std::size_t m) {
    return parser::outline::compare_phase_numbers(list[m].number, list[at].number) > 0;
  };
  std::optional<std::size_t> worked;
  for (std::size_t m = at + 1; m < end; ++m) {
    if (later(m) && !list[m].blocked && list[m].worked) worked = m;
  }
  if (worked) return {worked, "phase: STATE.md's is done; the latest later phase with work on disk"};
  // The order of `named.next` decides here, not the order of the list.
  for (const std::string& key : named.next) {
    for (std::size_t m = at + 1; m < end; ++m) {
      if (list[m].key == key && later(m) && !list[m].blocked)
        return {m, "phase: STATE.md's is done and it names the next"};
    }
  }
  return {};
}

PhaseChoice choose_phase(const std::vector<PhaseView>& list, const std::optional<StatedPhase>& stated,
                         bool stated_listed, const NextPhases& named) {
  if (stated && !stated_listed) return {};  // a phase no file lists yet
  if (stated) {
    std::optional<std::size_t> last;
    for (std::size_t n = 0; n < list.size(); ++n) {
      if (!names_phase(*stated, list[n].key)) continue;
      if (!list[n].done) return {n, "phase: the one STATE.md names, not done"};
      // Ends on the last done match, so that moving on starts after all the lettered parts.
      last = n;
    }
    if (last) {
      if (PhaseChoice next = moved_on_from(list, *last, named); next.at) return next;
      return {last, "phase: the one STATE.md names, done, and nothing says where to go next"};
    }
  }
  for (std::size_t n = 0; n < list.size(); ++n) {
    if (!list[n].done && !list[n].blocked) return {n, "phase: the first not done that waits on nothing"};
  }
  for (std::size_t n = 0; n < list.size(); ++n) {
    if (!list[n].done) return {n, "phase: the first not done"};
  }
  if (!list.empty()) return {list.size() - 1, "phase: every phase done, the milestone open: its last"};
  return {};
}

}  // namespace kelpa::scan::standing
