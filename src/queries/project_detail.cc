/*
 * Loads the current-phase panel, the milestone timeline and the paged session table of one
 * project. The panel and the timeline first read the project's row and its snapshot, then take one
 * of two paths: a snapshot that holds milestones supplies the standing directly, and otherwise the
 * answer is pieced together from the phase_plans rows. On that second path the timeline also
 * merges in the roadmap's phases by number, collects them with push_group_phase and works out
 * state and progress in milestone_from_group. The session table uses neither row nor snapshot; it
 * checks its sort arguments and then queries sessions alone.
 */
#include "queries/project_detail.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

#include "parser/markdown_html.h"
#include "parser/milestone_match.h"
#include "parser/records.h"
#include "queries/paging.h"
#include "store/columns.h"
#include "store/project_repo.h"

namespace kelpa::queries::project_detail {

namespace {

using store::int_column;
using store::optional_int_column;
using store::optional_text_column;
using store::text_column;

// An integer sum that overflows becomes a REAL in SQLite; the cast holds it at the 64-bit limit.
constexpr const char* TOKEN_TOTAL =
    "CAST(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + "
    "COALESCE(cache_creation_tokens, 0) AS INTEGER)";

// Sort keys map onto fixed expressions; nothing the page sends is pasted into SQL.
std::optional<std::string> sort_expression(const std::optional<std::string>& sort) {
  // The returned text goes straight into ORDER BY, so each branch must return a constant. Missing
  // numbers are sorted as 0, and an unknown key gives nullopt, which the caller reports as an
  // error.
  const std::string key = sort.value_or("startedAt");
  if (key == "source") return "source";
  if (key == "startedAt") return "COALESCE(started_at, 0)";
  if (key == "tokensIn") return "COALESCE(tokens_in, 0)";
  if (key == "tokensOut") return "COALESCE(tokens_out, 0)";
  if (key == "durationMs") return "COALESCE(duration_ms, 0)";
  // This is the same expression the session statement selects, so the order agrees with the total
  // that is shown.
  if (key == "tokenTotal") return TOKEN_TOTAL;
  if (key == "messageCount") return "message_count";
  return std::nullopt;
}



Result<ProjectSessionRowDto> read_project_session_row(const store::Statement& st) {
  ProjectSessionRowDto row;
  KELPA_TRY(read_session_row(st, row, nullptr));
  return row;
}

Result<store::project_repo::StoredProjectSnapshot> require_project(store::Connection& conn,
                                                                  std::string_view project_id) {
  KELPA_ASSIGN_OR_RETURN(auto row, store::project_repo::load_project_by_id(conn, project_id));
  // Turns an absent row into an error, so callers can use the returned fields and blob without a
  // check.
  if (!row) return AppError::store("project not found");
  return std::move(*row);
}

Result<parser::ProjectSnapshot> read_snapshot(const std::string& blob) {
  auto snapshot = parser::ProjectSnapshot::deserialize(blob);
  // The parser's message is kept but rewrapped as a store error. The panel and the timeline cannot
  // go on without the snapshot, since it decides which path they take.
  if (!snapshot) return AppError::store(snapshot.error().message);
  return std::move(snapshot).value();
}

std::int64_t to_i64(std::uint64_t v) {
  // A plain cast would turn counts above the signed range negative; 2^63 becomes 2^63 - 1 here
  // instead.
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(v, max));
}

// A roadmap phase without stored plans: at least one plan, checked box counts as complete.
ProjectMilestonePhaseDto phase_from_roadmap(const parser::roadmap::RoadmapPhase& rp,
                                            const std::optional<std::string>& current_phase) {
  ProjectMilestonePhaseDto phase;
  phase.number = rp.number;
  phase.name = rp.name;
  // A missing or zero total becomes 1, so that a phase without counts can still be told done from
  // not done: ticked it reads 1 of 1, unticked 0 of 1.
  phase.total_plan_count =
      rp.total_plan_count ? std::max<std::int64_t>(to_i64(*rp.total_plan_count), 1) : 1;
  const std::int64_t completed =
      rp.completed_plan_count ? to_i64(*rp.completed_plan_count) : (rp.completed ? 1 : 0);
  // Holds completed at the total, so a roadmap that says 5 of 3 is shown as 3 of 3.
  phase.completed_plan_count = std::min(completed, phase.total_plan_count);
  phase.is_current = current_phase && *current_phase == rp.number;
  return phase;
}

Result<std::vector<ProjectMilestonePhaseDto>> load_stored_phases(store::Connection& conn,
                                                                 std::string_view project_id) {
  // Plans are counted by distinct path. The phase gets a completion time only when every plan has
  // one, and then it is the latest: with two of three plans complete the row reads 2 of 3 and
  // NULL, and once the third is finished it reads 3 of 3 with the greatest completed_at. If plans
  // disagree on the phase's name, MAX settles on one of them.
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT phase_plans.phase_number, MAX(phase_plans.phase_name), "
                   "CASE WHEN COUNT(DISTINCT phase_plans.plan_path) > 0 "
                   "AND COUNT(DISTINCT phase_plans.plan_path) = COUNT(DISTINCT CASE "
                   "WHEN phase_plans.completed_at IS NOT NULL THEN phase_plans.plan_path "
                   "ELSE NULL END) THEN MAX(phase_plans.completed_at) ELSE NULL END, "
                   "COUNT(DISTINCT CASE WHEN phase_plans.completed_at IS NOT NULL "
                   "THEN phase_plans.plan_path ELSE NULL END), "
                   "COUNT(DISTINCT phase_plans.plan_path) "
                   "FROM phase_plans WHERE phase_plans.project_id = ?1 "
                   "GROUP BY phase_plans.phase_number ORDER BY phase_plans.phase_number"));
  st.bind(1, project_id);
  std::vector<ProjectMilestonePhaseDto> phases;
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
    // is_current and state are not set here; load_project_milestones marks the current phase and
    // milestone_from_group derives the state from it.
    ProjectMilestonePhaseDto phase;
    KELPA_ASSIGN_OR_RETURN(phase.number, text_column(row, 0));
    KELPA_ASSIGN_OR_RETURN(phase.name, optional_text_column(row, 1));
    KELPA_ASSIGN_OR_RETURN(phase.completed_at, optional_int_column(row, 2));
    KELPA_ASSIGN_OR_RETURN(phase.completed_plan_count, int_column(row, 3));
    KELPA_ASSIGN_OR_RETURN(phase.total_plan_count, int_column(row, 4));
    phases.push_back(std::move(phase));
    return {};
  }));
  return phases;
}

}  // namespace

