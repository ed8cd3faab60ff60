/*
 * Loads one stored project and turns it into the JSON of the project page's header. load_project
 * fetches the row, reads the parse issues out of its snapshot blob and moves the displayed fields
 * into the DTO. When the page is written, to_json lets write_json put down the shared keys first
 * and then adds the issue list.
 */
#include "queries/project.h"

#include <cmath>

#include "queries/session_rows.h"

namespace kelpa::queries::project {

namespace {

using kelpa::queries::optional_json;

// A percentage that is not finite is written as null rather than as an invalid number.
Json number_json(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

ProjectDetailDto ProjectDetailDto::from(store::project_repo::StoredProjectSnapshot p) {
  ProjectDetailDto d;
  d.id = std::move(p.id);
  d.name = std::move(p.name);
  d.root_path = std::move(p.root_path);
  d.planning_path = std::move(p.planning_path);
  d.current_milestone_name = std::move(p.current_milestone_name);
  d.current_phase_number = std::move(p.current_phase_number);
  d.current_phase_name = std::move(p.current_phase_name);
  d.milestone_progress_pct = p.milestone_progress_pct;
  d.next_command = std::move(p.next_command);
  d.parse_error = std::move(p.parse_error);
  d.last_activity_at = p.last_activity_at;
  d.last_scanned_at = p.last_scanned_at;
  return d;
}

void ProjectDetailDto::write_json(Json& j) const {
  j["id"] = id;
  j["name"] = name;
  j["rootPath"] = root_path;
  j["planningPath"] = planning_path;
  j["currentMilestoneName"] = optional_json(current_milestone_name);
  j["currentPhaseNumber"] = optional_json(current_phase_number);
  j["currentPhaseName"] = optional_json(current_phase_name);
  j["milestoneProgressPct"] = number_json(milestone_progress_pct);
  j["nextCommand"] = next_command;
  j["parseError"] = optional_json(parse_error);
  j["lastActivityAt"] = optional_json(last_activity_at);
  j["lastScannedAt"] = last_scanned_at;
}

Json ProjectDetailDto::to_json() const {
  Json j = Json::object();
  write_json(j);
  // Starting from an array makes a project without issues write [] here, not null.
  Json issues = Json::array();
  for (const parser::ParseIssue& issue : parse_issues) {
    issues.push_back({{"filePath", issue.file_path}, {"kind", issue.kind}, {"message", issue.message}});
  }
  j["parseIssues"] = std::move(issues);
  return j;
}

Result<ProjectDetailDto> load_project(store::Connection& conn, const std::string& project_id) {
  KELPA_ASSIGN_OR_RETURN(auto row, store::project_repo::load_project_by_id(conn, project_id));
  if (!row) return AppError::store("project not found");
  // The blob must be read before the next line: from() takes the row by value, so the move empties
  // parsed_blob of anything dependable.
  auto snapshot = parser::ProjectSnapshot::deserialize(row->parsed_blob);
  ProjectDetailDto detail = ProjectDetailDto::from(std::move(*row));
  // A failed read is not passed on, unlike in the phase panel and the milestone timeline, which
  // need the snapshot to choose their path.
  if (snapshot) detail.parse_issues = std::move(snapshot->parse_issues);
  return detail;
}

}  // namespace kelpa::queries::project
