/*
 * Computes one whole percentage, trusting the roadmap's figure when it has check boxes and
 * otherwise pooling all plans' entries equally.
 */
#include "parser/progress.h"

namespace kelpa::parser {

std::uint8_t derive_progress(const roadmap::RoadmapDocument& roadmap, const std::vector<PlanDocument>& plans) {
  if (roadmap.checkbox_total > 0) return roadmap.percent;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  for (const PlanDocument& plan : plans) {
    total += plan.tasks.size() + plan.checklist.size();
    for (const PlanTask& task : plan.tasks) done += task.has_done ? 1 : 0;
    for (const PlanChecklistItem& item : plan.checklist) done += item.completed ? 1 : 0;
  }
  // With no entries, the division below would be by zero.
  if (total == 0) return roadmap.percent;
  // Integer division rounds down: 2 of 3 gives 66.
  const std::uint64_t pct = done * 100 / total;
  return static_cast<std::uint8_t>(pct > 100 ? 100 : pct);
}

}  // namespace kelpa::parser