Json ProjectPlanItemDto::to_json() const {
  Json j = Json::object();
  j["planPath"] = plan_path;
  j["ord"] = ord;
  j["text"] = text;
  j["checked"] = checked;
  j["lineNo"] = line_no;
  return j;
}

Json ProjectPhasePanelDto::to_json() const {
  Json j = Json::object();
  j["phaseNumber"] = optional_json(phase_number);
  j["phaseName"] = optional_json(phase_name);
  j["planPath"] = optional_json(plan_path);
  j["statePath"] = state_path;
  j["stateExcerpt"] = optional_json(state_excerpt);
  j["stateExcerptHtml"] = optional_json(state_excerpt_html);
  j["stateFileExists"] = state_file_exists;
  j["planFileExists"] = plan_file_exists;
  j["completedItemCount"] = completed_item_count;
  j["totalItemCount"] = total_item_count;
  j["completedPlanCount"] = completed_plan_count;
  j["totalPlanCount"] = total_plan_count;
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item.to_json());
  j["items"] = std::move(list);
  return j;
}

Result<std::optional<std::string>> first_phase_plan_path(store::Connection& conn,
                                                         std::string_view project_id,
                                                         const std::optional<std::string>& phase) {
  // A project without a current phase binds NULL and matches nothing. Ordering by path after
  // plan_number makes the choice repeatable when two plans share a number.
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT plan_path FROM phase_plans WHERE project_id = ?1 "
                   "AND (?2 IS NOT NULL AND phase_number = ?2) "
                   "ORDER BY plan_number, plan_path LIMIT 1"));
  st.bind(1, project_id).bind(2, phase);
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  // No plan is an ordinary result, an empty optional and not an error.
  if (!row) return std::optional<std::string>();
  KELPA_ASSIGN_OR_RETURN(std::string path, text_column(st, 0));
  return std::optional<std::string>(std::move(path));
}

