// The connection pool's page mapping: set on the idle connections at once and on those
// opened later, and left alone on a connection that was lent out meanwhile.
#include "store/pool.h"

#include <gtest/gtest.h>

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

}  // namespace
