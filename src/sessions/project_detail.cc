/*
 * Serves one page of a project's sessions together with the total count, and turns the result into
 * JSON. list_project_sessions maps the requested sort key and direction onto fixed SQL text,
 * rejecting unknown ones before any query runs, then counts the project's sessions and reads the
 * page row by row. The first error from a statement or column ends the call and is returned, so a
 * partly filled page never reaches the caller.
 */
#include "sessions/project_detail.h"

#include "sessions/query_columns.h"

namespace kelpa::sessions::project_detail {

namespace {

using detail::int_column;
using detail::optional_int_column;
using detail::optional_text_column;
using detail::text_column;

// Used both as a selected column and as a sort expression, so the order always agrees with the
// total shown. Each term needs its own COALESCE because NULL plus a number is NULL in SQL: 100 in,
// 40 cache reads and two NULLs give 140.
constexpr const char* TOKEN_TOTAL =
    "COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + "
    "COALESCE(cache_creation_tokens, 0)";

// Sort keys map onto fixed expressions; nothing the page sends is pasted into SQL.
std::optional<std::string> sort_expression(const std::optional<std::string>& sort) {
  // No key means startedAt, whereas an unknown key gives none, which the caller reports as an
  // error. The match is case-sensitive.
  const std::string key = sort.value_or("startedAt");
  if (key == "source") return "source";
  // A session without a start time sorts as 0, which puts it after the dated ones in the default
  // descending order.
  if (key == "startedAt") return "COALESCE(started_at, 0)";
  if (key == "tokensIn") return "COALESCE(tokens_in, 0)";
  if (key == "tokensOut") return "COALESCE(tokens_out, 0)";
  if (key == "durationMs") return "COALESCE(duration_ms, 0)";
  if (key == "tokenTotal") return TOKEN_TOTAL;
  if (key == "messageCount") return "message_count";
  return std::nullopt;
}

// Absent means newest or largest first; only the exact lower-case words are accepted.
std::optional<const char*> sort_direction(const std::optional<std::string>& direction) {
  const std::string dir = direction.value_or("desc");
  if (dir == "desc") return "DESC";
  if (dir == "asc") return "ASC";
  return std::nullopt;
}

// An absent value becomes an explicit null, so the key is still present in the object.
Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// The column numbers follow the SELECT list in list_project_sessions, so a column added or moved
// there must be changed here too.
Result<ProjectSessionRowDto> read_session_row(const store::Statement& st) {
  ProjectSessionRowDto row;
  KELPA_ASSIGN_OR_RETURN(row.id, text_column(st, 0));
  KELPA_ASSIGN_OR_RETURN(row.source, text_column(st, 1));
  KELPA_ASSIGN_OR_RETURN(row.source_path, text_column(st, 2));
  KELPA_ASSIGN_OR_RETURN(row.started_at, optional_int_column(st, 3));
  KELPA_ASSIGN_OR_RETURN(row.ended_at, optional_int_column(st, 4));
  KELPA_ASSIGN_OR_RETURN(row.duration_ms, optional_int_column(st, 5));
  KELPA_ASSIGN_OR_RETURN(row.message_count, int_column(st, 6));
  // The token columns can be read as plain integers because the query has already turned their
  // NULLs into 0; the times and the model are selected as stored and may be absent.
  KELPA_ASSIGN_OR_RETURN(row.tokens_in, int_column(st, 7));
  KELPA_ASSIGN_OR_RETURN(row.tokens_out, int_column(st, 8));
  KELPA_ASSIGN_OR_RETURN(row.token_total, int_column(st, 9));
  KELPA_ASSIGN_OR_RETURN(row.model, optional_text_column(st, 10));
  return row;
}

}  // namespace

// The sort keys that sort_expression accepts are spelled like the keys written here, so a renamed
// key has to change in both places.
Json ProjectSessionRowDto::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["source"] = source;
  j["sourcePath"] = source_path;
  j["startedAt"] = optional_json(started_at);
  j["endedAt"] = optional_json(ended_at);
  j["durationMs"] = optional_json(duration_ms);
  j["messageCount"] = message_count;
  j["tokensIn"] = tokens_in;
  j["tokensOut"] = tokens_out;
  j["tokenTotal"] = token_total;
  j["model"] = optional_json(model);
  return j;
}

Json ProjectSessionsPageDto::to_json() const {
  Json j = Json::object();
  Json list = Json::array();
  for (const auto& row : rows) list.push_back(row.to_json());
  j["rows"] = std::move(list);
  j["total"] = total;
  j["page"] = page;
  j["pageSize"] = page_size;
  return j;
}

Result<ProjectSessionsPageDto> list_project_sessions(store::Connection& conn,
                                                     std::string_view project_id,
                                                     const std::optional<std::string>& sort,
                                                     const std::optional<std::string>& direction,
                                                     std::optional<std::int64_t> page,
                                                     std::optional<std::int64_t> page_size) {
  auto order = sort_expression(sort);
  if (!order) return AppError::store("invalid session sort");
  auto dir = sort_direction(direction);
  if (!dir) return AppError::store("invalid session sort direction");

  ProjectSessionsPageDto result;
  // The page and size actually applied go back in the reply, and the offset is computed from
  // those, not from the raw arguments.
  result.page = detail::effective_page(page);
  result.page_size = detail::effective_page_size(page_size, DEFAULT_PAGE_SIZE);
  const std::int64_t offset = detail::page_offset(result.page, result.page_size);

  {
    KELPA_ASSIGN_OR_RETURN(store::Statement st,
                           conn.prepare("SELECT COUNT(*) FROM sessions WHERE project_id = ?1"));
    st.bind(1, project_id);
    // Counts every session of the project, whatever the page, so a page past the end has no rows
    // but still carries the total.
    KELPA_ASSIGN_OR_RETURN(result.total, detail::single_int(st));
  }

  // Only fixed strings are joined into the text; the project id, limit and offset are bound. The
  // trailing id settles ties, for instance between sessions with equal token counts: without it
  // their order could differ from one query to the next, and a row could show up on two pages or
  // on none.
  std::string sql =
      std::string("SELECT id, source, source_path, started_at, ended_at, duration_ms, "
                  "message_count, COALESCE(tokens_in, 0), COALESCE(tokens_out, 0), ") +
      TOKEN_TOTAL + ", model FROM sessions WHERE project_id = ?1 ORDER BY " + *order + " " +
      *dir + ", id ASC LIMIT ?2 OFFSET ?3";
  KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare(sql));
  st.bind(1, project_id).bind(2, result.page_size).bind(3, offset);
  while (true) {
    KELPA_ASSIGN_OR_RETURN(bool more, st.step());
    if (!more) break;
    KELPA_ASSIGN_OR_RETURN(ProjectSessionRowDto row, read_session_row(st));
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace kelpa::sessions::project_detail
