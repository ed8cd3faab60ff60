#include "app/bootstrap.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app_config.h"
#include "core/app_handle.h"
#include "core/runtime.h"
#include "core/text.h"
#include "settings/settings.h"
#include "store/db.h"
#include "store/migrations.h"
#include "watcher/service.h"

namespace kelpa::app {

namespace {

// "cache.db" -> "cache.db-wal": the extension replaced by "db-wal", as SQLite names it.
std::filesystem::path with_extension(const std::filesystem::path& path, const char* ext) {
  std::filesystem::path p = path;
  p.replace_extension(ext);
  return p;
}

Result<std::shared_ptr<store::Pool>> open_and_migrate(const std::filesystem::path& cache_path) {
  KELPA_ASSIGN_OR_RETURN(auto pool, store::Pool::open(cache_path));
  KELPA_TRY(store::run_migrations(*pool));
  return pool;
}

// As the process acts, not as the user who started it.
bool cannot_write(const std::filesystem::path& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
         (errno == EACCES || errno == EPERM || errno == EROFS);
}

bool no_room_left(const std::filesystem::path& folder) {
  struct statvfs st {};
  return ::statvfs(folder.c_str(), &st) == 0 && st.f_bavail == 0;
}

// Start-up's words for a failure on cache.db. The settings live in it too, so it is never
// deleted for the user, and moving it away is advised only where that is the remedy: for a
// file that SQLite reports as damaged or as no database at all. A locked, full or read-only
// cache is sound and would lose the settings for nothing.
AppError explain_cache_failure(const std::filesystem::path& cache_path, AppError error) {
  if (error.kind() != AppError::Kind::Store) return error;
  const std::string path = path_display(cache_path);
  const std::filesystem::path folder = cache_path.parent_path();
  const store::DatabaseFault fault = store::database_fault_of(error);
  switch (fault) {
    case store::DatabaseFault::Damaged:
      // The store's own words already name the file and the way out.
      if (error.message().find(store::DAMAGED_CACHE_REMEDY) != std::string::npos) return error;
      return AppError::store("cache.db at " + path + " is not a usable database: " + error.message() +
                             "; move it away to start with an empty cache");
    case store::DatabaseFault::Locked:
      return AppError::store("cache.db is locked by another process: " + path);
    case store::DatabaseFault::Full:
      return AppError::store("the disk holding cache.db is full: " + path);
    case store::DatabaseFault::ReadOnly:
    case store::DatabaseFault::CannotOpen:
    case store::DatabaseFault::IoError: {
      // SQLite needs to write the folder too, for the log and its index beside the file.
      if (cannot_write(folder)) {
        return AppError::store("cache.db cannot be written: read-only folder " + path_display(folder));
      }
      if (no_room_left(folder)) return AppError::store("the disk holding cache.db is full: " + path);
      break;
    }
    case store::DatabaseFault::None:
      break;
  }
  return AppError::store("cache.db at " + path + " cannot be used: " + error.message());
}

// The pool on a migrated cache.db and the settings in it.
Result<std::shared_ptr<store::Pool>> open_cache_with_settings(const Paths& paths) {
  KELPA_ASSIGN_OR_RETURN(auto pool, open_migrated_cache_pool(paths.cache_path));
  KELPA_TRY(settings::load_or_initialize(*pool, paths.home_dir));
  return pool;
}

// Another process may hold cache.db only for a moment (a command run beside the window, a
// backup): its lock is waited out for a while before start-up gives up.
Result<std::shared_ptr<store::Pool>> open_cache_waiting_for_lock(const Paths& paths, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool said = false;
  while (true) {
    auto opened = open_cache_with_settings(paths);
    if (opened) return opened;
    if (store::database_fault_of(opened.error()) != store::DatabaseFault::Locked) {
      return explain_cache_failure(paths.cache_path, std::move(opened).error());
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (waited >= wait) {
      return AppError::store("cache.db is locked by another process: " + path_display(paths.cache_path) +
                             "; gave up after waiting " + std::to_string((waited.count() + 500) / 1000) + " s");
    }
    if (!said) {
      std::fprintf(stderr, "cache.db is locked by another process: %s; waiting for it\n",
                   path_display(paths.cache_path).c_str());
      std::fflush(stderr);
      said = true;
    }
    std::this_thread::sleep_for(std::min(wait - waited, std::chrono::milliseconds(500)));
  }
}

}  // namespace

Result<Paths> resolve_paths() {
  Paths p;
  if (const char* home = std::getenv("HOME"); home && *home) {
    p.home_dir = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    p.home_dir = pw->pw_dir;
  } else {
    return AppError::io("unknown path");
  }
  std::filesystem::path data_home;
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    data_home = xdg;
  } else {
    data_home = p.home_dir / ".local" / "share";
  }
  p.app_data_dir = data_home / IDENTIFIER;
  p.cache_path = p.app_data_dir / "cache.db";
  return p;
}

bool is_newer_cache_schema_error(const AppError& error) {
  return error.display().find("migration number that is too high") != std::string::npos;
}

Result<void> remove_cache_files(std::span<const std::filesystem::path> paths) {
  return Runtime::instance().blocking([&]() -> Result<void> {
    for (const auto& path : paths) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return AppError::from_errno(errno);
    }
    return {};
  });
}

