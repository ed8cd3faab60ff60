#include "sessions/indexer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/clock.h"
#include "core/text.h"
#include "core/events.h"
#include "core/runtime.h"
#include "sessions/file_indexer.h"
#include "sessions/parallel.h"
#include "store/columns.h"
#include "store/daily_activity.h"
#include "store/project_repo.h"

namespace kelpa::sessions::indexer {

namespace fs = std::filesystem;

namespace {

bool has_jsonl_extension(std::string_view name) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "jsonl") == 0;
}

}  // namespace

Json SessionIndexSummary::to_json() const {
  Json j = Json::object();
  j["root_count"] = root_count;
  j["files_processed"] = files_processed;
  j["sessions_persisted"] = sessions_persisted;
  j["unmatched_count"] = unmatched_count;
  j["error_count"] = error_count;
  return j;
}

Result<std::vector<SessionRoot>> discover_existing_roots(const fs::path& home) {
  return Runtime::instance().blocking([&]() -> Result<std::vector<SessionRoot>> {
    std::vector<SessionRoot> roots;
    for (SessionRoot candidate : {SessionRoot{home / ".claude" / "projects", SessionSource::Claude},
                                  SessionRoot{home / ".codex" / "sessions", SessionSource::Codex}}) {
      std::error_code ec;
      if (fs::is_directory(candidate.path, ec)) roots.push_back(std::move(candidate));
    }
    return roots;
  });
}

void collect_jsonl_files(const fs::path& dir, JsonlWalk& out) {
  auto unreadable = [&](fs::path path, int err) {
    out.unreadable.push_back({std::move(path), AppError::io("folder cannot be read: " + std::string(std::strerror(err)))});
  };
  // readdir itself tells each entry's own type on the usual file systems, so a walk of many
  // logs needs no look-up per entry; only an entry it leaves untyped is looked at, without
  // following a link.
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return unreadable(dir, errno);
  struct CloseOnExit {
    DIR* listing;
    ~CloseOnExit() { ::closedir(listing); }
  } close_on_exit{listing};
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      // The entries listed before the failure stay found.
      if (errno != 0) unreadable(dir, errno);
      return;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        unreadable(dir / name, errno);
        continue;
      }
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG) {
      if (has_jsonl_extension(name)) out.files.push_back(dir / name);
    } else if (type == DT_DIR && name != "index") {
      collect_jsonl_files(dir / name, out);
    }
  }
}

Result<JsonlWalk> discover_jsonl_files(const fs::path& root) {
  return Runtime::instance().blocking([&]() -> Result<JsonlWalk> {
    JsonlWalk walk;
    collect_jsonl_files(root, walk);
    // path's ordering compares component by component, each byte by byte.
    std::stable_sort(walk.files.begin(), walk.files.end());
    return walk;
  });
}

Result<void> prune_ignored_codex_index_paths(store::Pool& pool, const fs::path& dir) {
  const std::string text = stored_path_text(dir);
  return pool.with_connection([&](store::Connection& conn) -> Result<void> {
    KELPA_TRY(repo::prune_indexed_paths_under(conn, text));
    return {};
  });
}

Result<std::uint64_t> load_unmatched_count(store::Pool& pool) {
  return pool.with_connection([](store::Connection& conn) -> Result<std::uint64_t> {
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("SELECT COUNT(*) FROM sessions WHERE project_id IS NULL"));
    KELPA_ASSIGN_OR_RETURN(std::int64_t count, store::single_int(st));
    return static_cast<std::uint64_t>(count);
  });
}

Result<void> raise_project_activity(store::Pool& pool) {
  const std::int64_t now = unix_timestamp_ms();
  return pool.with_connection(
      [&](store::Connection& conn) { return store::project_repo::raise_last_activity(conn, std::nullopt, now); });
}

