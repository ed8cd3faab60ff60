// The project page's header: the stored project's displayed fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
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

  static ProjectDetailDto from(store::project_repo::StoredProjectSnapshot p);
  // Writes the twelve keys into `out`, in order.
  void write_json(Json& out) const;
  Json to_json() const;
};

// The project row's twelve displayed fields; "project not found" for an unknown id. Runs on the
// calling thread with the borrowed connection.
Result<ProjectDetailDto> load_project(store::Connection& conn, const std::string& project_id);

}  // namespace kelpa::queries::project
