// Assembling a project snapshot from the planning files already read and parsed: the values
// that no single file decides (progress, current milestone, current phase, next command).
// Pure: no file access.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "parser/plan.h"
#include "parser/records.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "scan/discovery.h"
#include "scan/identity.h"

namespace kelpa::scan {

// One read planning folder: the snapshot and every problem met, in the order met (the
// snapshot's parseIssues holds the same list).
struct ProjectScan {
  parser::ProjectSnapshot snapshot;
  std::vector<parser::ParseIssue> issues;
};

// What the reads of one planning folder gave; a file that could not be read or parsed is
// absent here and has its issue in `issues`.
struct PlanningFiles {
  std::optional<parser::roadmap::RoadmapDocument> roadmap;
  std::vector<parser::MilestoneIdentity> milestones;  // MILESTONES.md, empty when missing
  std::optional<parser::state::StateDocument> state;
  std::optional<std::string> state_excerpt;
  std::optional<parser::ProjectConfig> config;
  std::vector<parser::PlanDocument> plans;  // in walk order, completion already set
  std::vector<parser::ParseIssue> issues;   // in the order met
};

// The snapshot of the candidate from its read files.
ProjectScan assemble_snapshot(const scan::PlanningProjectCandidate& candidate, const ProjectIdentity& identity,
                              PlanningFiles files);

}  // namespace kelpa::scan
