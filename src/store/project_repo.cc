/*
 * Writes scanned projects with their plans, plan items, signatures and log entries to the cache,
 * and reads them back. The writer's methods fetch prepared statements by slot, bind them and run
 * them; those that need several statements to succeed together pass through in_transaction, which
 * opens a transaction or, inside a batch, a savepoint. A batch starts with begin_batch and lasts
 * until it is committed or rolled back, at the latest by the destructor. The free write functions
 * each use a short-lived writer, and the load and list functions prepare their own queries and
 * share read_project_snapshot.
 */
#include "store/project_repo.h"

#include <sqlite3.h>

#include <algorithm>

#include "core/text.h"
#include "store/columns.h"

namespace kelpa::store::project_repo {

namespace {

constexpr std::string_view DEFAULT_NEXT_COMMAND = "/kelpa-next";

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

// Stored snapshot texts are read back as UTF-8; anything else is a damaged row.
Result<std::string> text_at(const Statement& row, int col) {
  KELPA_ASSIGN_OR_RETURN(std::string text, text_column(row, col));
  if (!text::is_valid_utf8(text)) {
    return AppError::store("invalid UTF-8 text at index: " + std::to_string(col));
  }
  return text;
}

// NULL becomes an absent value, while a stored text of length zero stays a present one. Only a
// present text goes through the UTF-8 check.
Result<std::optional<std::string>> optional_text_at(const Statement& row, int col) {
  if (row.is_null(col)) return std::optional<std::string>();
  KELPA_ASSIGN_OR_RETURN(std::string s, text_at(row, col));
  return std::optional<std::string>(std::move(s));
}

// The Slot values index this array, so a statement added, removed or moved here needs the same
// change in the enum. Parameter numbers follow the order of the bind_all arguments at the place of
// use.
constexpr std::array<std::string_view, 22> STATEMENT_SQL = {
    "BEGIN DEFERRED",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT project_write",
    "RELEASE project_write",
    "ROLLBACK TO project_write",
    "DELETE FROM projects WHERE root_path = ?1 AND id <> ?2",
    "INSERT INTO projects (id, name, root_path, planning_path, current_milestone_name, "
    "current_milestone_index, current_phase_number, current_phase_name, milestone_progress_pct, "
    "next_command, parsed_blob, parse_error, last_activity_at, last_scanned_at, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, root_path = excluded.root_path, "
    "planning_path = excluded.planning_path, "
    "current_milestone_name = excluded.current_milestone_name, "
    "current_milestone_index = excluded.current_milestone_index, "
    "current_phase_number = excluded.current_phase_number, "
    "current_phase_name = excluded.current_phase_name, "
    "milestone_progress_pct = excluded.milestone_progress_pct, "
    "next_command = excluded.next_command, parsed_blob = excluded.parsed_blob, "
    "parse_error = excluded.parse_error, last_activity_at = excluded.last_activity_at, "
    "last_scanned_at = excluded.last_scanned_at, updated_at = excluded.updated_at",
    "DELETE FROM phase_plans WHERE project_id = ?1",
    "DELETE FROM plan_items WHERE project_id = ?1",
    "INSERT INTO phase_plans (project_id, phase_number, phase_name, plan_number, plan_path, "
    "completed_at, checklist_json, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
    "DELETE FROM plan_items WHERE project_id = ?1 AND plan_path = ?2",
    "INSERT INTO plan_items (project_id, plan_path, ord, text, checked, line_no) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "SELECT COUNT(*), COALESCE(SUM(checked), 0) FROM plan_items "
    "WHERE project_id = ?1 AND plan_path = ?2",
    "UPDATE phase_plans SET completed_at = ?1 WHERE project_id = ?2 AND plan_path = ?3",
    "INSERT INTO scan_log (project_id, root_path, planning_path, file_path, status, message, "
    "errors_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
    "SELECT rowid, phase_number, phase_name, plan_number, plan_path, checklist_json "
    "FROM phase_plans WHERE project_id = ?1 ORDER BY rowid",
    "SELECT plan_path, ord, text, checked, line_no FROM plan_items WHERE project_id = ?1 "
    "ORDER BY plan_path, ord",
    "UPDATE phase_plans SET completed_at = ?1, updated_at = ?2 WHERE rowid = ?3",
    "INSERT OR REPLACE INTO planning_signatures (project_id, signature, stamped_plans) VALUES (?1, ?2, ?3)",
    "DELETE FROM planning_signatures WHERE project_id = ?1",
    "UPDATE projects SET last_scanned_at = ?1, updated_at = ?1 WHERE id = ?2",
};

// Whether column `col` holds exactly this text (null for an absent one).
bool column_is(const Statement& row, int col, const std::optional<std::string>& want) {
  // The type is tested before the value because SQLite converts on reading: a NULL could pass for
  // a text without characters, and a number for its digits. An absent value matches NULL and
  // nothing else.
  const ColumnType type = row.column_type(col);
  if (!want) return type == ColumnType::Null;
  return type == ColumnType::Text && row.column_view(col) == *want;
}

bool column_is(const Statement& row, int col, std::int64_t want) {
  return row.column_type(col) == ColumnType::Integer && row.column_int64(col) == want;
}

}  // namespace

// The first call for a slot prepares the statement through the connection's cache and remembers
// the pointer; later calls reuse it. The reset makes it ready to bind and run again. Two calls for
// one slot yield the same statement, so a second call ends a read still going on through the
// first.
Result<Statement*> ProjectWriter::statement(Slot slot) {
  Statement*& st = statements_[slot];
  if (!st) {
    KELPA_ASSIGN_OR_RETURN(st, conn_.prepare_cached(STATEMENT_SQL[slot]));
  }
  st->reset();
  return st;
}

Result<void> ProjectWriter::run(Slot slot) {
  KELPA_ASSIGN_OR_RETURN(Statement * st, statement(slot));
  return st->run();
}

// Runs the body so that its writes stand or fall together. Outside a batch it owns a whole
// transaction; inside one it uses a savepoint, because SQLite does not nest BEGIN. The body
// reports failure through its Result, and that error is what the caller gets, not the outcome of
// the clean-up.
template <class F>
Result<void> ProjectWriter::in_transaction(F&& body) {
  if (batch_) {
    KELPA_TRY(run(SAVEPOINT));
    Result<void> r = body();
    // ROLLBACK TO undoes the body's changes but leaves the savepoint on SQLite's stack, so a
    // RELEASE has to follow to remove it. What the batch wrote before this savepoint is kept, and
    // the batch can go on.
    if (!r) {
      (void)run(ROLLBACK_TO);
      (void)run(RELEASE);
      return r;
    }
    return run(RELEASE);
  }
  KELPA_TRY(run(BEGIN));
  Result<void> r = body();
  // The commit's result replaces the body's, so a failed COMMIT takes the same path below as a
  // failed body.
  if (r) r = run(COMMIT);
  if (!r) {
    // A failed COMMIT can leave the transaction open; the rollback's own failure is moot.
    if (!conn_.autocommit()) (void)run(ROLLBACK);
    return r;
  }
  return {};
}

// A batch that was never committed is undone here, so leaving early on an error keeps none of its
// writes. The rollback needs the connection and its cached statements, which must therefore
// outlive the writer.
ProjectWriter::~ProjectWriter() {
  if (batch_) rollback_batch();
  // Cached statements go back idle: none keeps a half-read result between jobs.
  for (Statement* st : statements_) {
    if (st) st->reset();
  }
}

Result<void> ProjectWriter::begin_batch() {
  KELPA_TRY(run(BEGIN));
  // Set only once BEGIN has succeeded: after a failed BEGIN the writer is not in a batch, and
  // later calls open transactions of their own.
  batch_ = true;
  return {};
}

Result<void> ProjectWriter::commit_batch() {
  // Cleared before the COMMIT, so that whatever its result the destructor does not take the batch
  // for an open one. A COMMIT that fails with the transaction still open is rolled back here, and
  // the caller gets the commit's error.
  batch_ = false;
  Result<void> r = run(COMMIT);
  if (!r && !conn_.autocommit()) (void)run(ROLLBACK);
  return r;
}

void ProjectWriter::rollback_batch() {
  batch_ = false;
  // SQLite ends a transaction by itself on some errors, such as a full disk. A ROLLBACK with no
  // transaction open would be an error, hence the test.
  if (!conn_.autocommit()) (void)run(ROLLBACK);
}

Result<void> ProjectWriter::write_project_row(const StoredProjectSnapshot& project, std::int64_t now) {
  // A folder reached through a scan-root link that now points elsewhere keeps its walked
  // root path but hashes to a new id; the old row can never be stored again, and left in
  // place its unique root path would refuse every later store of this project.
  KELPA_ASSIGN_OR_RETURN(Statement * stale, statement(DELETE_STALE_ROOT));
  KELPA_TRY(stale->bind_all(project.root_path, project.id).run());
  std::string_view next_command = is_blank(project.next_command)
                                      ? DEFAULT_NEXT_COMMAND
                                      : std::string_view(project.next_command);
  // The conflict clause covers the id only, which is why a row holding the same root path under
  // another id has to be gone by now. A new row gets now as both created_at and updated_at; an
  // existing one keeps its created_at, since the update list leaves that column out. The
  // snapshot's own two fields are not used.
  KELPA_ASSIGN_OR_RETURN(Statement * upsert, statement(UPSERT_PROJECT));
  upsert->bind_all(project.id, project.name, project.root_path, project.planning_path,
                   project.current_milestone_name, project.current_milestone_index,
                   project.current_phase_number, project.current_phase_name,
                   project.milestone_progress_pct, next_command, project.parsed_blob,
                   project.parse_error, project.last_activity_at, project.last_scanned_at, now);
  return upsert->run();
}

// Stores the project and rewrites its plans whatever was there before. The plan items of the
// project are deleted along the way and not written again here, so the caller has to store them
// afterwards.
Result<void> ProjectWriter::upsert_project_snapshot(StoredProjectSnapshot project,
                                                    std::vector<StoredPhasePlan> plans,
                                                    std::int64_t now) {
  return in_transaction([&]() -> Result<void> {
    KELPA_TRY(write_project_row(project, now));
    return replace_plans(project.id, plans, now);
  });
}

// Deletes by the given id but inserts under each plan's own project_id, so the two must agree. It
// opens no transaction itself; its callers run it within in_transaction, so a failed insert also
// brings back the deleted rows.
Result<void> ProjectWriter::replace_plans(std::string_view project_id,
                                          const std::vector<StoredPhasePlan>& plans, std::int64_t now) {
  // The items go first in one range of their primary key; the cascade from each deleted
  // plan then finds nothing left to delete, which is much cheaper than deleting item by item.
  KELPA_ASSIGN_OR_RETURN(Statement * items, statement(DELETE_PROJECT_ITEMS));
  KELPA_TRY(items->bind_all(project_id).run());
  KELPA_ASSIGN_OR_RETURN(Statement * clear, statement(DELETE_PLANS));
  KELPA_TRY(clear->bind_all(project_id).run());
  // Plans go in by their order in the vector, and stored_plans_equal reads them back by rowid. The
  // same plans in another order therefore count as changed at the next comparison.
  for (const StoredPhasePlan& plan : plans) {
    KELPA_ASSIGN_OR_RETURN(Statement * insert, statement(INSERT_PLAN));
    insert->bind_all(plan.project_id, plan.phase_number, plan.phase_name, plan.plan_number,
                     plan.plan_path, plan.completed_at, plan.checklist_json, now);
    KELPA_TRY(insert->run());
  }
  return {};
}

// Compares stored rows with the given ones in step, first plans and then items, and stops at the
// first difference. Completion times are left out of the comparison, since the caller writes those
// in either case. When the answer is true, rowids[i] belongs to plans[i]; when it is false, rowids
// may be partly filled and must not be used.
Result<bool> ProjectWriter::stored_plans_equal(
    std::string_view project_id, const std::vector<StoredPhasePlan>& plans,
    const std::vector<std::pair<std::string, std::vector<StoredPlanItem>>>& items,
    std::vector<std::int64_t>& rowids) {
  {
    KELPA_ASSIGN_OR_RETURN(Statement * st, statement(STORED_PLANS));
    st->bind_all(project_id);
    for (const StoredPhasePlan& plan : plans) {
      KELPA_ASSIGN_OR_RETURN(bool row, st->step());
      if (!row || plan.project_id != project_id || !column_is(*st, 1, plan.phase_number) ||
          !column_is(*st, 2, plan.phase_name) || !column_is(*st, 3, plan.plan_number) ||
          !column_is(*st, 4, plan.plan_path) || !column_is(*st, 5, plan.checklist_json)) {
        // Ends the read before returning, because the caller goes on to delete from the very table
        // this statement is reading.
        st->reset();
        return false;
      }
      rowids.push_back(st->column_int64(0));
    }
    // One step past the given plans finds surplus stored ones. With two plans given and three
    // stored, both pairs match, this step still yields a row, and the answer is false.
    KELPA_ASSIGN_OR_RETURN(bool extra, st->step());
    st->reset();
    if (extra) return false;
  }
  // The items in the order the query gives them: by plan path, then position.
  std::vector<const StoredPlanItem*> wanted;
  for (const auto& pair : items) {
    for (const StoredPlanItem& item : pair.second) {
      // An item filed under another project or plan path cannot equal what the query returns for
      // this key, so the answer is known without reading.
      if (item.project_id != project_id || item.plan_path != pair.first) return false;
      wanted.push_back(&item);
    }
  }
  // This must give the same order as the query's ORDER BY, or equal sets would look different.
  // std::string compares bytes as unsigned values, as SQLite's default collation does, and
  // positions compare as numbers, so 2 comes before 10. The pointers refer into the caller's
  // items, which stay unchanged meanwhile.
  std::sort(wanted.begin(), wanted.end(), [](const StoredPlanItem* a, const StoredPlanItem* b) {
    return a->plan_path != b->plan_path ? a->plan_path < b->plan_path : a->ord < b->ord;
  });
  KELPA_ASSIGN_OR_RETURN(Statement * st, statement(STORED_ITEMS));
  st->bind_all(project_id);
  for (const StoredPlanItem* item : wanted) {
    KELPA_ASSIGN_OR_RETURN(bool row, st->step());
    if (!row || !column_is(*st, 0, item->plan_path) || !column_is(*st, 1, item->ord) ||
        !column_is(*st, 2, item->text) || !column_is(*st, 3, std::int64_t{item->checked ? 1 : 0}) ||
        !column_is(*st, 4, item->line_no)) {
      st->reset();
      return false;
    }
  }
  KELPA_ASSIGN_OR_RETURN(bool extra, st->step());
  st->reset();
  return !extra;
}

// Replaces the project's signature, or removes it when none is given. The list of stamped plans is
// packed into one blob with a NUL after each path: a.md and b.md become ten bytes, four and a NUL
// twice. load_planning_signatures takes it apart again, so the two must change together.
Result<void> ProjectWriter::set_planning_signature(std::string_view project_id,
                                                   const std::optional<StoredPlanningSignature>& signature) {
  if (!signature) {
    KELPA_ASSIGN_OR_RETURN(Statement * drop, statement(DROP_SIGNATURE));
    return drop->bind_all(project_id).run();
  }
  std::string stamped;
  for (const std::string& path : signature->stamped_plans) {
    stamped += path;
    stamped.push_back('\0');
  }
  KELPA_ASSIGN_OR_RETURN(Statement * put, statement(PUT_SIGNATURE));
  // Both values are bound as blobs because they are bytes rather than text; the packed list
  // contains NULs, at which text handling could stop.
  put->bind(1, project_id).bind_blob(2, signature->signature).bind_blob(3, stamped);
  return put->run();
}

// Records that a scan found nothing new: the project's scan and update times move to now, and each
// plan listed gets now_ms as its completion time. Plans not listed keep theirs. A path without a
// stored plan updates no row and is not an error.
Result<void> ProjectWriter::touch_unchanged_project(std::string_view project_id,
                                                    const std::vector<std::string>& stamped_plans,
                                                    std::int64_t now, std::int64_t now_ms) {
  // Plain writes rather than a savepoint of its own: in the batch a failure rolls the whole
  // batch back, and a savepoint would copy each page it changes aside first.
  auto writes = [&]() -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(Statement * project, statement(TOUCH_PROJECT));
    KELPA_TRY(project->bind_all(now, project_id).run());
    for (const std::string& path : stamped_plans) {
      KELPA_ASSIGN_OR_RETURN(Statement * stamp, statement(SET_COMPLETED_AT));
      KELPA_TRY(stamp->bind_all(now_ms, project_id, path).run());
    }
    return {};
  };
  if (batch_) return writes();
  return in_transaction(writes);
}

