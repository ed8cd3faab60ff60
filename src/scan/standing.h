// Where a project stands, read from the whole planning folder at once: its milestones with
// their phases and status, the milestone and phase being worked on, the progress figure and
// the next command. No single file is trusted over the folder: STATE.md names the milestone
// and phase, the roadmap, MILESTONES.md and the plan summaries say what is done, and STATE.md's
// own figures stand in only where the files give nothing else. Pure: no file access.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/outline.h"
#include "parser/plan.h"
#include "parser/records.h"
#include "parser/state_facts.h"
#include "scan/standing/plan_folders.h"  // slug_phase_key, name_from_slug

namespace kelpa::scan {

struct StandingFiles {
  std::optional<parser::outline::Outline> roadmap;     // ROADMAP.md, when it was read
  std::optional<parser::outline::Outline> milestones;  // MILESTONES.md: shipped milestones
  std::optional<parser::state::StateFacts> state;
  // Phase folders that a milestone's archive (milestones/<version>-phases/) holds too, with
  // that version: a leftover copy belongs to the archived milestone, not the current one.
  std::map<std::string, std::string> archived_folders;
  // The text of the phases folder's path, under which each plan's phase folder is found.
  std::string phases_root;
  // The plans' own check-lists and tasks as a percentage, for a folder whose roadmap has no
  // phase check boxes and whose plans name no phase: what stands in for phases there.
  std::optional<std::uint8_t> derived_percent;
};

struct Standing {
  std::vector<parser::MilestoneStanding> milestones;  // for the project page
  std::optional<parser::MilestoneIdentity> current_milestone;
  std::optional<parser::PhaseIdentity> current_phase;
  std::uint64_t progress_basis_points = 0;  // 0 to 10000
  std::uint8_t progress_pct = 0;            // the same figure in whole per cent, rounded
  bool complete = false;
  std::string next_command;
  // The phase each plan of the list belongs to, by its index in the list; absent for a plan
  // whose phase could not be told.
  std::vector<std::optional<parser::PhaseIdentity>> plan_phases;
  // Which convention decided each figure, in words, for a developer's tool; never stored.
  std::vector<std::string> grounds;
};

[[nodiscard]] Standing assess_standing(const StandingFiles& files, const std::vector<parser::PlanDocument>& plans);

}  // namespace kelpa::scan
