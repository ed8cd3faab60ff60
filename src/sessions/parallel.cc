#include "sessions/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime.h"
#include "core/text.h"
#include "sessions/logs/log_scan.h"

namespace kelpa::sessions::parallel {

namespace {
// Past this a batch saves little more and holds back its logs' reports for longer.
constexpr std::size_t MAX_BATCH = 64;
}  // namespace

std::size_t files_in_flight() { return std::min(Runtime::instance().core_count(), MAX_FILES_IN_FLIGHT); }

std::vector<SessionFileIndexOutcome> index_session_files_bounded(std::shared_ptr<store::Pool> pool,
                                                                 SessionSource source,
                                                                 const std::vector<ProjectRoot>& roots,
                                                                 std::vector<std::filesystem::path> files) {
  std::vector<SessionFileIndexOutcome> outcomes;
  outcomes.reserve(files.size());
  auto collected = index_session_files_bounded(pool, source, roots, std::move(files),
                                               [&outcomes](SessionFileIndexOutcome& outcome) -> Result<void> {
                                                 outcomes.push_back(std::move(outcome));
                                                 return {};
                                               });
  (void)collected;  // the collecting sink never fails
  return outcomes;
}

namespace {

// Writes the logs the tasks read, a batch at a time, on a blocking thread of its own: the run's
// thread meanwhile goes on starting logs in the places of those that finished, where a batch
// written on it left them idle for the length of the write. The outcomes go back to the run's
// thread, which reports them.
class BatchWriter {
 public:
  BatchWriter(std::shared_ptr<store::Pool> pool, const std::vector<ProjectRoot>& roots)
      : pool_(std::move(pool)), roots_(roots) {}
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;
  // A batch being written must not outlive what it reads.
  ~BatchWriter() { (void)wait_written(); }

  // Starts writing `batch`. Only while not busy.
  void start(std::vector<PreparedOutcome> batch) {
    {
      std::lock_guard lock(mu_);
      busy_ = true;
    }
    Runtime::instance().spawn_blocking([this, batch = std::move(batch)]() mutable noexcept {
      std::vector<SessionFileIndexOutcome> outcomes;
      try {
        outcomes = write(batch);
      } catch (const std::exception& e) {
        for (PreparedOutcome& f : batch) outcomes.push_back({std::move(f.source_path), AppError::io(e.what())});
      }
      std::lock_guard lock(mu_);
      for (SessionFileIndexOutcome& o : outcomes) written_.push_back(std::move(o));
      busy_ = false;
      cv_.notify_all();
    });
  }

  // What was written, once no batch is being written; none while one is. Only the run's thread
  // starts batches, so the writer stays idle after this gave a value until the next start().
  std::optional<std::vector<SessionFileIndexOutcome>> take_written_if_idle() {
    std::lock_guard lock(mu_);
    if (busy_) return std::nullopt;
    return std::exchange(written_, {});
  }

  // Waits for the batch being written, if any, and takes what was written.
  std::vector<SessionFileIndexOutcome> wait_written() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !busy_; });
    return std::exchange(written_, {});
  }

 private:
  std::vector<SessionFileIndexOutcome> write(std::vector<PreparedOutcome>& batch) {
    std::vector<file_indexer::PreparedFile> prepared;
    std::vector<std::size_t> prepared_index;
    std::vector<SessionFileIndexOutcome> outcomes;
    outcomes.reserve(batch.size());
    for (PreparedOutcome& f : batch) {
      outcomes.push_back({std::move(f.source_path), AppError::io("not indexed")});
      if (f.prepared) {
        prepared_index.push_back(outcomes.size() - 1);
        prepared.push_back(std::move(*f.prepared));
      } else {
        outcomes.back().result = std::move(f.prepared).error();
      }
    }
    std::vector<Result<IndexedFileResult>> written = file_indexer::write_prepared_files(*pool_, prepared, roots_);
    for (std::size_t k = 0; k < written.size(); ++k) outcomes[prepared_index[k]].result = std::move(written[k]);
    return outcomes;
  }

  std::shared_ptr<store::Pool> pool_;
  const std::vector<ProjectRoot>& roots_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
  std::vector<SessionFileIndexOutcome> written_;
};

// The logs of a bulk run read by a few readers, each on a blocking thread for the length of the
// run, each taking the next log itself as soon as it is done with one: a task started per log
// cost a thread's wake-up and the run thread's hand-over for every log.
class ReaderSet {
 public:
  // What the readers produced since the last take: the logs settled as they were read (each
  // written already, or unchanged), and the logs read and not written yet.
  struct Taken {
    std::vector<SessionFileIndexOutcome> settled;
    std::vector<PreparedOutcome> read;
  };