// Stores the project row and rewrites the plans only if they or their items differ from what is
// stored. True means that plans and items stayed in place and only the plans' times were set.
// False means the plans were rewritten and the old items deleted, so the caller must now write the
// items, which are only compared here.
Result<bool> ProjectWriter::upsert_project_snapshot_keeping_plans(
    StoredProjectSnapshot project, std::vector<StoredPhasePlan> plans,
    const std::vector<std::pair<std::string, std::vector<StoredPlanItem>>>& items, std::int64_t now) {
  bool kept = false;
  auto r = in_transaction([&]() -> Result<void> {
    KELPA_TRY(write_project_row(project, now));
    std::vector<std::int64_t> rowids;
    // The project row has been written by now, so this transaction already holds SQLite's write
    // lock. No other connection can change the plans between this comparison and the updates that
    // rely on its rowids.
    KELPA_ASSIGN_OR_RETURN(kept, stored_plans_equal(project.id, plans, items, rowids));
    if (!kept) return replace_plans(project.id, plans, now);
    // Rewriting equal rows would only move them; their times are all that changes.
    for (std::size_t i = 0; i < plans.size(); ++i) {
      KELPA_ASSIGN_OR_RETURN(Statement * touch, statement(TOUCH_PLAN));
      KELPA_TRY(touch->bind_all(plans[i].completed_at, now, rowids[i]).run());
    }
    return {};
  });
  if (!r) return std::move(r).error();
  return kept;
}

