// The session row and the page record that the project's session list and the global session
// browser share: one set of fields, one column reader and one JSON writer, so both lists
// describe a session the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "store/db.h"

namespace kelpa::queries {

Json optional_json(const std::optional<std::string>& v);
Json optional_json(const std::optional<std::int64_t>& v);

// The project a row belongs to, for a list that spans projects.
struct SessionRowProject {
  std::optional<std::string> project_id;
  std::optional<std::string> project_name;  // null when the session has no project
};

struct SessionRowFields {
  std::string id;
  std::string source;
  std::string source_path;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  std::optional<std::int64_t> duration_ms;
  std::int64_t message_count = 0;
  std::int64_t tokens_in = 0;
  std::int64_t tokens_out = 0;
  std::int64_t token_total = 0;  // input, output and both cache counts
  std::optional<std::string> model;
};

// Reads a row whose columns are id, source, then (with `project`) project id and name, then
// source path, start, end, duration, message count, input and output tokens, token total
// and model.
Result<void> read_session_row(const store::Statement& st, SessionRowFields& row,
                              SessionRowProject* project);

// The keys in that order; "projectId" and "projectName" only with `project`.
Json session_row_json(const SessionRowFields& row, const SessionRowProject* project);

// Either list's ORDER BY direction: "desc" when absent; anything but the two lower-case
// words is refused.
std::optional<const char*> sort_direction(const std::optional<std::string>& direction);

// One page of a session list: "rows" in sort order, the number of all matches, and the page
// and page size actually used.
template <class Row, std::int64_t DefaultPageSize>
struct SessionsPageDto {
  std::vector<Row> rows;
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t page_size = DefaultPageSize;

  Json to_json() const {
    Json j = Json::object();
    Json list = Json::array();
    for (const auto& row : rows) list.push_back(row.to_json());
    j["rows"] = std::move(list);
    j["total"] = total;
    j["page"] = page;
    j["pageSize"] = page_size;
    return j;
  }
};

}  // namespace kelpa::queries