namespace {

// The current milestone's phase being worked on, as the scan stored it.
const parser::PhaseStanding* current_phase_standing(const parser::ProjectSnapshot& snapshot) {
  // The result points into `snapshot`, which must outlive its use. A current milestone without a
  // current phase does not end the search; nullptr means that none has one.
  for (const parser::MilestoneStanding& m : snapshot.milestones) {
    if (!m.current) continue;
    for (const parser::PhaseStanding& p : m.phases) {
      if (p.state == "current") return &p;
    }
  }
  return nullptr;
}

// The check-list rows a statement selects: plan path, position, text, box, line.
Result<std::vector<ProjectPlanItemDto>> read_items(store::Statement& st) {
  // Columns are read by position, so both panel statements must select them in this order.
  std::vector<ProjectPlanItemDto> items;
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
    ProjectPlanItemDto item;
    KELPA_ASSIGN_OR_RETURN(item.plan_path, text_column(row, 0));
    KELPA_ASSIGN_OR_RETURN(item.ord, int_column(row, 1));
    KELPA_ASSIGN_OR_RETURN(item.text, text_column(row, 2));
    KELPA_ASSIGN_OR_RETURN(std::int64_t checked, int_column(row, 3));
    item.checked = checked != 0;
    KELPA_ASSIGN_OR_RETURN(item.line_no, int_column(row, 4));
    items.push_back(std::move(item));
    return {};
  }));
  return items;
}

// The counts and plan a panel shows of its items, or of its plans when they have none.
void count_items(ProjectPhasePanelDto& panel) {
  // Call this once, on a fresh panel, because it adds to completed_item_count. The items must
  // already be in plan order and the two plan counts filled in, since both are used below.
  for (const ProjectPlanItemDto& item : panel.items) panel.completed_item_count += item.checked ? 1 : 0;
  panel.total_item_count = static_cast<std::int64_t>(panel.items.size());
  // With items, the first one names the plan to show. Three items with two ticked read 2 of 3,
  // whatever the plan counts are.
  if (!panel.items.empty()) {
    panel.plan_path = panel.items.front().plan_path;
    return;
  }
  // Without items the plan counts stand in, so one finished plan of four reads 1 of 4. plan_path
  // stays unset, and each caller then looks it up in its own way.
  panel.completed_item_count = panel.completed_plan_count;
  panel.total_item_count = panel.total_plan_count;
}