// Swaps all items of one plan in one transaction, so a failed insert leaves the old items
// standing. An empty list just clears them. The plan's completion time is not touched.
Result<void> ProjectWriter::replace_plan_items(std::string_view project_id, std::string_view plan_path,
                                               std::vector<StoredPlanItem> items) {
  return in_transaction([&]() -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(Statement * clear, statement(DELETE_ITEMS));
    KELPA_TRY(clear->bind_all(project_id, plan_path).run());
    for (const StoredPlanItem& item : items) {
      KELPA_ASSIGN_OR_RETURN(Statement * insert, statement(INSERT_ITEM));
      insert->bind_all(item.project_id, item.plan_path, item.ord, item.text,
                       static_cast<std::int64_t>(item.checked ? 1 : 0), item.line_no);
      KELPA_TRY(insert->run());
    }
    return {};
  });
}

// Derives the plan's completion time from its stored items. With five of five ticked it becomes
// now_ms, even if an earlier time was there; with four of five it is set back to NULL. A plan
// without items keeps the time it has, so the items must be written before this is called.
Result<void> ProjectWriter::set_plan_completed_at_if_all_checked(std::string_view project_id,
                                                                 std::string_view plan_path,
                                                                 std::int64_t now_ms) {
  std::int64_t count = 0, ticked = 0;
  {
    KELPA_ASSIGN_OR_RETURN(Statement * st, statement(COUNT_ITEMS));
    st->bind_all(project_id, plan_path);
    KELPA_ASSIGN_OR_RETURN(bool row, st->step());
    if (row) {
      count = st->column_int64(0);
      ticked = st->column_int64(1);
    }
    st->reset();  // ends the read before the write below
  }
  if (count == 0) return {};
  std::optional<std::int64_t> completed_at;
  if (ticked == count) completed_at = now_ms;
  KELPA_ASSIGN_OR_RETURN(Statement * update, statement(SET_COMPLETED_AT));
  return update->bind_all(completed_at, project_id, plan_path).run();
}

