#pragma once

// The progress figure of a project without phase plans: the roadmap's check boxes when it has
// any, else the tasks and check-list entries of its plan files.

#include <cstdint>
#include <vector>

#include "parser/plan.h"
#include "parser/roadmap.h"

namespace kelpa::parser {

// 0 to 100. Pure and thread-safe.
[[nodiscard]] std::uint8_t derive_progress(const roadmap::RoadmapDocument& roadmap,
                                           const std::vector<PlanDocument>& plans);

}  // namespace kelpa::parser
