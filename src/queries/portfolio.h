// The portfolio page: the visible projects' cards with their seven-day sparklines, the hidden
// projects, today's totals and the sessions that belong to no project.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "queries/portfolio_summary.h"
#include "queries/project.h"
#include "store/db.h"
#include "store/project_repo.h"

namespace kelpa::queries::portfolio {

using project::ProjectDetailDto;

struct SessionSparklineDayDto {
  std::string date;  // the local day's start in epoch milliseconds, as decimal text
  std::int64_t count = 0;
};

// One visible project on the portfolio page: its detail fields and a 7-day sparkline.
struct PortfolioProjectCardDto {
  ProjectDetailDto project;
  std::vector<SessionSparklineDayDto> session_sparkline_7d;  // oldest day first
  std::int64_t sessions_last_7d = 0;

  static PortfolioProjectCardDto from(store::project_repo::StoredProjectSnapshot p);
  Json to_json() const;
};

struct HiddenProjectDto {
  std::string id;
  std::string name;
  std::string root_path;
  std::string next_command;

  static HiddenProjectDto from(store::project_repo::StoredProjectSnapshot p);
  Json to_json() const;
};

struct RecentUnmatchedSessionDto {
  std::string id;
  std::string source;
  std::string source_path;
  std::optional<std::int64_t> started_at;

  static RecentUnmatchedSessionDto from(const queries::portfolio::UnmatchedSessionSummary& s);
  Json to_json() const;
};

struct PortfolioStatsDto {
  std::uint64_t projects_tracked = 0;
  std::uint64_t active_milestones = 0;
  std::uint64_t sessions_today = 0;
  std::uint64_t tokens_today = 0;
};

struct UnmatchedSessionsDto {
  std::uint64_t count = 0;
  std::string label;
  std::int64_t claude_count = 0;
  std::int64_t codex_count = 0;
  std::vector<RecentUnmatchedSessionDto> recent;
};

struct PortfolioDto {
  PortfolioStatsDto stats;
  std::vector<PortfolioProjectCardDto> projects;
  std::vector<HiddenProjectDto> hidden_projects;
  UnmatchedSessionsDto unmatched_sessions;

  Json to_json() const;
  // Appends to_json()'s compact text (escaping all but ASCII when `ascii` is set) without
  // holding the whole tree: with ten thousand cards the tree is tens of megabytes.
  void write_json(std::string& out, bool ascii) const;

 private:
  Json to_json_head() const;  // stats and unmatchedSessions, the parts without a card
};

// The portfolio as of `now_ms`, with the projects whose ids are in `hidden` listed apart:
// "today" and the sparkline days are local days, today running up to `now_ms` (a session
// started after it counts nowhere). Runs on the calling thread with the borrowed connection.
Result<PortfolioDto> load_portfolio(store::Connection& conn, const std::set<std::string>& hidden,
                                    std::int64_t now_ms);

}  // namespace kelpa::queries::portfolio