// Does the work of replace_plan_items without a savepoint, undoing a failure by hand: the plan's
// items are deleted once more and the insert's error is returned. After a failed insert the plan
// is thus meant to have no items, as the old ones went with the first delete.
Result<void> ProjectWriter::write_fresh_plan_items(std::string_view project_id,
                                                   std::string_view plan_path,
                                                   std::vector<StoredPlanItem> items) {
  auto clear = [&]() -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(Statement * st, statement(DELETE_ITEMS));
    return st->bind_all(project_id, plan_path).run();
  };
  KELPA_TRY(clear());
  for (const StoredPlanItem& item : items) {
    KELPA_ASSIGN_OR_RETURN(Statement * insert, statement(INSERT_ITEM));
    insert->bind_all(item.project_id, item.plan_path, item.ord, item.text,
                     static_cast<std::int64_t>(item.checked ? 1 : 0), item.line_no);
    if (auto r = insert->run(); !r) {
      (void)clear();  // the failed insert undid itself; the ones before it go too
      return r;
    }
  }
  return {};
}

// Sets the time as given, without looking at the items; an absent value stores NULL.
Result<void> ProjectWriter::set_plan_completed_at(std::string_view project_id,
                                                  std::string_view plan_path,
                                                  std::optional<std::int64_t> completed_at) {
  KELPA_ASSIGN_OR_RETURN(Statement * update, statement(SET_COMPLETED_AT));
  return update->bind_all(completed_at, project_id, plan_path).run();
}

