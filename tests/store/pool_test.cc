// The connection pool's page mapping: only the connection for sweeps reads through one, and it
// keeps it between loans, so that the pages every other read passes are not held resident once
// per connection. A second sweep at the same time reads through an ordinary connection. And the
// order in which borrowers waiting for a full pool are served.
#include "store/pool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/columns.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

using namespace kelpa;

namespace {

std::int64_t mapped_bytes(store::Connection& conn) {
  auto st = conn.prepare("PRAGMA mmap_size");
  if (!st) return -1;
  auto value = store::single_int(*st);
  return value ? *value : -1;
}

// How many of this process's mappings are of `file`.
int mappings_of(const std::filesystem::path& file) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(" " + file.string())) ++count;
  }
  return count;
}

// A table in the database file itself (not only in the write-ahead log, which is never mapped).
void fill_and_checkpoint(store::Connection& conn) {
  ASSERT_TRUE(conn.exec("CREATE TABLE t (x TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                        "FROM n WHERE i < 500) INSERT INTO t SELECT printf('%0200d', i) FROM n")
                  .ok());
  ASSERT_TRUE(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
}

void count_rows(store::Connection& conn) {
  auto st = conn.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(st.ok());
  auto count = store::single_int(*st);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 500);
}

TEST(Pool, OnlyTheConnectionForSweepsMapsTheFile) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);  // leaves one connection idle
  ASSERT_TRUE(pool->map_file_for_reads(1 << 20).ok());
  const auto file = pool->path();
  {
    auto writer = pool->acquire();
    ASSERT_TRUE(writer.ok());
    fill_and_checkpoint(writer->get());
  }
  // Every pooled connection reads the whole table and maps nothing.
  {
    std::vector<store::PooledConnection> lent;
    for (std::size_t i = 0; i < store::Pool::MAX_CONNECTIONS; ++i) {
      auto conn = pool->acquire();
      ASSERT_TRUE(conn.ok());
      EXPECT_EQ(mapped_bytes(conn->get()), 0);
      count_rows(conn->get());
      lent.push_back(std::move(*conn));
    }
    EXPECT_EQ(mappings_of(file), 0) << "a pooled connection maps no page of the file";
  }
  EXPECT_EQ(pool->open_count(), store::Pool::MAX_CONNECTIONS);

  {
    auto sweep = pool->acquire_for_sweep();
    ASSERT_TRUE(sweep.ok());
    EXPECT_EQ(mapped_bytes(sweep->get()), 1 << 20);
    count_rows(sweep->get());
    EXPECT_EQ(mappings_of(file), 1);
    // A second sweep meanwhile reads through a pooled connection, as every read did before.
    auto second = pool->acquire_for_sweep();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(mapped_bytes(second->get()), 0);
    count_rows(second->get());
  }
  EXPECT_EQ(pool->open_count(), store::Pool::MAX_CONNECTIONS) << "the connection for sweeps is not pooled";
  EXPECT_EQ(mappings_of(file), 1) << "the mapping outlives the loan, for the next sweep";

  // The next sweep gets the same connection back: still one mapping.
  auto again = pool->with_sweep_connection([](store::Connection& conn) -> Result<std::int64_t> {
    return mapped_bytes(conn);
  });
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 1 << 20);
  EXPECT_EQ(mappings_of(file), 1);
}

TEST(Pool, SweepsWithoutAMappingUseThePool) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  auto sweep = pool->acquire_for_sweep();
  ASSERT_TRUE(sweep.ok());
  EXPECT_EQ(mapped_bytes(sweep->get()), 0);
  EXPECT_EQ(pool->open_count(), 1u) << "the idle pooled connection was lent";
}

TEST(Pool, TheMappingLimitReachesTheIdleConnectionForSweeps) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  ASSERT_TRUE(pool->map_file_for_reads(1 << 20).ok());
  { auto first = pool->acquire_for_sweep(); }  // opened, idle again
  ASSERT_TRUE(pool->map_file_for_reads(1 << 16).ok());
  auto sweep = pool->acquire_for_sweep();
  ASSERT_TRUE(sweep.ok());
  EXPECT_EQ(mapped_bytes(sweep->get()), 1 << 16);
}

// Waits, without a time limit, until `n` borrowers are in line.
void wait_for_waiters(store::Pool& pool, std::size_t n) {
  while (pool.waiting_count() < n) std::this_thread::yield();
}

TEST(Pool, ServesWaitingBorrowersInArrivalOrder) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  std::vector<store::PooledConnection> lent;
  for (std::size_t i = 0; i < store::Pool::MAX_CONNECTIONS; ++i) {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    lent.push_back(std::move(*conn));
  }
  std::mutex mu;
  std::vector<int> served;
  std::vector<std::thread> borrowers;
  constexpr int WAITERS = 5;
  for (int i = 0; i < WAITERS; ++i) {
    borrowers.emplace_back([&, i] {
      auto conn = pool->acquire();
      std::lock_guard lock(mu);
      served.push_back(conn.ok() ? i : -1);
    });  // and gives it back at once, to the next in line
    wait_for_waiters(*pool, static_cast<std::size_t>(i) + 1);
  }
  // A borrower arriving now queues behind them instead of taking the connection given back.
  std::thread latecomer([&] {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    std::lock_guard lock(mu);
    served.push_back(WAITERS);
  });
  wait_for_waiters(*pool, WAITERS + 1);
  lent.pop_back();
  for (auto& t : borrowers) t.join();
  latecomer.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(pool->waiting_count(), 0u);
  EXPECT_EQ(pool->open_count(), store::Pool::MAX_CONNECTIONS);
}

TEST(Pool, AFailedOpenLetsTheNextWaiterTry) {
  kelpa::testing::TempHome home;
  // A folder where the database file should be: every open fails.
  const auto path = home.path() / "cache.db";
  std::filesystem::create_directories(path);
  auto pool = store::Pool::open(path);
  ASSERT_TRUE(pool.ok());
  std::vector<std::thread> borrowers;
  std::mutex mu;
  int failed = 0;
  for (int i = 0; i < 8; ++i) {
    borrowers.emplace_back([&] {
      auto conn = (*pool)->acquire();
      std::lock_guard lock(mu);
      failed += conn.ok() ? 0 : 1;
    });
  }
  for (auto& t : borrowers) t.join();  // none is left waiting for a place that never comes
  EXPECT_EQ(failed, 8);
  EXPECT_EQ((*pool)->open_count(), 0u);
}

}  // namespace
