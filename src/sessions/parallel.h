// The reading of a bulk index run, a few logs in flight: one per core the process may run on,
// at most MAX_FILES_IN_FLIGHT; the run writes what is read in batches.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "sessions/file_indexer.h"
#include "store/pool.h"

namespace kelpa::sessions::parallel {

// Reading a log is almost all of a task's work and needs no lock, so the cores are kept busy
// by a reader per core; a reader borrows a database connection only for the moment its stored
// rows are read, and the run writes what the readers read itself, a batch at a time. Past eight
// the readers gain little on a log tree and would hold more threads for the length of the run.
inline constexpr std::size_t MAX_FILES_IN_FLIGHT = 8;
// The cores the process may run on, at least 2 and at most MAX_FILES_IN_FLIGHT.
std::size_t files_in_flight();
// A log with at most this many bytes past its last read is indexed at once in a bulk run, by
// whoever takes it: so small a read costs less than handing the file on and back.
inline constexpr std::int64_t INLINE_READ_BYTES = 64 * 1024;

// A task's report: the path it was given and what its read found, not yet written.
struct PreparedOutcome {
  std::filesystem::path source_path;
  Result<file_indexer::PreparedFile> prepared;
};

// Indexes every file, files_in_flight() at a time; the outcomes in the order the files finished.
std::vector<SessionFileIndexOutcome> index_session_files_bounded(std::shared_ptr<store::Pool> pool,
                                                                 SessionSource source,
                                                                 const std::vector<ProjectRoot>& roots,
                                                                 std::vector<std::filesystem::path> files);

// Handed each outcome as its file finishes, on the caller's thread; an error ends the run.
using OutcomeSink = std::function<Result<void>(SessionFileIndexOutcome&)>;

// The same, handing each outcome to `sink` once its file is written, so that a long run
// reports as it goes. The logs are read by files_in_flight() readers, each taking the next log
// as soon as it is done with one, and written a batch at a time, those read meanwhile together:
// the first batch at most files_in_flight() logs, each later one up to twice the one before.
// The next batch is written only once the sink has had the last one. The first error of the
// sink ends the run once the files under way have been read (what they read is then not
// written), and is returned.
[[nodiscard]] Result<void> index_session_files_bounded(std::shared_ptr<store::Pool> pool, SessionSource source,
                                                       const std::vector<ProjectRoot>& roots,
                                                       std::vector<std::filesystem::path> files,
                                                       const OutcomeSink& sink);

}  // namespace kelpa::sessions::parallel