Result<void> ProjectWriter::append_scan_log(StoredScanLogEntry entry, std::int64_t created_at) {
  KELPA_ASSIGN_OR_RETURN(Statement * st, statement(INSERT_LOG));
  return st->bind_all(entry.project_id, entry.root_path, entry.planning_path, entry.file_path,
                      entry.status, entry.message, entry.errors_json, created_at)
      .run();
}

// The connection must not be inside a transaction already, because a writer without a batch issues
// its own BEGIN, which SQLite refuses there.
Result<void> upsert_project_snapshot(Connection& conn, StoredProjectSnapshot project,
                                     std::vector<StoredPhasePlan> plans, std::int64_t now) {
  return ProjectWriter(conn).upsert_project_snapshot(std::move(project), std::move(plans), now);
}

Result<void> replace_plan_items(Connection& conn, std::string_view project_id,
                                std::string_view plan_path, std::vector<StoredPlanItem> items) {
  return ProjectWriter(conn).replace_plan_items(project_id, plan_path, std::move(items));
}

Result<void> set_plan_completed_at_if_all_checked(Connection& conn, std::string_view project_id,
                                                  std::string_view plan_path,
                                                  std::int64_t now_ms) {
  return ProjectWriter(conn).set_plan_completed_at_if_all_checked(project_id, plan_path, now_ms);
}

