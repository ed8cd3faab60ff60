// The read side of one project's page: the phase panel, the milestone timeline and the
// project's session list. Every function takes a borrowed connection and runs on the calling
// thread (a blocking-pool job); none of them writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "json.h"
#include "store/db.h"

namespace kelpa::sessions::project_detail {

struct ProjectSessionRowDto {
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

  Json to_json() const;
};

struct ProjectSessionsPageDto {
  std::vector<ProjectSessionRowDto> rows;
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t page_size = 50;

  Json to_json() const;
};

inline constexpr std::int64_t DEFAULT_PAGE_SIZE = 50;

// One page of the project's sessions. Sort key and direction are checked (in that order)
// before the database is touched; an id that no session carries gives an empty page.
Result<ProjectSessionsPageDto> list_project_sessions(store::Connection& conn,
                                                     std::string_view project_id,
                                                     const std::optional<std::string>& sort,
                                                     const std::optional<std::string>& direction,
                                                     std::optional<std::int64_t> page,
                                                     std::optional<std::int64_t> page_size);

}  // namespace kelpa::sessions::project_detail
