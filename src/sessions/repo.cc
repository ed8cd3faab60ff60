#include "sessions/repo.h"

#include <sqlite3.h>

namespace kelpa::sessions {

std::string_view source_text(SessionSource source) {
  return source == SessionSource::Claude ? "claude" : "codex";
}

Result<SessionSource> source_try_from(std::string_view text) {
  if (text == "claude") return SessionSource::Claude;
  if (text == "codex") return SessionSource::Codex;
  return AppError::store("unknown session source: " + std::string(text));
}

}  // namespace kelpa::sessions

namespace kelpa::sessions::repo {

namespace {

AppError column_type_error(const store::Statement& row, int col) {
  static constexpr const char* NAMES[] = {"Null", "Integer", "Real", "Text", "Blob", "Null"};
  int type = sqlite3_column_type(row.raw(), col);
  const char* name = sqlite3_column_name(row.raw(), col);
  return AppError::store(std::string("Invalid column type ") + NAMES[type <= 5 ? type : 0] +
                         " at index: " + std::to_string(col) + ", name: " + (name ? name : "?"));
}

Result<std::string> text_at(const store::Statement& row, int col) {
  if (sqlite3_column_type(row.raw(), col) != SQLITE_TEXT) return column_type_error(row, col);
  return row.column_text(col);
}

Result<std::optional<std::string>> optional_text_at(const store::Statement& row, int col) {
  if (row.is_null(col)) return std::optional<std::string>();
  KELPA_ASSIGN_OR_RETURN(std::string s, text_at(row, col));
  return std::optional<std::string>(std::move(s));
}

Result<std::int64_t> int_at(const store::Statement& row, int col) {
  if (sqlite3_column_type(row.raw(), col) != SQLITE_INTEGER) return column_type_error(row, col);
  return row.column_int64(col);
}

Result<std::optional<std::int64_t>> optional_int_at(const store::Statement& row, int col) {
  if (row.is_null(col)) return std::optional<std::int64_t>();
  KELPA_ASSIGN_OR_RETURN(std::int64_t v, int_at(row, col));
  return std::optional<std::int64_t>(v);
}

// The root with every trailing "/" removed, for the working-folder test.
std::string_view trim_trailing_slashes(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return root;
}

bool cwd_matches(const std::optional<std::string>& cwd, std::string_view root_path) {
  if (!cwd) return false;
  std::string_view trimmed = trim_trailing_slashes(root_path);
  std::string_view c = *cwd;
  if (c == trimmed) return true;
  return c.size() > trimmed.size() && c.substr(0, trimmed.size()) == trimmed && c[trimmed.size()] == '/';
}

bool log_folder_matches(std::string_view source_path, std::string_view root_path) {
  std::string encoded(root_path);
  for (char& ch : encoded) {
    if (ch == '/') ch = '-';
  }
  std::size_t start = 0;
  while (true) {
    std::size_t slash = source_path.find('/', start);
    std::string_view part = source_path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == encoded) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

Result<IndexedSession> read_indexed_session(const store::Statement& row) {
  IndexedSession s;
  KELPA_ASSIGN_OR_RETURN(s.id, text_at(row, 0));
  KELPA_ASSIGN_OR_RETURN(std::string source, text_at(row, 1));
  KELPA_ASSIGN_OR_RETURN(s.source, source_try_from(source));
  KELPA_ASSIGN_OR_RETURN(s.source_path, text_at(row, 2));
  KELPA_ASSIGN_OR_RETURN(s.source_session_id, optional_text_at(row, 3));
  KELPA_ASSIGN_OR_RETURN(s.project_id, optional_text_at(row, 4));
  KELPA_ASSIGN_OR_RETURN(s.cwd, optional_text_at(row, 5));
  KELPA_ASSIGN_OR_RETURN(s.started_at, optional_int_at(row, 6));
  KELPA_ASSIGN_OR_RETURN(s.ended_at, optional_int_at(row, 7));
  KELPA_ASSIGN_OR_RETURN(s.duration_ms, optional_int_at(row, 8));
  KELPA_ASSIGN_OR_RETURN(s.message_count, int_at(row, 9));
  KELPA_ASSIGN_OR_RETURN(s.tokens_in, optional_int_at(row, 10));
  KELPA_ASSIGN_OR_RETURN(s.tokens_out, optional_int_at(row, 11));
  KELPA_ASSIGN_OR_RETURN(s.model, optional_text_at(row, 12));
  KELPA_ASSIGN_OR_RETURN(s.attribution_method, text_at(row, 13));
  KELPA_ASSIGN_OR_RETURN(s.index_error, optional_text_at(row, 14));
  return s;
}

Result<std::uint64_t> rematch_unmatched_sessions_against_projects(
    store::Connection& conn, const std::vector<ProjectRoot>& roots, std::int64_t now) {
  std::vector<IndexedSession> unmatched;
  {
    KELPA_ASSIGN_OR_RETURN(store::Statement st,
                           conn.prepare("SELECT " + std::string(SESSION_COLUMNS) +
                                        " FROM sessions WHERE project_id IS NULL"));
    while (true) {
      KELPA_ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) break;
      KELPA_ASSIGN_OR_RETURN(IndexedSession s, read_indexed_session(st));
      unmatched.push_back(std::move(s));
    }
  }
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  std::uint64_t count = 0;
  if (!unmatched.empty() && !roots.empty()) {
    KELPA_ASSIGN_OR_RETURN(
        store::Statement update,
        conn.prepare("UPDATE sessions SET project_id = ?1, attribution_method = ?2, "
                     "updated_at = ?3 WHERE id = ?4 AND project_id IS NULL"));
    for (const IndexedSession& session : unmatched) {
      const ProjectRoot* winner = nullptr;
      const char* method = nullptr;
      for (const ProjectRoot& root : roots) {
        if (cwd_matches(session.cwd, root.root_path)) {
          winner = &root;
          method = "cwd";
          break;
        }
        if (session.source == SessionSource::Claude &&
            log_folder_matches(session.source_path, root.root_path)) {
          winner = &root;
          method = "claude_path";
          break;
        }
      }
      if (!winner) continue;
      update.reset();
      update.bind_all(winner->project_id, method, now, session.id);
      KELPA_TRY(update.run());
      ++count;
    }
  }
  KELPA_TRY(tx.commit());
  return count;
}

}  // namespace kelpa::sessions::repo