  // `ends_complete`: `ends` holds every stored state of the source as the run began.
  ReaderSet(std::vector<std::filesystem::path> files, std::shared_ptr<store::Pool> pool, SessionSource source,
            const std::vector<ProjectRoot>& roots, const repo::ParsedEnds& ends, bool ends_complete)
      : ends_complete_(ends_complete),
        queue_(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end())),
        pool_(std::move(pool)),
        source_(source),
        roots_(roots),
        ends_(ends) {}
  ReaderSet(const ReaderSet&) = delete;
  ReaderSet& operator=(const ReaderSet&) = delete;
  // Lets the readers finish the logs they hold, starting no further one: a reader must not
  // outlive the set it takes its logs from.
  ~ReaderSet() {
    std::unique_lock lock(mu_);
    stopped_ = true;
    cv_.wait(lock, [&] { return running_ == 0; });
  }

  // Starts as many readers as there are logs to read, files_in_flight() at most.
  void start() {
    std::size_t readers = 0;
    {
      std::lock_guard lock(mu_);
      readers = std::min(files_in_flight(), queue_.size());
      running_ = readers;
    }
    for (std::size_t i = 0; i < readers; ++i) Runtime::instance().spawn_blocking([this]() noexcept { read_logs(); });
  }

  // Waits for something read, then takes all there is; `done` once every reader has ended and
  // everything was taken.
  Taken take(bool& done) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !settled_.empty() || !read_.empty() || running_ == 0; });
    done = running_ == 0;
    return {std::exchange(settled_, {}), std::exchange(read_, {})};
  }

 private:
  void read_logs() noexcept {
    while (true) {
      std::filesystem::path path;
      {
        std::lock_guard lock(mu_);
        if (stopped_ || queue_.empty()) {
          --running_;
          cv_.notify_all();
          return;
        }
        path = std::move(queue_.front());
        queue_.pop_front();
      }
      std::optional<SessionFileIndexOutcome> settled;
      std::optional<PreparedOutcome> read;
      try {
        // A log that ends where its last read stopped is unchanged; one that grew by little
        // costs less written at once than held for the next batch.
        auto end = ends_.find(stored_path_text(path));
        const std::optional<std::int64_t> unread =
            end != ends_.end() ? file_indexer::unread_log_bytes(path, end->second) : std::nullopt;
        if (unread && *unread <= INLINE_READ_BYTES) {
          settled.emplace(SessionFileIndexOutcome{
              path, *unread == 0 ? IndexedFileResult{} : file_indexer::index_session_file(*pool_, source_, path, roots_)});
        } else {
          // Already on a blocking thread: the file and database steps run inline.
          // A log that had no state then needs no look for one now: the write checks it did not get one.
          const bool unstored = ends_complete_ && end == ends_.end();
          read.emplace(
              PreparedOutcome{path, file_indexer::prepare_session_file(*pool_, source_, path, roots_, unstored)});
        }
      } catch (const std::exception& e) {
        read.emplace(PreparedOutcome{path, AppError::io(e.what())});
      } catch (...) {
        read.emplace(PreparedOutcome{path, AppError::io("task panicked")});
      }
      std::lock_guard lock(mu_);
      if (settled) settled_.push_back(std::move(*settled));
      if (read) read_.push_back(std::move(*read));
      cv_.notify_all();
    }
  }

  const bool ends_complete_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::filesystem::path> queue_;
  std::shared_ptr<store::Pool> pool_;
  SessionSource source_;
  const std::vector<ProjectRoot>& roots_;  // resolved once and shared by all readers
  const repo::ParsedEnds& ends_;
  bool stopped_ = false;
  std::size_t running_ = 0;
  std::vector<SessionFileIndexOutcome> settled_;
  std::vector<PreparedOutcome> read_;
};

}  // namespace

Result<void> index_session_files_bounded(std::shared_ptr<store::Pool> pool, SessionSource source,
                                         const std::vector<ProjectRoot>& roots, std::vector<std::filesystem::path> files,
                                         const OutcomeSink& sink) {
  // One read for the whole run instead of one per log. Should it fail, each log's reader reads
  // its own state and meets the failure there.
  repo::ParsedEnds ends;
  auto loaded = file_indexer::load_parsed_ends(*pool, source);
  if (loaded.ok()) ends = std::move(*loaded);
  // Declared before the readers, so that it ends after every one of them has given its buffers back.
  ScanBufferHold buffers(files_in_flight());
  // Ends the batch being written after the readers have stopped, when the sink ends the run;
  // what that batch wrote is then not reported.
  BatchWriter writer(pool, roots);
  ReaderSet readers(std::move(files), pool, source, roots, ends, loaded.ok());
  auto report = [&](std::vector<SessionFileIndexOutcome> outcomes) -> Result<void> {
    for (SessionFileIndexOutcome& outcome : outcomes) KELPA_TRY(sink(outcome));
    return {};
  };
  // Logs read but not written yet. The readers go on with the next logs at once, so reading
  // goes on while they wait; they are written together, a commit per batch instead of one per
  // log. The first batch is no larger than the logs in flight, so the first report comes early;
  // each batch after it is twice the one before, up to MAX_BATCH, since a commit costs about as
  // much for one log as for many. A batch is reported before the next one is written.
  std::deque<PreparedOutcome> pending;
  std::size_t batch = files_in_flight();
  auto hand_over = [&] {
    std::vector<PreparedOutcome> next;
    while (next.size() < batch && !pending.empty()) {
      next.push_back(std::move(pending.front()));
      pending.pop_front();
    }
    writer.start(std::move(next));
    batch = std::min(batch * 2, MAX_BATCH);
  };
  readers.start();
  bool done = false;
  while (!done) {
    ReaderSet::Taken taken = readers.take(done);
    // Outcomes settled by the readers first, then those of the logs read.
    KELPA_TRY(report(std::move(taken.settled)));
    for (PreparedOutcome& f : taken.read) pending.push_back(std::move(f));
    if (auto written = writer.take_written_if_idle()) {
      KELPA_TRY(report(std::move(*written)));
      // Once no log is left to read, each is written as it comes: nothing would join it.
      if (!pending.empty() && (pending.size() >= batch || done)) hand_over();
    }
  }
  while (!pending.empty()) {
    KELPA_TRY(report(writer.wait_written()));
    hand_over();
  }
  KELPA_TRY(report(writer.wait_written()));
  return {};
}

}  // namespace kelpa::sessions::parallel