// A regular file at `path` now; any error reading it counts as none.
bool regular_file_exists(const std::string& path) {
  // This overload reports failure through `ec` and returns false where the other would throw. It
  // follows symbolic links, so a link to a regular file counts as one.
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// The panel of a project stored with where it stands: the phase's own plans, found by path, so
// that a milestone numbering its phases anew does not bring in an earlier "Phase 1".
Result<void> fill_panel_from_standing(store::Connection& conn, std::string_view project_id,
                                      const parser::PhaseStanding* phase, ProjectPhasePanelDto& panel) {
  // Without a current phase the panel keeps no items, plan or counts; the loader still fills in
  // the phase name and the state file.
  if (phase == nullptr) return {};
  panel.completed_plan_count = static_cast<std::int64_t>(phase->completed_plan_count);
  panel.total_plan_count = static_cast<std::int64_t>(phase->total_plan_count);
  // The paths travel as one JSON array that json_each unpacks in SQL, so the statement text stays
  // the same for any number of plans. An empty list becomes [] and matches no row.
  Json paths = Json::array();
  for (const std::string& path : phase->plan_paths) paths.push_back(path);
  const std::string paths_json = paths.dump();
  {
    // The join supplies plan_number for the order, and it also leaves out items whose plan has no
    // phase_plans row.
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn.prepare("SELECT plan_items.plan_path, plan_items.ord, plan_items.text, plan_items.checked, "
                     "plan_items.line_no FROM plan_items "
                     "JOIN phase_plans ON phase_plans.project_id = plan_items.project_id "
                     "AND phase_plans.plan_path = plan_items.plan_path "
                     "WHERE plan_items.project_id = ?1 "
                     "AND plan_items.plan_path IN (SELECT value FROM json_each(?2)) "
                     "ORDER BY phase_plans.plan_number, plan_items.ord"));
    st.bind(1, project_id).bind(2, paths_json);
    KELPA_ASSIGN_OR_RETURN(panel.items, read_items(st));
  }
  count_items(panel);
  if (!panel.items.empty()) return {};
  // Reached only when the phase has no check-list items: the plan shown is then its
  // lowest-numbered one with a stored row.
  KELPA_ASSIGN_OR_RETURN(store::Statement st,
                         conn.prepare("SELECT plan_path FROM phase_plans WHERE project_id = ?1 "
                                      "AND plan_path IN (SELECT value FROM json_each(?2)) "
                                      "ORDER BY plan_number, plan_path LIMIT 1"));
  st.bind(1, project_id).bind(2, paths_json);
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (row) {
    KELPA_ASSIGN_OR_RETURN(std::string path, text_column(st, 0));
    panel.plan_path = std::move(path);
  } else if (!phase->plan_paths.empty()) {
    // None of the paths has a stored row, so the first one the standing lists is used.
    panel.plan_path = phase->plan_paths.front();
  }
  return {};
}

// The panel of a project stored by an earlier build: the plans stored under the phase number.
Result<void> fill_panel_from_rows(store::Connection& conn, std::string_view project_id,
                                  const std::optional<std::string>& phase, ProjectPhasePanelDto& panel) {
  {
    // With no current phase, ?2 is NULL and the statement selects nothing, which leaves the panel
    // empty and without an error.
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn.prepare("SELECT plan_items.plan_path, plan_items.ord, plan_items.text, "
                     "plan_items.checked, plan_items.line_no FROM plan_items "
                     "JOIN phase_plans ON phase_plans.project_id = plan_items.project_id "
                     "AND phase_plans.plan_path = plan_items.plan_path "
                     "WHERE plan_items.project_id = ?1 "
                     "AND (?2 IS NOT NULL AND phase_plans.phase_number = ?2) "
                     "ORDER BY phase_plans.plan_number, plan_items.ord"));
    st.bind(1, project_id).bind(2, phase);
    KELPA_ASSIGN_OR_RETURN(panel.items, read_items(st));
  }
  {
    // An aggregate without GROUP BY gives one row even when no plan matches. SUM is NULL in that
    // case while COUNT is 0, hence the COALESCE around the first column only.
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn.prepare("SELECT COALESCE(SUM(CASE WHEN completed_at IS NOT NULL THEN 1 ELSE 0 END), "
                     "0), COUNT(*) FROM phase_plans WHERE project_id = ?1 "
                     "AND (?2 IS NOT NULL AND phase_number = ?2)"));
    st.bind(1, project_id).bind(2, phase);
    KELPA_TRY(store::single_row(st, [&](const store::Statement& row) -> Result<void> {
      KELPA_ASSIGN_OR_RETURN(panel.completed_plan_count, int_column(row, 0));
      KELPA_ASSIGN_OR_RETURN(panel.total_plan_count, int_column(row, 1));
      return {};
    }));
  }
  // A phase whose plans carry no check-list is counted by its plans instead.
  count_items(panel);
  if (!panel.items.empty()) return {};
  KELPA_ASSIGN_OR_RETURN(panel.plan_path, first_phase_plan_path(conn, project_id, phase));
  return {};
}

}  // namespace