Result<std::filesystem::path> move_cache_files_aside(const std::filesystem::path& cache_path) {
  return Runtime::instance().blocking([&]() -> Result<std::filesystem::path> {
    const std::string base = cache_path.native() + ".written-by-newer-version";
    std::string aside = base;
    for (int n = 2;; ++n) {
      struct stat st {};
      if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT) break;
      aside = base + "-" + std::to_string(n);
    }
    const std::pair<std::string, std::string> moves[] = {
        {cache_path.native(), aside},
        {with_extension(cache_path, "db-wal").native(), aside + "-wal"},
        {with_extension(cache_path, "db-shm").native(), aside + "-shm"},
    };
    for (const auto& [from, to] : moves) {
      if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) return AppError::from_errno(errno);
    }
    return std::filesystem::path(aside);
  });
}

Result<std::shared_ptr<store::Pool>> open_migrated_cache_pool(const std::filesystem::path& cache_path) {
  {
    auto first = open_and_migrate(cache_path);
    if (first) return first;
    if (!is_newer_cache_schema_error(first.error())) return std::move(first).error();
    // The failed pool and its connections close here, before the files go.
  }
  KELPA_ASSIGN_OR_RETURN(std::filesystem::path aside, move_cache_files_aside(cache_path));
  std::fprintf(stderr,
               "cache.db at %s was written by a newer version of KELPA Dashboard, or its header is damaged; it was "
               "moved to %s, and an empty cache with default settings takes its place\n",
               path_display(cache_path).c_str(), path_display(aside).c_str());
  std::fflush(stderr);
  return open_and_migrate(cache_path);
}

Result<AppState> bootstrap_from_paths(const Paths& paths, std::chrono::milliseconds cache_lock_wait) {
  KELPA_TRY(Runtime::instance().blocking([&]() -> Result<void> {
    std::error_code ec;
    std::filesystem::create_directories(paths.app_data_dir, ec);
    if (ec) return AppError::io(ec.message());
    return {};
  }));
  KELPA_ASSIGN_OR_RETURN(auto pool, open_cache_waiting_for_lock(paths, cache_lock_wait));

  KELPA_ASSIGN_OR_RETURN(bool cache_ready, Runtime::instance().blocking([&]() -> Result<bool> {
    std::error_code ec;
    (void)std::filesystem::status(paths.cache_path, ec);
    return !ec && std::filesystem::exists(paths.cache_path, ec);
  }));
  BootStatus status;
  status.app_data_dir = path_display(paths.app_data_dir);
  status.cache_path = path_display(paths.cache_path);
  status.cache_ready = cache_ready;
  KELPA_ASSIGN_OR_RETURN(status.wal_enabled, store::wal_enabled(*pool));
  KELPA_ASSIGN_OR_RETURN(status.migrations_applied, store::schema_version(*pool));
  status.settings_initialized = true;

  // The settings load above has validated the stored scan roots. The watch roots are derived
  // and recorded by the watcher's start, so a host that runs no watcher (the headless runner)
  // reads no project row here and reports no watched root.
  return AppState::create(std::move(pool), paths.home_dir, paths.app_data_dir, paths.cache_path,
                          std::move(status));
}

Result<AppState> bootstrap_app(AppHandle& app) {
  KELPA_ASSIGN_OR_RETURN(Paths paths, resolve_paths());
  KELPA_ASSIGN_OR_RETURN(AppState state, bootstrap_from_paths(paths));
  KELPA_TRY(state.pool->map_file_for_reads(CACHE_MAPPED_BYTES));
  if (app.runs_watcher()) KELPA_TRY(watcher::service::start_watcher_service_for_app(app, state.watcher_context()));
  return state;
}

}  // namespace kelpa::app
