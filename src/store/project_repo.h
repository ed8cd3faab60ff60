// The project cache: the `projects`, `phase_plans`, `plan_items` and `scan_log` tables. Every
// function takes a borrowed connection and runs on the calling thread (callers are on the
// blocking pool, inside a pooled-connection job). Multi-statement writes are one transaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::store::project_repo {

// One `projects` row; fields in column order.
struct StoredProjectSnapshot {
  std::string id;
  std::string name;
  std::string root_path;
  std::string planning_path;
  std::optional<std::string> current_milestone_name;
  std::optional<std::int64_t> current_milestone_index;
  std::optional<std::string> current_phase_number;
  std::optional<std::string> current_phase_name;
  double milestone_progress_pct = 0;
  std::string next_command;
  std::string parsed_blob;
  std::optional<std::string> parse_error;
  std::optional<std::int64_t> last_activity_at;
  std::int64_t last_scanned_at = 0;
  // A record built for storing carries 0 here; the upsert uses its own store time.
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const StoredProjectSnapshot&) const = default;
};

// One `phase_plans` row without its `updated_at`.
struct StoredPhasePlan {
  std::string project_id;
  std::string phase_number;
  std::optional<std::string> phase_name;
  std::optional<std::string> plan_number;
  std::string plan_path;
  std::optional<std::int64_t> completed_at;  // milliseconds
  std::string checklist_json;

  bool operator==(const StoredPhasePlan&) const = default;
};

// One `plan_items` row.
struct StoredPlanItem {
  std::string project_id;
  std::string plan_path;
  std::int64_t ord = 0;
  std::string text;
  bool checked = false;
  std::int64_t line_no = 0;

  bool operator==(const StoredPlanItem&) const = default;
};

// One `scan_log` row without `id` and `created_at`.
struct StoredScanLogEntry {
  std::string project_id;
  std::string root_path;
  std::string planning_path;
  std::optional<std::string> file_path;
  std::string status;
  std::optional<std::string> message;
  std::string errors_json;
};

// What a scan keeps of a project's planning folder to tell whether it changed since it was read.
struct StoredPlanningSignature {
  std::string signature;  // bytes, compared whole
  // The plans whose completion the store took from its own time; their paths.
  std::vector<std::string> stamped_plans;

  bool operator==(const StoredPlanningSignature&) const = default;
};

// Every stored planning signature by project id.
[[nodiscard]] Result<std::unordered_map<std::string, StoredPlanningSignature>> load_planning_signatures(
    Connection& conn);

// The sixteen `projects` columns in column order, for queries that map rows with
// read_project_snapshot.
inline constexpr std::string_view PROJECT_COLUMNS =
    "id, name, root_path, planning_path, current_milestone_name, current_milestone_index, "
    "current_phase_number, current_phase_name, milestone_progress_pct, next_command, "
    "parsed_blob, parse_error, last_activity_at, last_scanned_at, created_at, updated_at";

// Writes the project row (inserting, or updating every column but `created_at` in place) and
// replaces the project's phase plans, which also drops its plan items. A row of another id
// that still holds the same root path is stale (the folder now hashes to this id) and is
// removed first, so the store goes through. `now` is seconds.
[[nodiscard]] Result<void> upsert_project_snapshot(Connection& conn, StoredProjectSnapshot project,
                                                   std::vector<StoredPhasePlan> plans,
                                                   std::int64_t now);

// Replaces the items of one phase plan.
[[nodiscard]] Result<void> replace_plan_items(Connection& conn, std::string_view project_id,
                                              std::string_view plan_path,
                                              std::vector<StoredPlanItem> items);

// When the plan has items: sets `completed_at` to `now_ms` if all are ticked, else null.
[[nodiscard]] Result<void> set_plan_completed_at_if_all_checked(Connection& conn,
                                                                std::string_view project_id,
                                                                std::string_view plan_path,
                                                                std::int64_t now_ms);

[[nodiscard]] Result<void> append_scan_log(Connection& conn, StoredScanLogEntry entry,
                                           std::int64_t created_at);

[[nodiscard]] Result<std::optional<StoredProjectSnapshot>> load_project_by_id(Connection& conn,
                                                                              std::string_view id);

// The row that holds this root path (unique), if any.
[[nodiscard]] Result<std::optional<StoredProjectSnapshot>> load_project_by_root_path(
    Connection& conn, std::string_view root_path);

// Newest activity (or, while that is unset, newest scan) first; ties by name, ASCII case
// ignored.
[[nodiscard]] Result<std::vector<StoredProjectSnapshot>> list_project_snapshots(Connection& conn);

// Every project as list_project_snapshots reads it, in its order, but with an empty
// `parsed_blob`: for the lists that show or match projects and never read the snapshot itself
// (the portfolio, the tray, the roots sessions are matched against). The snapshots are most of
// a project's row, and with ten thousand projects the sort and the copies of them all at once
// came to a hundred MB and more.
[[nodiscard]] Result<std::vector<StoredProjectSnapshot>> list_projects_without_snapshot(Connection& conn);

// Raises `last_activity_at` (seconds) to the latest activity of the project's sessions: the
// end of its newest one, or its start while it has no end, none counted past `now_ms`. A
// stored time after `now_ms` (a clock that ran ahead) is brought back to it first. The scan
// stores the planning files' newest change and then raises it this way; the index and the
// watcher raise what is stored. Without `project_id`, every project.
[[nodiscard]] Result<void> raise_last_activity(Connection& conn, const std::optional<std::string>& project_id,
                                               std::int64_t now_ms);

// The planning folder of every stored project, in list_project_snapshots' order: for those that
// need only the folders, without reading every snapshot whole.
[[nodiscard]] Result<std::vector<std::string>> list_project_planning_paths(Connection& conn);