Result<ProjectPhasePanelDto> load_project_phase_panel(store::Connection& conn,
                                                      std::string_view project_id) {
  KELPA_ASSIGN_OR_RETURN(auto project, require_project(conn, project_id));
  KELPA_ASSIGN_OR_RETURN(parser::ProjectSnapshot snapshot, read_snapshot(project.parsed_blob));
  ProjectPhasePanelDto panel;
  // Both branches fill the items, counts and plan_path; the fields set after them come from the
  // project row and the snapshot, whichever branch ran.
  if (!snapshot.milestones.empty()) {
    KELPA_TRY(fill_panel_from_standing(conn, project_id, current_phase_standing(snapshot), panel));
  } else {
    KELPA_TRY(fill_panel_from_rows(conn, project_id, project.current_phase_number, panel));
  }
  panel.state_path = project.planning_path + "/STATE.md";
  panel.phase_number = project.current_phase_number;
  panel.phase_name = project.current_phase_name;
  panel.state_excerpt = std::move(snapshot.state_excerpt);
  // Rendered from the panel's copy, because the line above has moved the text out of the snapshot.
  if (panel.state_excerpt) panel.state_excerpt_html = parser::markdown::render_excerpt_html(*panel.state_excerpt);
  panel.state_file_exists = regular_file_exists(panel.state_path);
  // This has to follow the fill step, which settles plan_path. Without a plan path the answer is
  // false and the disk is not asked.
  panel.plan_file_exists = panel.plan_path && regular_file_exists(*panel.plan_path);
  return panel;
}

Json ProjectMilestonePhaseDto::to_json() const {
  Json j = Json::object();
  j["number"] = number;
  j["name"] = optional_json(name);
  j["isCurrent"] = is_current;
  j["completedAt"] = optional_json(completed_at);
  j["completedPlanCount"] = completed_plan_count;
  j["totalPlanCount"] = total_plan_count;
  j["state"] = state;
  return j;
}

Json ProjectMilestoneDto::to_json() const {
  Json j = Json::object();
  j["name"] = optional_json(name);
  // Both functions below that fill this figure keep it between 0 and 100.
  j["progressPct"] = progress_pct;
  j["phaseCount"] = phase_count;
  j["completedPhaseCount"] = completed_phase_count;
  j["isCurrent"] = is_current;
  Json list = Json::array();
  for (const auto& p : phases) list.push_back(p.to_json());
  j["phases"] = std::move(list);
  return j;
}

void push_group_phase(std::vector<MilestonePhaseGroup>& groups, std::optional<std::string> name,
                      ProjectMilestonePhaseDto phase) {
  // Groups stay in the order their first phase arrived, and the first fitting group wins. A group
  // keeps the name it was opened with, even when a later phase spells the milestone differently.
  // Phases without a milestone name gather only in the nameless group.
  for (auto& group : groups) {
    const bool fits = name ? group.name && parser::milestone_match::milestone_names_match(*group.name, *name)
                           : !group.name;
    if (fits) {
      group.phases.push_back(std::move(phase));
      return;
    }
  }
  groups.push_back({std::move(name), {std::move(phase)}});
}

ProjectMilestoneDto milestone_from_group(MilestonePhaseGroup group) {
  ProjectMilestoneDto m;
  m.name = std::move(group.name);
  m.phase_count = static_cast<std::int64_t>(group.phases.size());
  double current_fraction = 0;
  bool seen_current = false;
  for (auto& p : group.phases) {
    // The current phase is never counted as done, even with all its plans finished; it adds its
    // finished share to the progress instead. Only the first current phase adds a share, and one
    // with no plans adds nothing, which also avoids dividing by zero.
    if (p.is_current) {
      if (!seen_current && p.total_plan_count != 0) {
        current_fraction = static_cast<double>(p.completed_plan_count) /
                           static_cast<double>(p.total_plan_count);
      }
      seen_current = true;
      p.state = "current";
      continue;
    }
    // A phase with no plans and no completion time is ahead, not done; without the check for a
    // positive total, 0 of 0 would pass as finished.
    if (p.completed_at || (p.total_plan_count > 0 && p.completed_plan_count >= p.total_plan_count)) {
      ++m.completed_phase_count;
      p.state = "done";
    } else {
      p.state = "ahead";
    }
  }
  m.is_current = seen_current;
  if (m.phase_count > 0) {
    // For example, four phases with two done and the current one at 1 of 2 plans give (2 + 0.5) /
    // 4, or 62.5 percent. The clamp keeps the figure in range if a phase reports more finished
    // plans than it has.
    const double value =
        (static_cast<double>(m.completed_phase_count) + current_fraction) / static_cast<double>(m.phase_count);
    m.progress_pct = 100.0 * std::clamp(value, 0.0, 1.0);
  }
  m.phases = std::move(group.phases);
  return m;
}

