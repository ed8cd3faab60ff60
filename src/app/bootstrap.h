// Start-up steps that need no window: folders, cache database, settings, shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "app/app_state.h"
#include "core/error.h"
#include "store/pool.h"

namespace kelpa {
class AppHandle;
}

namespace kelpa::app {

struct Paths {
  std::filesystem::path home_dir;
  std::filesystem::path app_data_dir;
  std::filesystem::path cache_path;
};

// Home from $HOME (else the password database; "unknown path" when neither knows it); data
// folder $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier.
Result<Paths> resolve_paths();

// How long start-up keeps trying a cache.db that another process holds locked (each try
// waits out the connection's own busy timeout) before it gives up and says so.
inline constexpr std::chrono::milliseconds CACHE_LOCK_WAIT{30'000};

// Creates the data folder, opens and migrates cache.db (resetting a database written by a
// newer build once), loads or creates the settings, records the boot status, builds the state
// and records the initial watch-root statuses. A cache.db locked by another process is tried
// again for `cache_lock_wait`. A failure on cache.db says what is wrong with it and where it
// is; only a file SQLite reports as damaged or as no database is worth moving away, and only
// then does the message advise it. Any thread but a blocking-pool one.
Result<AppState> bootstrap_from_paths(const Paths& paths, std::chrono::milliseconds cache_lock_wait = CACHE_LOCK_WAIT);

// How much of cache.db the window program's connection for sweeps (the charts and the list over
// every session) reads through a memory mapping: all of it, as far as SQLite's own ceiling
// allows (2 GiB less 64 KiB in Debian's build). A million sessions take about 900 MB, and every
// page beyond the mapping costs a read call and a copy each time a sweep passes it. Only the
// pages read take memory, and the kernel may drop them.
inline constexpr std::int64_t CACHE_MAPPED_BYTES = 2LL << 30;

// The whole window-less start-up: resolve_paths, bootstrap_from_paths, the cache mapped for
// reads (the program runs for long), then the first watcher generation when the host runs the
// watcher. Any thread but a blocking-pool one.
Result<AppState> bootstrap_app(AppHandle& app);

// Opens the pool and migrates it. A database written by a newer build is moved aside with its
// -wal and -shm files (move_cache_files_aside) and built afresh, once; every other failure is
// returned as is.
Result<std::shared_ptr<store::Pool>> open_migrated_cache_pool(const std::filesystem::path& cache_path);

// Deletes the files in order; a missing file is fine, the first other failure stops and is
// returned as Io, leaving the later files untouched.
Result<void> remove_cache_files(std::span<const std::filesystem::path> paths);

// Moves cache.db, then its -wal and -shm files, to a name beside it that says why
// ("cache.db.written-by-newer-version", or that name with "-2", "-3", ... when it is taken),
// the side files as SQLite would name them for the new name, so that the file opens there
// with everything it held. What looks like a newer build's file may be one whose header lost
// a bit, and the user's settings are in it: it is kept, never deleted. Missing side files are
// fine; the first other failure is returned as Io. Returns the new name of cache.db.
Result<std::filesystem::path> move_cache_files_aside(const std::filesystem::path& cache_path);

// Whether the error says the database records more migrations than this build knows.
bool is_newer_cache_schema_error(const AppError& error);

}  // namespace kelpa::app