Result<void> append_scan_log(Connection& conn, StoredScanLogEntry entry, std::int64_t created_at) {
  return ProjectWriter(conn).append_scan_log(std::move(entry), created_at);
}

// Reads by position, so a query feeding this must select sixteen columns in the order of
// PROJECT_COLUMNS. The first column that cannot be read ends it with that error, and no
// half-filled snapshot gets out.
Result<StoredProjectSnapshot> read_project_snapshot(const Statement& row) {
  StoredProjectSnapshot p;
  KELPA_ASSIGN_OR_RETURN(p.id, text_at(row, 0));
  KELPA_ASSIGN_OR_RETURN(p.name, text_at(row, 1));
  KELPA_ASSIGN_OR_RETURN(p.root_path, text_at(row, 2));
  KELPA_ASSIGN_OR_RETURN(p.planning_path, text_at(row, 3));
  KELPA_ASSIGN_OR_RETURN(p.current_milestone_name, optional_text_at(row, 4));
  KELPA_ASSIGN_OR_RETURN(p.current_milestone_index, optional_int_column(row, 5));
  KELPA_ASSIGN_OR_RETURN(p.current_phase_number, optional_text_at(row, 6));
  KELPA_ASSIGN_OR_RETURN(p.current_phase_name, optional_text_at(row, 7));
  KELPA_ASSIGN_OR_RETURN(p.milestone_progress_pct, real_column(row, 8));
  KELPA_ASSIGN_OR_RETURN(p.next_command, text_at(row, 9));
  KELPA_ASSIGN_OR_RETURN(p.parsed_blob, text_at(row, 10));
  KELPA_ASSIGN_OR_RETURN(p.parse_error, optional_text_at(row, 11));
  KELPA_ASSIGN_OR_RETURN(p.last_activity_at, optional_int_column(row, 12));
  KELPA_ASSIGN_OR_RETURN(p.last_scanned_at, int_column(row, 13));
  KELPA_ASSIGN_OR_RETURN(p.created_at, int_column(row, 14));
  KELPA_ASSIGN_OR_RETURN(p.updated_at, int_column(row, 15));
  return p;
}

