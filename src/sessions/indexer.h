// The bulk index run behind `index_sessions`: finds the two session-log folders, cleans up the
// index rows a fresh run must not trust, indexes every log file incrementally a few at a time,
// reports each step to its caller and rebuilds the recent activity days.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/json.h"
#include "sessions/repo.h"
#include "store/daily_activity.h"
#include "store/pool.h"

namespace kelpa::sessions::indexer {

// Receives each step of a run; an error ends the run with it.
using IndexProgress = std::function<Result<void>(const SessionIndexEvent&)>;

struct SessionRoot {
  std::filesystem::path path;
  SessionSource source = SessionSource::Claude;
};

struct SessionIndexSummary {
  std::uint64_t root_count = 0;
  std::uint64_t files_processed = 0;
  std::uint64_t sessions_persisted = 0;
  std::uint64_t unmatched_count = 0;
  std::uint64_t error_count = 0;

  // Snake-case keys, like the progress messages.
  Json to_json() const;
};

// Runs the whole index. Any thread; blocks until the run ends. Each step goes to `progress`; a
// step it refuses ends the run with that error.
[[nodiscard]] Result<SessionIndexSummary> index_session_roots(const std::filesystem::path& home,
                                                              std::shared_ptr<store::Pool> pool,
                                                              const IndexProgress& progress);

// home/.claude/projects (claude), then home/.codex/sessions (codex), those that are folders.
[[nodiscard]] Result<std::vector<SessionRoot>> discover_existing_roots(const std::filesystem::path& home);

// A folder of a session folder (or an entry in one) that could not be read, and why.
struct UnreadablePath {
  std::filesystem::path path;
  AppError error;
};

// What the walk of a session folder found.
struct JsonlWalk {
  std::vector<std::filesystem::path> files;
  std::vector<UnreadablePath> unreadable;
};

// Appends every regular file named *.jsonl under `dir` (depth first, listing order), skipping
// folders named "index" and every symbolic link. A folder or entry that cannot be read is
// noted in `out.unreadable` and the walk goes on with the rest: one folder the user cannot
// read must not keep every other log out of the index.
void collect_jsonl_files(const std::filesystem::path& dir, JsonlWalk& out);

// The walk of one session folder, its files sorted by path component by component.
[[nodiscard]] Result<JsonlWalk> discover_jsonl_files(const std::filesystem::path& root);

// Forgets the logs in the Codex folder's "index" directory, which the walk never visits.
[[nodiscard]] Result<void> prune_ignored_codex_index_paths(store::Pool& pool, const std::filesystem::path& dir);

[[nodiscard]] Result<std::uint64_t> load_unmatched_count(store::Pool& pool);

// How many local days, ending today, the activity table is rebuilt over: the longest window
// the heatmap may ask for, so that none of its days is left uncounted.
inline constexpr std::int64_t ACTIVITY_WINDOW_DAYS = store::daily_activity::MAX_WINDOW_DAYS;

// Raises every project's latest activity to the end of its newest session.
[[nodiscard]] Result<void> raise_project_activity(store::Pool& pool);

// Rebuilds the last ACTIVITY_WINDOW_DAYS local days of the activity table.
[[nodiscard]] Result<void> rebuild_daily_activity(store::Pool& pool);

}  // namespace kelpa::sessions::indexer
