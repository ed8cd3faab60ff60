/*
 * Folds what several listings say of one phase into a single record, then judges from it whether
 * the phase is done, how far it got and what a page shows. Mentions have to be merged before the
 * judging functions run, since those read only the gathered fields. Plan files outrank the
 * roadmap's plan counts, and a phase's plan indexes must fit the plan list passed in, as no bounds
 * are checked.
 */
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
    // The size test also drops the empty words that doubled spaces would give, so it must come
    // before w[0] is read.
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
  // Having no plan files is settled first because all_of is true for an empty range, which would
  // make such a phase done. Three of three bullets ticked is enough only when the phase has no box
  // of its own.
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

void merge_mention(Phase& p, const parser::outline::PhaseMention& m) {
  p.done_mark = p.done_mark || m.done;
  p.has_box = p.has_box || m.kind == parser::outline::PhaseMention::Kind::checkbox;
  // Both counts are taken from the same listing so that they stay a pair: 2 of 3 followed by 1 of
  // 5 gives 1 of 5, not 2 of 5. On a tie the earlier listing stays.
  if (m.plan_bullets > p.plan_bullets) {
    p.plan_bullets = m.plan_bullets;
    p.ticked_plan_bullets = m.ticked_plan_bullets;
  }
  p.blocked = p.blocked || m.blocked;
  p.backlog = p.backlog || m.backlog;
  if (!p.stated_plans && m.plans && m.plans->total > 0) p.stated_plans = m.plans;
  if (!p.table_version && m.version) p.table_version = m.version;
  if (p.name.empty()) p.name = m.name;
}

parser::PhaseStanding shown_phase(const Phase& p, bool done, const std::vector<parser::PlanDocument>& plans) {
  parser::PhaseStanding s;
  s.number = p.number;
  s.name = p.name;
  s.state = done ? "done" : "ahead";
  s.total_plan_count = p.plans.size();
  std::optional<std::int64_t> latest;
  // One plan without a summary or without a time clears this for good, and the phase then gets no
  // completion time, even if other plans have one.
  bool all_times = !p.plans.empty();
  for (const std::size_t n : p.plans) {
    const parser::PlanDocument& plan = plans[n];
    if (plan.completed) ++s.completed_plan_count;
    if (plan.plan_path) s.plan_paths.push_back(*plan.plan_path);
    if (plan.completed && plan.completed_at)
      latest = std::max(latest.value_or(*plan.completed_at), *plan.completed_at);
    else
      all_times = false;
  }
  if (all_times) s.completed_at = latest;
  if (p.plans.empty() && p.stated_plans) {
    // A count with no completed figure shows as 0 done, and one above the total is cut to the
    // total.
    s.total_plan_count = p.stated_plans->total;
    s.completed_plan_count = std::min(p.stated_plans->completed.value_or(0), p.stated_plans->total);
  }
  return s;
}

}  // namespace kelpa::scan::standing