// No matching row is an absent value, not an error. One step is enough, since the id is unique.
Result<std::optional<StoredProjectSnapshot>> load_project_by_id(Connection& conn,
                                                                std::string_view id) {
  KELPA_ASSIGN_OR_RETURN(
      Statement st,
      conn.prepare("SELECT " + std::string(PROJECT_COLUMNS) + " FROM projects WHERE id = ?1"));
  st.bind_all(id);
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return std::optional<StoredProjectSnapshot>();
  KELPA_ASSIGN_OR_RETURN(StoredProjectSnapshot p, read_project_snapshot(st));
  return std::optional<StoredProjectSnapshot>(std::move(p));
}

Result<std::optional<StoredProjectSnapshot>> load_project_by_root_path(Connection& conn,
                                                                       std::string_view root_path) {
  KELPA_ASSIGN_OR_RETURN(
      Statement st,
      conn.prepare("SELECT " + std::string(PROJECT_COLUMNS) + " FROM projects WHERE root_path = ?1"));
  st.bind_all(root_path);
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return std::optional<StoredProjectSnapshot>();
  KELPA_ASSIGN_OR_RETURN(StoredProjectSnapshot p, read_project_snapshot(st));
  return std::optional<StoredProjectSnapshot>(std::move(p));
}

namespace {

// The projects in the lists' order, with the columns given (PROJECT_COLUMNS' order and count).
Result<std::vector<StoredProjectSnapshot>> list_projects(Connection& conn, std::string_view columns) {
  // Sorting every snapshot with its blob outgrows the sorter's memory with a few hundred
  // projects; its overflow then stays in memory instead of going through a temporary file.
  KELPA_TRY(conn.exec("PRAGMA temp_store = MEMORY"));
  // A project without recorded activity is placed by its last scan instead. Equal times fall back
  // to the name, with NOCASE ignoring the case of ASCII letters only.
  KELPA_ASSIGN_OR_RETURN(
      Statement st,
      conn.prepare("SELECT " + std::string(columns) +
                   " FROM projects ORDER BY COALESCE(last_activity_at, last_scanned_at) DESC, "
                   "name COLLATE NOCASE ASC"));
  std::vector<StoredProjectSnapshot> out;
  KELPA_TRY(st.for_each_row([&](const Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(StoredProjectSnapshot p, read_project_snapshot(row));
    out.push_back(std::move(p));
    return {};
  }));
  return out;
}

}  // namespace

Result<std::vector<StoredProjectSnapshot>> list_project_snapshots(Connection& conn) {
  return list_projects(conn, PROJECT_COLUMNS);
}

// Lists the same projects in the same order, with a constant in the place of parsed_blob so that
// column positions still fit read_project_snapshot. Sorting then does not carry the blobs. Such a
// snapshot must not be stored back, as it would overwrite the real blob.
Result<std::vector<StoredProjectSnapshot>> list_projects_without_snapshot(Connection& conn) {
  static const std::string COLUMNS = [] {
    std::string columns(PROJECT_COLUMNS);
    const std::string_view blob = "parsed_blob";
    // The name has to occur in PROJECT_COLUMNS: if it were not found, replace would throw
    // out_of_range.
    columns.replace(columns.find(blob), blob.size(), "''");
    return columns;
  }();
  return list_projects(conn, COLUMNS);
}

