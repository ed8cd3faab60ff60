// The cache database's connection pool: at most four connections, opened on demand and set up
// with configure_connection; idle connections are handed out oldest-idle first and waiting
// borrowers are served in arrival order, without a time limit. A returned connection goes
// straight to the borrower first in line, and only that borrower is woken. Beside them one
// connection for the sweeps over the sessions, the only one that reads through a memory mapping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/error.h"
#include "core/runtime.h"
#include "store/db.h"

namespace kelpa::store {

class Pool;

// A borrowed connection; returns to its pool when destroyed. Move-only.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& o) noexcept
      : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), sweeps_(o.sweeps_) {}
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();

  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }
  Connection& get() { return *conn_; }

  // Runs one job with this connection on the blocking pool. A job that throws becomes
  // Store "Panic".
  template <class F>
  auto run(F&& job) -> std::invoke_result_t<F, Connection&> {
    using R = std::invoke_result_t<F, Connection&>;
    Connection& conn = *conn_;
    return Runtime::instance().blocking([&]() -> R {
      try {
        return job(conn);
      } catch (...) {
        return AppError::store("Panic");
      }
    });
  }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, bool sweeps = false)
      : pool_(std::move(pool)), conn_(std::move(conn)), sweeps_(sweeps) {}
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  bool sweeps_;  // the pool's connection for sweeps, which goes back to its own place
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static constexpr std::size_t MAX_CONNECTIONS = 4;

  // Builds the pool; opens no connection and does not touch the file.
  static Result<std::shared_ptr<Pool>> open(std::filesystem::path path);

  // Waits (first come, first served, no time limit) for a connection.
  Result<PooledConnection> acquire();

  // Borrows a connection, runs `job` on it on the blocking pool, and releases it.
  template <class F>
  auto with_connection(F&& job) -> std::invoke_result_t<F, Connection&> {
    auto conn = acquire();
    if (!conn) return std::move(conn).error();
    return conn->run(std::forward<F>(job));
  }

  // Borrows the connection kept for the reads that sweep much of a large cache (the charts and
  // the list over every session), which reads the file through a memory mapping once
  // map_file_for_reads allowed one, and runs `job` on it on the blocking pool. While another
  // sweep has it, or with no mapping allowed, `job` runs on an ordinary pooled connection.
  template <class F>
  auto with_sweep_connection(F&& job) -> std::invoke_result_t<F, Connection&> {
    auto conn = acquire_for_sweep();
    if (!conn) return std::move(conn).error();
    return conn->run(std::forward<F>(job));
  }
  Result<PooledConnection> acquire_for_sweep();

  const std::filesystem::path& path() const { return path_; }
  // The pooled connections that exist (the connection for sweeps apart).
  std::size_t open_count() const;
  // Borrowers waiting for a connection right now.
  std::size_t waiting_count() const;

  // Has the connection for sweeps read up to `bytes` of the database file through a memory
  // mapping instead of a read call per page (when it is lent out, from its next loan on). Its
  // queries then cost no system call and no copy per page once the pages are mapped, which on
  // a large cache is most of a sweep's time; a process that runs one command would only pay
  // for mapping the pages. Only that connection maps: a mapping is per connection, and every
  // page read through it stays resident and counts as the process's own once per connection
  // that mapped it, so the scans and the portfolio, which read every project, read as before.
  // Any thread.
  Result<void> map_file_for_reads(std::int64_t bytes);

 private:
  friend class PooledConnection;
  explicit Pool(std::filesystem::path path) : path_(std::move(path)) {}
  void release(std::unique_ptr<Connection> conn, bool sweeps);
  // A borrower in line, on its own stack: it is handed a connection or the right to open one.
  struct Waiter {
    std::condition_variable cv;
    std::unique_ptr<Connection> conn;
    bool may_open = false;
  };
  // Lets the first waiter open a connection when a place is free. Under mu_.
  void offer_place_locked();
  Result<PooledConnection> open_new();

  std::filesystem::path path_;
  mutable std::mutex mu_;
  std::deque<Waiter*> waiters_;
  std::deque<std::unique_ptr<Connection>> idle_;
  std::int64_t mapped_bytes_ = 0;
  // The connection for sweeps (opened on its first loan), and whether it is lent out.
  std::unique_ptr<Connection> sweep_;
  bool sweep_lent_ = false;
  std::size_t open_ = 0;       // connections that exist, idle or lent out
  std::size_t opening_ = 0;    // connections being opened right now
};

// Sets a new connection to WAL, synchronous NORMAL, foreign keys on and a 5 s busy timeout.
Result<void> configure_connection(Connection& conn);

}  // namespace kelpa::store
