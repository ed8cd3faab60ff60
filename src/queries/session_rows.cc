/*
 * Turns a session row of a prepared statement into typed fields and those fields into JSON, for
 * lists with or without a project per row. The reader and the writer take the same optional
 * project pointer, so a caller passes it to both or to neither.
 */
#include "queries/session_rows.h"

#include "store/columns.h"

namespace kelpa::queries {

using store::int_column;
using store::optional_int_column;
using store::optional_text_column;
using store::text_column;

// An absent value becomes an explicit null, so the key stays in the object.
Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

Result<void> read_session_row(const store::Statement& st, SessionRowFields& row,
                              SessionRowProject* project) {
  // Columns are read by position, so the query's select list must match this order. With a project
  // the source path is column 4, without one column 2.
  int col = 0;
  KELPA_ASSIGN_OR_RETURN(row.id, text_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.source, text_column(st, col++));
  if (project) {
    KELPA_ASSIGN_OR_RETURN(project->project_id, optional_text_column(st, col++));
    KELPA_ASSIGN_OR_RETURN(project->project_name, optional_text_column(st, col++));
  }
  KELPA_ASSIGN_OR_RETURN(row.source_path, text_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.started_at, optional_int_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.ended_at, optional_int_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.duration_ms, optional_int_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.message_count, int_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.tokens_in, int_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.tokens_out, int_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.token_total, int_column(st, col++));
  KELPA_ASSIGN_OR_RETURN(row.model, optional_text_column(st, col++));
  return {};
}

Json session_row_json(const SessionRowFields& row, const SessionRowProject* project) {
  Json j = Json::object();
  j["id"] = row.id;
  j["source"] = row.source;
  // A null pointer drops both keys, while a project with empty fields writes them as null.
  if (project) {
    j["projectId"] = optional_json(project->project_id);
    j["projectName"] = optional_json(project->project_name);
  }
  j["sourcePath"] = row.source_path;
  j["startedAt"] = optional_json(row.started_at);
  j["endedAt"] = optional_json(row.ended_at);
  j["durationMs"] = optional_json(row.duration_ms);
  j["messageCount"] = row.message_count;
  j["tokensIn"] = row.tokens_in;
  j["tokensOut"] = row.tokens_out;
  j["tokenTotal"] = row.token_total;
  j["model"] = optional_json(row.model);
  return j;
}

std::optional<const char*> sort_direction(const std::optional<std::string>& direction) {
  // Only an absent direction falls back to "desc"; an empty string or "DESC" matches neither word
  // and gives nothing. The results are string literals, so they outlive the argument.
  const std::string dir = direction.value_or("desc");
  if (dir == "desc") return "DESC";
  if (dir == "asc") return "ASC";
  return std::nullopt;
}

}  // namespace kelpa::queries