// A session's activity ends at its end, held at now: one whose end reads later is active now.
// One project is looked up by its key: a test of the key against an optional parameter would
// read every row for each project a scan stores.
Result<void> raise_last_activity(Connection& conn, const std::optional<std::string>& project_id, std::int64_t now_ms) {
  // Session times are in milliseconds and last_activity_at in seconds, hence the division. The
  // result is the later of the newest session activity and the stored time, both capped at now.
  // With now at 90000, sessions ending at 80500 and 95000 give 90; a stored 85 becomes 90, and a
  // stored 200 is lowered to 90. Sessions starting after now do not count, and if both sides are
  // NULL the column stays NULL.
  static constexpr std::string_view SET = R"(UPDATE projects SET last_activity_at = (
    SELECT CASE WHEN sessions_at IS NULL THEN stored_at
                WHEN stored_at IS NULL OR sessions_at > stored_at THEN sessions_at
                ELSE stored_at END
    FROM (SELECT (SELECT MAX(MIN(COALESCE(ended_at, started_at), ?1)) / 1000
                  FROM sessions
                  WHERE sessions.project_id = projects.id AND started_at <= ?1) AS sessions_at,
                 MIN(projects.last_activity_at, ?1 / 1000) AS stored_at)))";
  if (project_id) {
    KELPA_TRY(conn.execute(std::string(SET) + " WHERE id = ?2", now_ms, *project_id));
  } else {
    KELPA_TRY(conn.execute(SET, now_ms));
  }
  return {};
}

Result<std::vector<std::string>> list_project_planning_paths(Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare("SELECT planning_path FROM projects ORDER BY "
                                                    "COALESCE(last_activity_at, last_scanned_at) DESC, "
                                                    "name COLLATE NOCASE ASC"));
  std::vector<std::string> out;
  KELPA_TRY(st.for_each_row([&](const Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(std::string path, text_at(row, 0));
    out.push_back(std::move(path));
    return {};
  }));
  return out;
}

Result<std::unordered_map<std::string, StoredPlanningSignature>> load_planning_signatures(Connection& conn) {
  std::unordered_map<std::string, StoredPlanningSignature> out;
  KELPA_ASSIGN_OR_RETURN(Statement st,
                         // Only beside a stored project: a signature stands for its row.
                         conn.prepare("SELECT s.project_id, s.signature, s.stamped_plans FROM planning_signatures s "
                                      "JOIN projects p ON p.id = s.project_id"));
  while (true) {
    KELPA_ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) break;
    // Copies the bytes out, because SQLite's view of a column is valid only until the statement's
    // next step.
    auto bytes = [&](int col) {
      std::span<const std::byte> b = st.column_blob_view(col);
      return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    };
    StoredPlanningSignature sig;
    sig.signature = bytes(1);
    const std::string stamped = bytes(2);
    std::size_t start = 0;
    // Each piece runs up to the next NUL. For the ten bytes of a.md and b.md, the first ends at 4
    // and the second starts at 5 and ends at 9, after which start is 10 and the loop is over. A
    // last piece without its NUL is still taken, and an empty blob gives no paths.
    while (start < stamped.size()) {
      std::size_t end = stamped.find('\0', start);
      if (end == std::string::npos) end = stamped.size();
      sig.stamped_plans.push_back(stamped.substr(start, end - start));
      start = end + 1;
    }
    out.emplace(st.column_text(0), std::move(sig));
  }
  return out;
}

// Empties the tables in one transaction. The plan items have no statement of their own: they go
// through the cascade from phase_plans, which SQLite follows only on a connection with foreign
// keys switched on, as configure_connection does.
Result<void> clear_project_cache(Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn));
  KELPA_TRY(conn.exec("DELETE FROM phase_plans"));
  KELPA_TRY(conn.exec("DELETE FROM scan_log"));
  KELPA_TRY(conn.exec("DELETE FROM projects"));
  return tx.commit();
}

}  // namespace kelpa::store::project_repo
