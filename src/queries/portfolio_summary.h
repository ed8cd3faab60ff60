// The session figures of the portfolio page, read in one call: per-project session counts for
// seven days, today's totals, and the sessions that belong to no project. The caller supplies
// the day boundaries; nothing here reads a clock or knows a time zone.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "sessions/repo.h"
#include "store/db.h"

namespace kelpa::queries::portfolio {

// One session without a project, one field per column of the recent-unmatched statement.
struct UnmatchedSessionSummary {
  std::string id;
  sessions::SessionSource source = sessions::SessionSource::Claude;
  std::string source_path;
  std::optional<std::string> cwd;
  std::optional<std::int64_t> started_at;
  std::optional<std::string> model;
  std::optional<std::string> index_error;
};

// The seven days the summary counts, as instants in milliseconds: day i runs from starts[i]
// up to starts[i + 1], and the last one, the caller's today, from starts[6] up to and
// including `end`. The caller's days need not be 24 hours long (a daylight-saving change).
struct SummaryDays {
  std::array<std::int64_t, 7> starts{};
  std::int64_t end = 0;
};

struct PortfolioSessionSummary {
  // One zeroed entry per distinct id asked for; slot i counts the sessions that started on
  // day i, so slot 6 is the caller's today.
  std::map<std::string, std::array<std::int64_t, 7>> daily_counts_by_project;
  std::int64_t sessions_today = 0;
  std::int64_t tokens_today = 0;  // input plus output only, whatever the project
  std::int64_t unmatched_total = 0;
  std::int64_t unmatched_claude = 0;
  std::int64_t unmatched_codex = 0;
  std::vector<UnmatchedSessionSummary> recent_unmatched;  // at most 10, newest first
};

// Runs on the calling thread with the borrowed connection; a few statements, no transaction.
Result<PortfolioSessionSummary> load_portfolio_session_summary(store::Connection& conn,
                                                               const std::vector<std::string>& visible_project_ids,
                                                               const SummaryDays& days);

}  // namespace kelpa::queries::portfolio