Result<void> rebuild_daily_activity(store::Pool& pool) {
  const std::int64_t now = unix_timestamp_ms();
  return pool.with_connection([&](store::Connection& conn) {
    return store::daily_activity::rebuild_window(conn, ACTIVITY_WINDOW_DAYS, now);
  });
}

Result<SessionIndexSummary> index_session_roots(const fs::path& home, std::shared_ptr<store::Pool> pool,
                                                const IndexProgress& progress) {
  namespace ev = session_index_event;
  SessionIndexSummary summary;
  KELPA_ASSIGN_OR_RETURN(std::vector<SessionRoot> roots, discover_existing_roots(home));
  summary.root_count = roots.size();
  KELPA_TRY(progress(ev::Started{summary.root_count}));

  KELPA_ASSIGN_OR_RETURN(std::vector<ProjectRoot> projects, file_indexer::load_known_project_roots(*pool));
  // Sessions without a project, states left without a session and Codex states whose session
  // has messages but no tokens: those logs are read again from their start in this run.
  KELPA_TRY(pool->with_connection([](store::Connection& c) { return repo::prune_unmatched_sessions(c); }));
  KELPA_TRY(pool->with_connection([](store::Connection& c) { return repo::prune_orphan_index_states(c); }));
  KELPA_TRY(pool->with_connection([](store::Connection& c) { return repo::prune_tokenless_codex_index_states(c); }));

  for (const SessionRoot& root : roots) {
    const std::string source = std::string(source_text(root.source));
    if (root.source == SessionSource::Codex) KELPA_TRY(prune_ignored_codex_index_paths(*pool, root.path / "index"));
    // The walk comes first, so that the folder's message can say how many logs the run holds.
    KELPA_ASSIGN_OR_RETURN(JsonlWalk walk, discover_jsonl_files(root.path));
    // The folder's count is of the reports to come: one per log, one per folder not read.
    KELPA_TRY(progress(
        ev::SourceStarted{source, path_display(root.path), walk.files.size() + walk.unreadable.size()}));
    for (const UnreadablePath& skipped : walk.unreadable) {
      ++summary.files_processed;
      ++summary.error_count;
      KELPA_TRY(progress(ev::FileIndexError{source, path_display(skipped.path), skipped.error.display()}));
    }
    std::vector<fs::path> files = std::move(walk.files);
    // Each file is reported as it finishes, not once the whole folder is done.
    KELPA_TRY(parallel::index_session_files_bounded(
        pool, root.source, projects, std::move(files), [&](SessionFileIndexOutcome& outcome) -> Result<void> {
          ++summary.files_processed;
          if (outcome.result.ok()) {
            const IndexedFileResult& r = outcome.result.value();
            summary.sessions_persisted += r.sessions_persisted;
            return progress(ev::FileIndexed{source, path_display(outcome.source_path), r.sessions_persisted,
                                            r.live_partial});
          }
          ++summary.error_count;
          return progress(ev::FileIndexError{source, path_display(outcome.source_path),
                                             outcome.result.error().display()});
        }));
  }

  KELPA_ASSIGN_OR_RETURN(summary.unmatched_count, load_unmatched_count(*pool));
  // Like the activity table below, the projects' times follow the sessions; a failure here
  // leaves them as they were and does not undo what the run stored.
  if (auto raised = raise_project_activity(*pool); !raised) {
    std::fprintf(stderr, "project activity update failed after session index: %s\n", raised.error().display().c_str());
  }
  if (auto rebuilt = rebuild_daily_activity(*pool); rebuilt) {
    KELPA_TRY(progress(ev::App{app_event::DailyActivityUpdated{}}));
  } else {
    std::fprintf(stderr, "daily_activity rebuild failed after session index: %s\n",
                 rebuilt.error().display().c_str());
  }
  KELPA_TRY(progress(ev::Finished{summary.files_processed, summary.sessions_persisted, summary.unmatched_count,
                                       summary.error_count}));
  return summary;
}

}  // namespace kelpa::sessions::indexer
