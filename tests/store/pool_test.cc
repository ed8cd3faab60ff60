// The connection pool: its page mapping, set on the idle connections at once and on those
// opened later and left alone on a connection that was lent out meanwhile; and the order in
// which borrowers waiting for a full pool are served.
#include "store/pool.h"

#include <gtest/gtest.h>

#include <mutex>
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

TEST(Pool, MapsTheFileForIdleAndLaterConnectionsOnly) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);  // leaves one connection idle
  auto lent = pool->acquire();
  ASSERT_TRUE(lent.ok());
  auto idle = pool->acquire();  // a second one, opened now, idle again below
  ASSERT_TRUE(idle.ok());
  { auto drop = std::move(*idle); }
  ASSERT_EQ(pool->open_count(), 2u);

  ASSERT_TRUE(pool->map_file_for_reads(1 << 20).ok());
  EXPECT_EQ(mapped_bytes(lent->get()), 0) << "a connection lent out keeps reading as before";
  auto again = pool->acquire();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(mapped_bytes(again->get()), 1 << 20);
  auto opened = pool->acquire();  // none idle: a third connection
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(pool->open_count(), 3u);
  EXPECT_EQ(mapped_bytes(opened->get()), 1 << 20);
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
