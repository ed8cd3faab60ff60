#include "scan/standing/phases.h"

#include <algorithm>
#include <set>

#include "parser/milestone_match.h"

namespace kelpa::scan::standing {

namespace {

std::set<std::string> name_words(std::string_view name) {
  std::set<std::string> out;
  const std::string normalized = parser::milestone_match::normalize_milestone_name(name);
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t space = normalized.find(' ', start);
    if (space == std::string::npos) space = normalized.size();
    const std::string w = normalized.substr(start, space - start);
    const bool small = w.size() <= 1 || w == "and" || w == "the" || w == "of" || w == "phase";
    if (!small && !(w[0] >= '0' && w[0] <= '9')) out.insert(w);
    start = space + 1;
  }
  return out;
}

}  // namespace

bool is_backlog_key(std::string_view key) { return key == "999" || key.substr(0, 4) == "999."; }

std::size_t shared_words(std::string_view a, std::string_view b) {
  const std::set<std::string> x = name_words(a), y = name_words(b);
  std::size_t n = 0;
  for (const std::string& w : x) n += y.count(w);
  return n;
}

bool phase_done(const Phase& p, bool milestone_shipped, const std::vector<parser::PlanDocument>& plans) {
  if (p.done_mark || milestone_shipped) return true;
  if (p.plans.empty()) return !p.has_box && p.plan_bullets > 0 && p.ticked_plan_bullets == p.plan_bullets;
  return std::all_of(p.plans.begin(), p.plans.end(), [&](std::size_t i) { return plans[i].completed; });
}

double phase_fraction(const Phase& p, bool milestone_shipped, const std::vector<parser::PlanDocument>& plans) {
  if (phase_done(p, milestone_shipped, plans)) return 1.0;
  if (!p.plans.empty()) {
    std::size_t n = 0;
    for (const std::size_t i : p.plans) n += plans[i].completed ? 1u : 0u;
    return static_cast<double>(n) / static_cast<double>(p.plans.size());
  }
  if (p.stated_plans && p.stated_plans->completed && p.stated_plans->total > 0) {
    return std::min(1.0, static_cast<double>(*p.stated_plans->completed) / static_cast<double>(p.stated_plans->total));
  }
  if (p.plan_bullets > 0) return static_cast<double>(p.ticked_plan_bullets) / static_cast<double>(p.plan_bullets);
  return 0.0;
}

}  // namespace kelpa::scan::standing
