#include "store/pool.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace kelpa::store {

namespace {

Result<void> set_mapped_bytes(Connection& conn, std::int64_t bytes) {
  return conn.exec("PRAGMA mmap_size = " + std::to_string(bytes));
}

constexpr int BUSY_TIMEOUT_MS = 5000;

Result<void> switch_to_wal(Connection& conn) {
  // Switching a new file to WAL needs it to itself for a moment. When several processes open a
  // new cache at once, SQLite answers some of them "database is locked" at once instead of
  // waiting (a reader waiting for the writer could deadlock with it), so wait here as long as
  // the busy timeout would.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
  std::chrono::milliseconds pause(1);
  for (;;) {
    Result<void> switched = conn.exec("PRAGMA journal_mode = WAL");
    if (switched || !is_busy_error(switched.error()) || Clock::now() >= deadline) return switched;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// A new connection on the cache file, set up for use. Blocking.
Result<std::unique_ptr<Connection>> open_configured(const std::filesystem::path& path) {
  auto conn = Connection::open(path);
  if (!conn) return AppError::store("Error occurred while creating a new object: " + conn.error().message());
  auto c = std::make_unique<Connection>(std::move(conn).value());
  if (auto set = configure_connection(*c); !set) {
    return AppError::store("Error occurred while running the new-connection set-up step: " + set.error().message());
  }
  return c;
}

}  // namespace

PooledConnection::~PooledConnection() {
  if (pool_ && conn_) pool_->release(std::move(conn_), sweeps_);
}

Result<std::shared_ptr<Pool>> Pool::open(std::filesystem::path path) {
  return std::shared_ptr<Pool>(new Pool(std::move(path)));
}

std::size_t Pool::open_count() const {
  std::lock_guard lock(mu_);
  return open_;
}

std::size_t Pool::waiting_count() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

Result<PooledConnection> Pool::acquire() {
  std::unique_lock lock(mu_);
  // Nobody passes those already in line.
  if (waiters_.empty() && !idle_.empty()) {
    auto conn = std::move(idle_.front());
    idle_.pop_front();
    return PooledConnection(shared_from_this(), std::move(conn));
  }
  if (waiters_.empty() && open_ + opening_ < MAX_CONNECTIONS) {
    ++opening_;
    lock.unlock();
    return open_new();
  }
  // Each waiter sleeps on its own condition: a returned connection wakes the one borrower it is
  // given to, not every borrower in line only for all but one to sleep again.
  Waiter me;
  waiters_.push_back(&me);
  me.cv.wait(lock, [&] { return me.conn || me.may_open; });
  if (me.conn) return PooledConnection(shared_from_this(), std::move(me.conn));
  lock.unlock();
  return open_new();  // the place was counted in opening_ for this waiter
}

Result<PooledConnection> Pool::open_new() {
  std::unique_lock lock(mu_, std::defer_lock);
  auto opened = Runtime::instance().blocking([&] { return open_configured(path_); });

  lock.lock();
  --opening_;
  if (!opened) {
    // The place is free again: the next in line tries for itself.
    offer_place_locked();
    return std::move(opened).error();
  }
  ++open_;
  return PooledConnection(shared_from_this(), std::move(opened).value());
}

void Pool::offer_place_locked() {
  if (waiters_.empty() || open_ + opening_ >= MAX_CONNECTIONS) return;
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  ++opening_;
  next->may_open = true;
  // Under the lock: once it is released the waiter may return and its condition be gone.
  next->cv.notify_one();
}

Result<PooledConnection> Pool::acquire_for_sweep() {
  std::unique_lock lock(mu_);
  if (mapped_bytes_ <= 0 || sweep_lent_) {
    lock.unlock();
    return acquire();
  }
  sweep_lent_ = true;
  std::unique_ptr<Connection> conn = std::move(sweep_);
  const std::int64_t mapped_bytes = mapped_bytes_;
  lock.unlock();

  auto ready = Runtime::instance().blocking([&]() -> Result<void> {
    if (!conn) {
      auto opened = open_configured(path_);
      if (!opened) return std::move(opened).error();
      conn = std::move(opened).value();
    }
    // Set on every loan: the limit may have changed since the last.
    return set_mapped_bytes(*conn, mapped_bytes);
  });
  if (!ready) {
    lock.lock();
    sweep_lent_ = false;
    if (conn) sweep_ = std::move(conn);  // opened; only the mapping failed
    return std::move(ready).error();
  }
  return PooledConnection(shared_from_this(), std::move(conn), true);
}

Result<void> Pool::map_file_for_reads(std::int64_t bytes) {
  std::lock_guard lock(mu_);
  mapped_bytes_ = bytes;
  if (sweep_ && !sweep_lent_) KELPA_TRY(set_mapped_bytes(*sweep_, bytes));
  return {};
}

void Pool::release(std::unique_ptr<Connection> conn, bool sweeps) {
  std::lock_guard lock(mu_);
  if (sweeps) {
    sweep_ = std::move(conn);
    sweep_lent_ = false;
    return;  // no borrower waits for it
  }
  if (waiters_.empty()) {
    idle_.push_back(std::move(conn));
    return;
  }
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->conn = std::move(conn);
  // Under the lock: once it is released the waiter may return and its condition be gone.
  next->cv.notify_one();
}

Result<void> configure_connection(Connection& conn) {
  // The busy timeout comes first: switching to WAL takes a lock, and another process that
  // opens the same file at that moment would otherwise fail at once with "database is locked".
  int rc = sqlite3_busy_timeout(conn.raw(), BUSY_TIMEOUT_MS);
  if (rc != SQLITE_OK) return sqlite_error(conn.raw(), rc);
  KELPA_TRY(switch_to_wal(conn));
  KELPA_TRY(conn.exec("PRAGMA synchronous = NORMAL"));
  KELPA_TRY(conn.exec("PRAGMA foreign_keys = ON"));
  return {};
}

}  // namespace kelpa::store
