#include "scan/persistence.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "core/clock.h"
#include "core/text.h"
#include "scan/activity.h"

namespace kelpa::scan::persistence {

namespace repo = store::project_repo;

namespace {

constexpr const char* PARSE_ERROR_STATUS = "parseError";

Result<parser::ProjectSnapshot> read_blob(std::string_view parsed_blob) {
  auto snapshot = parser::ProjectSnapshot::deserialize(parsed_blob);
  if (!snapshot) return AppError::store(snapshot.error().message);
  return std::move(snapshot).value();
}

}  // namespace

Result<std::optional<repo::StoredProjectSnapshot>> vanished_root_holder(
    store::Connection& conn, const scan::PlanningProjectCandidate& candidate) {
  struct stat st {};
  if (::stat(candidate.root_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::optional<repo::StoredProjectSnapshot>();
  }
  return repo::load_project_by_root_path(conn, scan::stored_path_text(candidate.root_path));
}

std::string synthetic_plan_path(const parser::PhasePlan& plan, std::size_t index) {
  return "phase-" + plan.phase.number + "/plan-" + (plan.plan.empty() ? std::string("unknown") : plan.plan) +
         "-" + std::to_string(index + 1);
}

Result<repo::StoredProjectSnapshot> stored_snapshot(parser::ProjectSnapshot snapshot,
                                                    const std::optional<parser::ParseIssue>& first_issue,
                                                    std::int64_t now) {
  repo::StoredProjectSnapshot row;
  row.parsed_blob = snapshot.serialize();
  row.id = std::move(snapshot.project_id);
  row.name = std::move(snapshot.project_name);
  row.root_path = std::move(snapshot.root_path);
  row.planning_path = std::move(snapshot.planning_path);
  if (snapshot.current_milestone) {
    row.current_milestone_name = std::move(snapshot.current_milestone->name);
    row.current_milestone_index = static_cast<std::int64_t>(snapshot.current_milestone->index);
  }
  if (snapshot.current_phase) {
    row.current_phase_number = std::move(snapshot.current_phase->number);
    row.current_phase_name = std::move(snapshot.current_phase->name);
  }
  row.milestone_progress_pct = static_cast<double>(snapshot.milestone_progress_pct);
  row.next_command = std::move(snapshot.next_command);
  if (first_issue) row.parse_error = first_issue->message;
  row.last_scanned_at = now;
  return row;
}

namespace {

// Both take the plans of a snapshot read back from its stored text; the first leaves each
// plan's path and items for the second.
std::vector<repo::StoredPhasePlan> phase_plans_of(std::string_view project_id,
                                                  std::vector<parser::PhasePlan>& phase_plans,
                                                  std::int64_t now_ms) {
  std::vector<repo::StoredPhasePlan> out;
  out.reserve(phase_plans.size());
  for (std::size_t i = 0; i < phase_plans.size(); ++i) {
    parser::PhasePlan& plan = phase_plans[i];
    repo::StoredPhasePlan row;
    row.project_id = std::string(project_id);
    row.plan_path = plan.plan_path.empty() ? synthetic_plan_path(plan, i) : plan.plan_path;
    row.phase_number = std::move(plan.phase.number);
    row.phase_name = std::move(plan.phase.name);
    row.plan_number = std::move(plan.plan);
    if (plan.completed_at) row.completed_at = plan.completed_at;
    else if (plan.completed) row.completed_at = now_ms;
    row.checklist_json = parser::PlanChecklistItem::serialize(plan.checklist);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<PlanItems> plan_items_of(std::string_view project_id,
                                     std::vector<parser::PhasePlan>& phase_plans) {
  std::vector<PlanItems> out;
  for (parser::PhasePlan& plan : phase_plans) {
    if (plan.plan_path.empty()) continue;
    std::vector<repo::StoredPlanItem> items;
    items.reserve(plan.items.size());
    for (parser::plan::PlanItem& item : plan.items) {
      items.push_back(repo::StoredPlanItem{std::string(project_id), plan.plan_path,
                                           static_cast<std::int64_t>(item.ord), std::move(item.text),
                                           item.checked, static_cast<std::int64_t>(item.line_no)});
    }
    out.emplace_back(plan.plan_path, std::move(items));
  }
  return out;
}

}  // namespace

Result<std::vector<repo::StoredPhasePlan>> stored_phase_plans(std::string_view project_id,
                                                              std::string_view parsed_blob,
                                                              std::int64_t now_ms) {
  KELPA_ASSIGN_OR_RETURN(parser::ProjectSnapshot snapshot, read_blob(parsed_blob));
  return phase_plans_of(project_id, snapshot.phase_plans, now_ms);
}

Result<std::vector<PlanItems>> stored_plan_items(std::string_view project_id,
                                                 std::string_view parsed_blob) {
  KELPA_ASSIGN_OR_RETURN(parser::ProjectSnapshot snapshot, read_blob(parsed_blob));
  return plan_items_of(project_id, snapshot.phase_plans);
}

Result<PreparedScan> prepare_project_scan(scan::ProjectScan scan) {
  PreparedScan out;
  std::optional<parser::ParseIssue> first_issue;
  if (!scan.issues.empty()) first_issue = scan.issues.front();
  out.issues = std::move(scan.issues);
  out.errors_json = parser::ParseIssue::serialize(out.issues);
  KELPA_ASSIGN_OR_RETURN(out.row, stored_snapshot(std::move(scan.snapshot), first_issue, 0));
  // The rows are built from the stored text read back, so they always agree with what
  // `parsed_blob` holds; one read serves the phase plans and the items.
  KELPA_ASSIGN_OR_RETURN(parser::ProjectSnapshot stored, read_blob(out.row.parsed_blob));
  out.plans = std::move(stored.phase_plans);
  return out;
}

Result<void> persist_project_scan(store::Pool& pool, scan::ProjectScan scan,
                                  const scan::PlanningProjectCandidate& candidate,
                                  const scan::ProjectIdentity& identity) {
  KELPA_ASSIGN_OR_RETURN(PreparedScan prepared, prepare_project_scan(std::move(scan)));
  return persist_prepared_scan(pool, std::move(prepared), candidate, identity);
}

Result<void> persist_prepared_scan(store::Pool& pool, PreparedScan prepared,
                                   const scan::PlanningProjectCandidate& candidate,
                                   const scan::ProjectIdentity& identity) {
  const std::int64_t now = unix_timestamp();
  const std::int64_t now_ms = unix_timestamp_ms();
  repo::StoredProjectSnapshot row = std::move(prepared.row);
  row.last_scanned_at = now;
  // The planning files' newest change, raised below to the newest session's end.
  row.last_activity_at = scan::newest_planning_change(candidate.planning_path, now);
  std::vector<parser::ParseIssue> issues = std::move(prepared.issues);
  const std::string& errors_json = prepared.errors_json;
  std::vector<repo::StoredPhasePlan> plans = phase_plans_of(row.id, prepared.plans, now_ms);
  std::vector<PlanItems> item_pairs = plan_items_of(row.id, prepared.plans);
  // A plan without a completion time from its summary takes its completion from its items
  // once they are stored: every item ticked means the store time, any unticked one means none.
  // A summary's time stands whatever the items say: plan check-lists are acceptance criteria
  // that are rarely ticked, and a finished plan must not read as open. The upsert writes that
  // value straight away, so
  // no count and update follow each plan; `settled` keeps what the upsert would have written,
  // for a plan whose items then fail.
  std::vector<std::optional<std::optional<std::int64_t>>> settled(item_pairs.size());
  {
    std::unordered_map<std::string_view, std::size_t> plan_at;
    for (std::size_t i = 0; i < plans.size(); ++i) plan_at.emplace(plans[i].plan_path, i);
    for (std::size_t k = 0; k < item_pairs.size(); ++k) {
      const auto& items = item_pairs[k].second;
      auto at = plan_at.find(item_pairs[k].first);
      if (items.empty() || at == plan_at.end() || prepared.plans[at->second].completed_at) continue;
      bool all_ticked = std::all_of(items.begin(), items.end(), [](const auto& item) { return item.checked; });
      std::optional<std::int64_t>& completed_at = plans[at->second].completed_at;
      settled[k] = completed_at;
      completed_at = all_ticked ? std::optional<std::int64_t>(now_ms) : std::nullopt;
    }
  }
  // The plans whose completion is the store's own time: a store of the same folder later
  // writes that time again, and so must a scan that finds the folder unchanged.
  std::vector<std::string> stamped;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].completed_at && !prepared.plans[i].completed_at) stamped.push_back(plans[i].plan_path);
  }
  std::optional<std::string> signature = std::move(prepared.signature);
  if (!issues.empty()) signature.reset();
  std::string root_text = scan::stored_path_text(candidate.root_path);
  std::string planning_text = scan::stored_path_text(candidate.planning_path);
  const std::string& project_id = identity.id;

  return pool.with_connection([&](store::Connection& conn) -> Result<void> {
    // Statement journals and sorts stay in memory instead of temporary files; this holds no
    // durable data, so the WAL and synchronous settings keep their meaning.
    KELPA_TRY(conn.exec("PRAGMA temp_store = MEMORY"));
    repo::ProjectWriter writer(conn);
    KELPA_TRY(writer.begin_batch());
    // Inside the batch, so that the row looked at is the row the store would replace. A
    // vanished root held under another id keeps that row; under its own id the store goes on.
    auto holder = vanished_root_holder(conn, candidate);
    if (!holder || (*holder && (*holder)->id != project_id)) {
      writer.rollback_batch();
      return holder ? Result<void>() : Result<void>(std::move(holder).error());
    }
    auto upserted = writer.upsert_project_snapshot_keeping_plans(std::move(row), std::move(plans), item_pairs, now);
    if (!upserted) {
      writer.rollback_batch();  // the cache keeps the project as it was
      return std::move(upserted).error();
    }
    if (*upserted) item_pairs.clear();  // stored already, exactly as they would be written
    if (auto raised = repo::raise_last_activity(conn, project_id, now_ms); !raised) {
      writer.rollback_batch();
      return std::move(raised).error();
    }
    // Items that cannot be stored leave a log row; the folder is then read again next time.
    bool items_stored = true;
    auto log_row = [&](std::optional<std::string> file_path, std::optional<std::string> message) {
      return writer.append_scan_log(repo::StoredScanLogEntry{project_id, root_text, planning_text,
                                                            std::move(file_path), PARSE_ERROR_STATUS,
                                                            std::move(message), errors_json},
                                   now);
    };
    // What was written before a failing log row stays, as it would with a commit per step.
    auto keep_and_fail = [&](AppError error) -> Result<void> {
      (void)writer.commit_batch();
      return error;
    };
    for (std::size_t k = 0; k < item_pairs.size(); ++k) {
      PlanItems& pair = item_pairs[k];
      auto written = writer.write_fresh_plan_items(project_id, pair.first, std::move(pair.second));
      // Without items the plan keeps what the upsert wrote; with items it was written with the
      // completion they settle, and goes back to the upsert's value if they cannot be stored.
      if (!written && settled[k]) {
        if (auto back = writer.set_plan_completed_at(project_id, pair.first, *settled[k]); !back) {
          return keep_and_fail(std::move(back).error());
        }
      }
      if (!written) {
        items_stored = false;
        if (auto logged = log_row(pair.first, written.error().message()); !logged) {
          return keep_and_fail(std::move(logged).error());
        }
      }
    }
    for (parser::ParseIssue& issue : issues) {
      if (auto logged = log_row(std::move(issue.file_path), std::move(issue.message)); !logged) {
        return keep_and_fail(std::move(logged).error());
      }
    }
    std::optional<repo::StoredPlanningSignature> kept;
    if (signature && items_stored) kept = repo::StoredPlanningSignature{std::move(*signature), std::move(stamped)};
    if (auto r = writer.set_planning_signature(project_id, kept); !r) return keep_and_fail(std::move(r).error());
    return writer.commit_batch();
  });
}

Result<void> touch_unchanged_projects(store::Pool& pool, const std::vector<UnchangedProject>& projects) {
  if (projects.empty()) return {};
  const std::int64_t now = unix_timestamp();
  const std::int64_t now_ms = unix_timestamp_ms();
  return pool.with_connection([&](store::Connection& conn) -> Result<void> {
    repo::ProjectWriter writer(conn);
    KELPA_TRY(writer.begin_batch());
    for (const UnchangedProject& p : projects) {
      if (auto r = writer.touch_unchanged_project(p.id, p.stamped_plans, now, now_ms); !r) {
        writer.rollback_batch();
        return r;
      }
    }
    return writer.commit_batch();
  });
}

}  // namespace kelpa::scan::persistence
