// One phase as the folder's files show it, gathered from every listing that names it (the
// roadmap's lines and tables, STATE.md's table, the plan folders), and what those facts say of
// whether it is done and how far it got. Pure: no file access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/outline.h"
#include "parser/plan.h"
#include "parser/records.h"
#include "parser/roadmap.h"

namespace kelpa::scan::standing {

// Phases that only a plan folder shows come after the roadmap's, in number order.
constexpr std::size_t FOLDER_ORDER = static_cast<std::size_t>(-1);

struct Phase {
  std::string number;
  std::string key;
  std::string name;
  std::optional<std::size_t> milestone;
  bool sectioned = false;  // its milestone comes from the section it is listed in
  bool done_mark = false;
  bool blocked = false;
  bool backlog = false;
  bool has_box = false;  // the roadmap lists it with a check box of its own
  // Placed in the current milestone only because nothing else said where it belongs.
  bool placed_by_default = false;
  std::optional<std::string> table_version;  // a progress table's milestone column
  std::optional<parser::roadmap::PlanCount> stated_plans;
  std::uint64_t ticked_plan_bullets = 0;  // the roadmap's plan bullets under it
  std::uint64_t plan_bullets = 0;
  std::size_t order = 0;
  std::vector<std::size_t> plans;  // indexes into the plan list
};

// "999" and "999.1": the planning tool's backlog, not phase 9990 or 99912.
[[nodiscard]] bool is_backlog_key(std::string_view key);

// How many words tell two names apart alike: "Dev Workflow & TypeScript Foundation" and the
// folder "01-dev-workflow-and-typescript-foundation" share four. Numbers, "phase" and the
// small joining words do not count.
[[nodiscard]] std::size_t shared_words(std::string_view a, std::string_view b);

// Whether a phase is done: marked so, in a shipped milestone, every plan of it with a summary,
// or (with no plan files) every plan the roadmap lists under it ticked where no box of the
// phase's own says otherwise.
[[nodiscard]] bool phase_done(const Phase& p, bool milestone_shipped, const std::vector<parser::PlanDocument>& plans);

// A phase's share done, 0 to 1: 1 when done, else its plans with a summary, else the plans the
// roadmap counts done, else its ticked plan bullets.
[[nodiscard]] double phase_fraction(const Phase& p, bool milestone_shipped,
                                    const std::vector<parser::PlanDocument>& plans);

// What another listing of the same phase adds: a done or blocked mark, a check box, the most
// plan bullets any listing gives, the first plan count, milestone column and name.
void merge_mention(Phase& p, const parser::outline::PhaseMention& m);

// The phase as a project's page shows it when it is not the one in hand: "done" or "ahead",
// its plans with a summary of all its plans (else the roadmap's count), and the latest
// summary's time when every plan has one.
[[nodiscard]] parser::PhaseStanding shown_phase(const Phase& p, bool done,
                                                const std::vector<parser::PlanDocument>& plans);

}  // namespace kelpa::scan::standing
