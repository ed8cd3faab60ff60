#include "scan/standing/leftovers.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace kelpa::scan::standing {

namespace outline = parser::outline;

bool older_than_shipped(const std::vector<Milestone>& items, std::string_view number) {
  for (const Milestone& m : items) {
    if (m.status != Status::shipped) continue;
    for (const outline::PhaseSpan& span : m.spans) {
      if (outline::compare_phase_numbers(number, span.last) < 0) return true;
    }
  }
  return false;
}

std::vector<std::size_t> leftovers_before_shipped(const std::vector<Milestone>& items,
                                                  const std::vector<Phase>& phases) {
  const auto before = [](const std::string& a, const std::string& b) {
    return outline::compare_phase_numbers(a, b) < 0;
  };
  // Shipped ranges by their last phase, each with the latest first phase of any range that
  // ends at or before it: a section reaching past a range's end drops what comes before that.
  std::vector<std::pair<std::string, std::string>> ranges;  // last, first
  for (const Milestone& m : items) {
    if (m.status != Status::shipped) continue;
    for (const outline::PhaseSpan& span : m.spans) ranges.emplace_back(span.last, span.first);
  }
  if (ranges.empty()) return {};
  std::sort(ranges.begin(), ranges.end(), [&](const auto& x, const auto& y) { return before(x.first, y.first); });
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (before(ranges[i].second, ranges[i - 1].second)) ranges[i].second = ranges[i - 1].second;
  }
  // Each open milestone's highest phase, then the threshold below which its phases are leftovers.
  std::vector<std::optional<std::string>> highest(items.size());
  for (const Phase& p : phases) {
    if (!p.milestone || p.backlog || items[*p.milestone].status == Status::shipped) continue;
    std::optional<std::string>& h = highest[*p.milestone];
    if (!h || before(*h, p.number)) h = p.number;
  }
  std::vector<std::optional<std::string>> threshold(items.size());
  for (std::size_t m = 0; m < items.size(); ++m) {
    if (!highest[m]) continue;
    // The last range that ends before the milestone's highest phase.
    const auto it = std::lower_bound(ranges.begin(), ranges.end(), *highest[m],
                                     [&](const auto& r, const std::string& n) { return before(r.first, n); });
    if (it != ranges.begin()) threshold[m] = std::prev(it)->second;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const Phase& p = phases[i];
    if (!p.milestone || p.backlog || !threshold[*p.milestone]) continue;
    if (before(p.number, *threshold[*p.milestone])) out.push_back(i);
  }
  return out;
}

}  // namespace kelpa::scan::standing
