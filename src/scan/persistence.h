// Turns one read planning folder (a ProjectScan) into the rows of the project cache: the
// project row, its phase plans, each plan's items and completion, and one scan-log row per
// parse problem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "parser/records.h"
#include "scan/snapshot.h"
#include "scan/discovery.h"
#include "store/pool.h"
#include "store/project_repo.h"

namespace kelpa::scan::persistence {

// Stores the scan: the project row with its phase plans (one transaction), each plan's items
// and completion (one transaction each; a failure there becomes a "parseError" log row), then
// one log row per issue. Borrows one pooled connection. Any thread but a blocking-pool one.
[[nodiscard]] Result<void> persist_project_scan(store::Pool& pool, scan::ProjectScan scan,
                                                const scan::PlanningProjectCandidate& candidate,
                                                const scan::ProjectIdentity& identity);

// The project that keeps the place of a candidate whose root folder no longer resolves to a
// folder (moved or deleted, or a link that now points nowhere): the row holding that root
// path. A store under another id leaves that row as it is: the walked path hashes to a new id,
// and storing it would replace the project's row. Nothing when the root resolves or no row
// holds it.
[[nodiscard]] Result<std::optional<store::project_repo::StoredProjectSnapshot>> vanished_root_holder(
    store::Connection& conn, const scan::PlanningProjectCandidate& candidate);

// What storing a scan needs that neither the clock nor the database decides: the snapshot
// written as JSON and its plans read back from that text. The scan loop makes it ahead of the
// store, on the thread that read the project.
struct PreparedScan {
  store::project_repo::StoredProjectSnapshot row;  // `last_scanned_at` is set by the store
  std::vector<parser::PhasePlan> plans;            // read back from `row.parsed_blob`
  std::vector<parser::ParseIssue> issues;
  std::string errors_json;
  // The planning folder's signature taken before it was read, kept beside the stored
  // project so that a later scan can tell the folder unchanged; without one, the stored one goes.
  std::optional<std::string> signature;
};
// Fails as persist_project_scan does before it writes anything (Store).
[[nodiscard]] Result<PreparedScan> prepare_project_scan(scan::ProjectScan scan);
// persist_project_scan from its prepared part on.
[[nodiscard]] Result<void> persist_prepared_scan(store::Pool& pool, PreparedScan prepared,
                                                 const scan::PlanningProjectCandidate& candidate,
                                                 const scan::ProjectIdentity& identity);

// The store of a project whose planning folder has the signature stored for it: the times a
// store of the same snapshot would write. Borrows one pooled connection per call; `projects`
// are written in one transaction. Any thread but a blocking-pool one.
struct UnchangedProject {
  std::string id;
  std::vector<std::string> stamped_plans;
};
[[nodiscard]] Result<void> touch_unchanged_projects(store::Pool& pool, const std::vector<UnchangedProject>& projects);

[[nodiscard]] Result<store::project_repo::StoredProjectSnapshot> stored_snapshot(
    parser::ProjectSnapshot snapshot, const std::optional<parser::ParseIssue>& first_issue,
    std::int64_t now);

// From the stored snapshot text, so the rows always agree with what `parsed_blob` holds.
[[nodiscard]] Result<std::vector<store::project_repo::StoredPhasePlan>> stored_phase_plans(
    std::string_view project_id, std::string_view parsed_blob, std::int64_t now_ms);

using PlanItems = std::pair<std::string, std::vector<store::project_repo::StoredPlanItem>>;
[[nodiscard]] Result<std::vector<PlanItems>> stored_plan_items(std::string_view project_id,
                                                               std::string_view parsed_blob);

// The path of a plan without one of its own: "phase-{number}/plan-{plan or unknown}-{i + 1}".
std::string synthetic_plan_path(const parser::PhasePlan& plan, std::size_t index);

}  // namespace kelpa::scan::persistence
