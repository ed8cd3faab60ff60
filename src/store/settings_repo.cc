/*
 * Reads and writes the one settings row, id 1, through a borrowed connection. Loading steps a
 * SELECT once and checks each column's storage class before reading its value; the first error
 * ends it, so the caller gets a complete record or none. Saving binds a whole record to a single
 * upsert. The SELECT's column positions and the upsert's numbered parameters are matched by hand
 * to the reads and the bind order, so a change of columns has to touch all of them together.
 */
#include "store/settings_repo.h"

#include <string>

namespace kelpa::store::settings_repo {

namespace {

// The column's value as text; any other storage class is a conversion error, as for the
// other typed reads below.
Result<std::string> text_column(const Statement& st, int col, const char* name) {
  // SQLite's own accessors convert on read, so a number or NULL could otherwise pass for text;
  // testing the stored class first turns it into an error that names the column.
  if (st.column_type(col) != ColumnType::Text) {
    return AppError::store(std::string("Invalid column type at index: ") + std::to_string(col) +
                           ", name: " + name);
  }
  return st.column_text(col);
}

// NULL is refused as well; read through SQLite's conversion it would come out as 0, which for
// autostart means off.
Result<std::int64_t> integer_column(const Statement& st, int col, const char* name) {
  if (st.column_type(col) != ColumnType::Integer) {
    return AppError::store(std::string("Invalid column type at index: ") + std::to_string(col) +
                           ", name: " + name);
  }
  return st.column_int64(col);
}

}  // namespace

Result<std::optional<StoredSettings>> load_settings(Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(
      Statement st,
      conn.prepare("SELECT scan_roots_json, hidden_project_ids_json, tray_hidden_project_ids_json, "
                   "autostart_enabled, tray_bar_max_projects, tray_bar_sort, "
                   "global_sessions_default_range FROM settings WHERE id = 1"));
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  // An empty table is a success holding nothing, so the caller can tell it from a failed read.
  if (!row) return std::optional<StoredSettings>();
  StoredSettings s;
  KELPA_ASSIGN_OR_RETURN(s.scan_roots_json, text_column(st, 0, "scan_roots_json"));
  KELPA_ASSIGN_OR_RETURN(s.hidden_project_ids_json, text_column(st, 1, "hidden_project_ids_json"));
  KELPA_ASSIGN_OR_RETURN(s.tray_hidden_project_ids_json,
                         text_column(st, 2, "tray_hidden_project_ids_json"));
  KELPA_ASSIGN_OR_RETURN(std::int64_t autostart, integer_column(st, 3, "autostart_enabled"));
  s.autostart_enabled = autostart != 0;
  KELPA_ASSIGN_OR_RETURN(std::int64_t max_projects, integer_column(st, 4, "tray_bar_max_projects"));
  // Tested before the cast to eight bits, which would wrap: 256 would become 0 and -1 would become
  // 255.
  if (max_projects < 0 || max_projects > 255) {
    return AppError::store("Integer " + std::to_string(max_projects) +
                           " out of range at index 4");
  }
  s.tray_bar_max_projects = static_cast<std::uint8_t>(max_projects);
  KELPA_ASSIGN_OR_RETURN(s.tray_bar_sort, text_column(st, 5, "tray_bar_sort"));
  KELPA_ASSIGN_OR_RETURN(s.global_sessions_default_range,
                         text_column(st, 6, "global_sessions_default_range"));
  return std::optional<StoredSettings>(std::move(s));
}

Result<void> save_settings(Connection& conn, const StoredSettings& s, std::int64_t now) {
  // ?8 fills both times on insert. The conflict branch leaves created_at out of its list, which is
  // how the first value survives later saves.
  KELPA_ASSIGN_OR_RETURN(
      Statement st,
      conn.prepare("INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, "
                   "tray_hidden_project_ids_json, autostart_enabled, tray_bar_max_projects, "
                   "tray_bar_sort, global_sessions_default_range, created_at, updated_at) "
                   "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) "
                   "ON CONFLICT(id) DO UPDATE SET "
                   "scan_roots_json = excluded.scan_roots_json, "
                   "hidden_project_ids_json = excluded.hidden_project_ids_json, "
                   "tray_hidden_project_ids_json = excluded.tray_hidden_project_ids_json, "
                   "autostart_enabled = excluded.autostart_enabled, "
                   "tray_bar_max_projects = excluded.tray_bar_max_projects, "
                   "tray_bar_sort = excluded.tray_bar_sort, "
                   "global_sessions_default_range = excluded.global_sessions_default_range, "
                   "updated_at = excluded.updated_at"));
  // Arguments follow ?1 to ?8. The flag and the project limit are widened to 64-bit integers, the
  // class integer_column asks for on load.
  st.bind_all(s.scan_roots_json, s.hidden_project_ids_json, s.tray_hidden_project_ids_json,
              static_cast<std::int64_t>(s.autostart_enabled ? 1 : 0),
              static_cast<std::int64_t>(s.tray_bar_max_projects), s.tray_bar_sort,
              s.global_sessions_default_range, now);
  return st.run();
}

}  // namespace kelpa::store::settings_repo