namespace {

// The timeline of a project stored with where it stands: each milestone as the scan read it,
// its progress the one figure the header and the card show for the current milestone.
std::vector<ProjectMilestoneDto> milestones_from_standing(const std::vector<parser::MilestoneStanding>& standing) {
  std::vector<ProjectMilestoneDto> out;
  for (const parser::MilestoneStanding& ms : standing) {
    ProjectMilestoneDto m;
    m.name = ms.name;
    // Basis points are hundredths of a percent: 6250 becomes 62.5, and anything above 10000 is
    // shown as 100. The figure is taken from the scan and not worked out again from the phases
    // below.
    m.progress_pct = static_cast<double>(std::min<std::uint64_t>(ms.progress_basis_points, 10000)) / 100.0;
    m.phase_count = static_cast<std::int64_t>(ms.phases.size());
    m.is_current = ms.current;
    for (const parser::PhaseStanding& ps : ms.phases) {
      ProjectMilestonePhaseDto p;
      p.number = ps.number;
      p.name = ps.name;
      p.is_current = ps.state == "current";
      p.completed_at = ps.completed_at;
      p.completed_plan_count = to_i64(ps.completed_plan_count);
      p.total_plan_count = to_i64(ps.total_plan_count);
      p.state = ps.state;
      // The scan's state decides this count; plan counts are not weighed again as
      // milestone_from_group does.
      if (ps.state == "done") ++m.completed_phase_count;
      m.phases.push_back(std::move(p));
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

Result<std::vector<ProjectMilestoneDto>> load_project_milestones(store::Connection& conn,
                                                                 std::string_view project_id) {
  KELPA_ASSIGN_OR_RETURN(auto project, require_project(conn, project_id));
  {
    KELPA_ASSIGN_OR_RETURN(parser::ProjectSnapshot snapshot, read_snapshot(project.parsed_blob));
    // Milestones in the snapshot settle the whole timeline, and neither phase_plans nor the
    // roadmap phases are consulted.
    if (!snapshot.milestones.empty()) return milestones_from_standing(snapshot.milestones);
  }
  KELPA_ASSIGN_OR_RETURN(std::vector<ProjectMilestonePhaseDto> stored,
                         load_stored_phases(conn, project_id));

  std::optional<std::string> current_phase;
  {
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn.prepare("SELECT current_phase_number FROM projects WHERE id = ?1"));
    st.bind(1, project_id);
    KELPA_ASSIGN_OR_RETURN(current_phase,
                           store::single_row(st, [](const store::Statement& row) {
                             return optional_text_column(row, 0);
                           }));
  }
  // This must come before the grouping, because milestone_from_group bases both state and progress
  // on the flag. Numbers are compared as text, so "2" and "02" are different phases.
  for (auto& phase : stored) phase.is_current = current_phase && phase.number == *current_phase;

  KELPA_ASSIGN_OR_RETURN(parser::ProjectSnapshot snapshot, read_snapshot(project.parsed_blob));

  std::vector<MilestonePhaseGroup> groups;
  const std::optional<std::string>& current_milestone = project.current_milestone_name;
  if (!snapshot.roadmap_phases.empty()) {
    // Stored phases are taken out of this map as the roadmap claims them, so what remains after
    // the loop is what the roadmap does not list. The query groups by phase number, so no two
    // entries compete for a key.
    std::map<std::string, ProjectMilestonePhaseDto> by_number;
    for (auto& phase : stored) {
      // The key is copied first because the next line moves the phase, and its number with it.
      std::string key = phase.number;
      by_number.emplace(std::move(key), std::move(phase));
    }
    for (const auto& rp : snapshot.roadmap_phases) {
      // A roadmap phase that names no milestone is put under the project's current one, which may
      // itself have no name.
      std::optional<std::string> group_name = rp.milestone_name ? rp.milestone_name : current_milestone;
      // A stored phase can be claimed once. If the roadmap lists "1" under two milestones, the
      // first takes the stored counts and the second is built from the roadmap alone.
      auto it = by_number.find(rp.number);
      if (it != by_number.end()) {
        ProjectMilestonePhaseDto phase = std::move(it->second);
        by_number.erase(it);
        // A ticked phase is done when the roadmap gives no plan count that says otherwise,
        // also when some of its plans never got a summary.
        if (rp.completed && !rp.total_plan_count) phase.completed_plan_count = phase.total_plan_count;
        push_group_phase(groups, std::move(group_name), std::move(phase));
      } else {
        push_group_phase(groups, std::move(group_name), phase_from_roadmap(rp, current_phase));
      }
    }
    // Stored phases the roadmap does not list, in phase-number text order.
    for (auto& [number, phase] : by_number) {
      push_group_phase(groups, current_milestone, std::move(phase));
    }
  } else if (!stored.empty()) {
    // Without roadmap phases nothing tells milestones apart, so all stored phases form one group
    // under the current milestone's name.
    groups.push_back({current_milestone, std::move(stored)});
  }

  std::vector<ProjectMilestoneDto> out;
  for (auto& group : groups) {
    if (group.phases.empty()) continue;
    out.push_back(milestone_from_group(std::move(group)));
  }
  return out;
}

Result<ProjectSessionsPageDto> list_project_sessions(store::Connection& conn,
                                                     std::string_view project_id,
                                                     const std::optional<std::string>& sort,
                                                     const std::optional<std::string>& direction,
                                                     std::optional<std::int64_t> page,
                                                     std::optional<std::int64_t> page_size) {
  // Both sort arguments are checked before a statement runs. The project itself is not looked up,
  // so an unknown id gives a total of 0 and no rows, not an error.
  auto order = sort_expression(sort);
  if (!order) return AppError::store("invalid session sort");
  auto dir = sort_direction(direction);
  if (!dir) return AppError::store("invalid session sort direction");

  ProjectSessionsPageDto result;
  // The result carries the page and size really used, which may differ from what was asked for,
  // and the offset is worked out from those.
  result.page = effective_page(page);
  result.page_size = effective_page_size(page_size, DEFAULT_PAGE_SIZE);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  {
    // Counts all of the project's sessions, not just this page's, so the page can tell how many
    // more there are.
    KELPA_ASSIGN_OR_RETURN(store::Statement st,
                           conn.prepare("SELECT COUNT(*) FROM sessions WHERE project_id = ?1"));
    st.bind(1, project_id);
    KELPA_ASSIGN_OR_RETURN(result.total, store::single_int(st));
  }

  // The id breaks ties between rows with equal sort keys. Without it their order could change from
  // one query to the next, and a session could show up on two pages or on none.
  std::string sql =
      std::string("SELECT id, source, source_path, started_at, ended_at, duration_ms, "
                  "message_count, COALESCE(tokens_in, 0), COALESCE(tokens_out, 0), ") +
      TOKEN_TOTAL + ", model FROM sessions WHERE project_id = ?1 ORDER BY " + *order + " " +
      *dir + ", id ASC LIMIT ?2 OFFSET ?3";
  KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare(sql));
  st.bind(1, project_id).bind(2, result.page_size).bind(3, offset);
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(ProjectSessionRowDto read, read_project_session_row(row));
    result.rows.push_back(std::move(read));
    return {};
  }));
  return result;
}

}  // namespace kelpa::queries::project_detail
