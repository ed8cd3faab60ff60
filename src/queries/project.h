// The project page's header: the stored project's displayed fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "parser/records.h"
#include "store/db.h"
#include "store/project_repo.h"

namespace kelpa::queries::project {

// The stored project's displayed fields, moved from its row; nothing is computed.
struct ProjectDetailDto {
  std::string id;
  std::string name;
  std::string root_path;
  std::string planning_path;
  std::optional<std::string> current_milestone_name;
  std::optional<std::string> current_phase_number;
  std::optional<std::string> current_phase_name;
  double milestone_progress_pct = 0;
  std::string next_command;
  std::optional<std::string> parse_error;
  std::optional<std::int64_t> last_activity_at;
  std::int64_t last_scanned_at = 0;  // seconds
  // The project page's alone: every issue of the last scan, from the stored snapshot, in the
  // order found. Not part of the twelve keys a portfolio card shares.
  std::vector<parser::ParseIssue> parse_issues;

  static ProjectDetailDto from(store::project_repo::StoredProjectSnapshot p);
  // Writes the twelve keys into `out`, in order.
  void write_json(Json& out) const;
  // The twelve keys and "parseIssues" ([{filePath, kind, message}]).
  Json to_json() const;
};

// The project row's twelve displayed fields and the stored snapshot's parse issues (none when
// the snapshot cannot be read: the header still shows); "project not found" for an unknown id.
// Runs on the calling thread with the borrowed connection.
Result<ProjectDetailDto> load_project(store::Connection& conn, const std::string& project_id);

}  // namespace kelpa::queries::project