// Maps a row whose columns 0..15 are PROJECT_COLUMNS; a value of the wrong type is a Store
// error naming the column.
[[nodiscard]] Result<StoredProjectSnapshot> read_project_snapshot(const Statement& row);

// The four project writes with their statements kept prepared on the connection, so that a
// scan parses each statement once per connection rather than once per project. Lives inside one job on one connection; not
// thread-safe. The free functions above behave exactly like a writer used once.
class ProjectWriter {
 public:
  explicit ProjectWriter(Connection& conn) : conn_(conn) {}
  // A batch still open here (its job threw) is rolled back, so that the connection goes back
  // to the pool outside any transaction.
  ~ProjectWriter();
  ProjectWriter(const ProjectWriter&) = delete;
  ProjectWriter& operator=(const ProjectWriter&) = delete;

  [[nodiscard]] Result<void> upsert_project_snapshot(StoredProjectSnapshot project,
                                                     std::vector<StoredPhasePlan> plans,
                                                     std::int64_t now);
  [[nodiscard]] Result<void> replace_plan_items(std::string_view project_id,
                                                std::string_view plan_path,
                                                std::vector<StoredPlanItem> items);
  [[nodiscard]] Result<void> set_plan_completed_at_if_all_checked(std::string_view project_id,
                                                                  std::string_view plan_path,
                                                                  std::int64_t now_ms);
  [[nodiscard]] Result<void> append_scan_log(StoredScanLogEntry entry, std::int64_t created_at);

  // upsert_project_snapshot, except that when the project's stored plans and items already
  // equal `plans` and `items` in everything but their times, the plans keep their rows and
  // only `completed_at` and `updated_at` are written, and the items are left as they are.
  // Returns whether that happened; when it did, the items are stored and must not be written.
  [[nodiscard]] Result<bool> upsert_project_snapshot_keeping_plans(
      StoredProjectSnapshot project, std::vector<StoredPhasePlan> plans,
      const std::vector<std::pair<std::string, std::vector<StoredPlanItem>>>& items,
      std::int64_t now);

  // Inside a batch, right after upsert_project_snapshot (which dropped the project's items):
  // replace_plan_items without a savepoint of its own. On failure the plan is left without
  // items, as a rolled-back replace would leave it, and the error is returned.
  [[nodiscard]] Result<void> write_fresh_plan_items(std::string_view project_id,
                                                    std::string_view plan_path,
                                                    std::vector<StoredPlanItem> items);
  // Sets one plan's `completed_at` (milliseconds or null).
  [[nodiscard]] Result<void> set_plan_completed_at(std::string_view project_id,
                                                   std::string_view plan_path,
                                                   std::optional<std::int64_t> completed_at);

  // Keeps the signature of the folder the project was just stored from, or drops the stored
  // one when there is none: a signature stands only beside the snapshot read with it.
  [[nodiscard]] Result<void> set_planning_signature(std::string_view project_id,
                                                    const std::optional<StoredPlanningSignature>& signature);
  // For a project whose planning folder did not change: writes the times a store of the same
  // snapshot would write that anything reads (the project's scan and update time and the
  // completion of the stamped plans; the plans' own update time stays, as they were not
  // written), in one transaction; inside a batch, a failure leaves the batch to be rolled
  // back. `now` is seconds.
  [[nodiscard]] Result<void> touch_unchanged_project(std::string_view project_id,
                                                     const std::vector<std::string>& stamped_plans,
                                                     std::int64_t now, std::int64_t now_ms);

  // Groups the writes that follow into one transaction, each multi-statement write becoming a
  // savepoint that is undone alone when it fails; commit_batch() makes them visible together.
  // Storing a project this way writes each database page once instead of once per plan.
  [[nodiscard]] Result<void> begin_batch();
  [[nodiscard]] Result<void> commit_batch();
  void rollback_batch();

 private:
  enum Slot {
    BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE, ROLLBACK_TO, DELETE_STALE_ROOT, UPSERT_PROJECT, DELETE_PLANS, DELETE_PROJECT_ITEMS, INSERT_PLAN,
    DELETE_ITEMS, INSERT_ITEM, COUNT_ITEMS, SET_COMPLETED_AT, INSERT_LOG, STORED_PLANS, STORED_ITEMS,
    TOUCH_PLAN, PUT_SIGNATURE, DROP_SIGNATURE, TOUCH_PROJECT, SLOT_COUNT
  };
  // The prepared statement of the slot, reset and with its bindings cleared.
  Result<Statement*> statement(Slot slot);
  Result<void> run(Slot slot);
  // Runs `body` between BEGIN DEFERRED and COMMIT; rolls back when it or the commit fails.
  template <class F>
  Result<void> in_transaction(F&& body);
  // The project row and the stale-root clean-up of an upsert, without its plans.
  Result<void> write_project_row(const StoredProjectSnapshot& project, std::int64_t now);
  // Deletes the project's plans and items and inserts `plans`.
  Result<void> replace_plans(std::string_view project_id, const std::vector<StoredPhasePlan>& plans,
                             std::int64_t now);
  Result<bool> stored_plans_equal(std::string_view project_id, const std::vector<StoredPhasePlan>& plans,
                                  const std::vector<std::pair<std::string, std::vector<StoredPlanItem>>>& items,
                                  std::vector<std::int64_t>& rowids);

  Connection& conn_;
  // Borrowed from the connection's statement cache, which outlives the writer.
  std::array<Statement*, SLOT_COUNT> statements_{};
  bool batch_ = false;
};

// Empties phase plans, scan log and projects in one transaction; sessions and activity rows
// stay, with their project reference set to null.
[[nodiscard]] Result<void> clear_project_cache(Connection& conn);

}  // namespace kelpa::store::project_repo
