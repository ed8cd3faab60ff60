// Readers that all see one state of the file: what each counts agrees while another
// connection keeps committing, and they carry the probe's page mapping.
#include "store/one_state_readers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/columns.h"
#include "support/fresh_pool.h"

using namespace kelpa;

namespace {

// Gives -1 when the statement cannot be prepared or read, a value no row count can have.
std::int64_t single(store::Connection& conn, const char* sql) {
  auto st = conn.prepare(sql);
  if (!st) return -1;
  auto value = store::single_int(*st);
  return value ? *value : -1;
}

TEST(OneStateReaders, AgreeWhileAnotherConnectionCommits) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  auto lent = pool->acquire();
  ASSERT_TRUE(lent.ok());
  store::Connection& probe = lent->get();
  ASSERT_TRUE(probe.exec("CREATE TABLE t (x INTEGER)").ok());
  // Set on the probe alone, to 1 MiB, so that the readers can have this value at the end only by
  // taking it over.
  ASSERT_TRUE(probe.exec("PRAGMA mmap_size = 1048576").ok());

  constexpr int ROWS = 3000;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    // There is no BEGIN around the loop, so each insert is a commit of its own and moves the file
    // to a new state.
    for (int i = 0; i < ROWS; ++i) EXPECT_TRUE(conn->get().execute("INSERT INTO t VALUES (?)", i).ok());
    writing = false;
  });
  int agreed = 0;
  while (writing) {
    auto readers = store::open_readers_on_one_state(probe, 4);
    ASSERT_TRUE(readers.ok()) << readers.error().message();
    if (readers->empty()) continue;  // every attempt met a commit
    ASSERT_EQ(readers->size(), 4u);
    // The count cannot be known in advance while the writer runs, so the first reader's answer is
    // the measure for the others.
    const std::int64_t first = single(readers->front(), "SELECT COUNT(*) FROM t");
    for (auto& reader : *readers) EXPECT_EQ(single(reader, "SELECT COUNT(*) FROM t"), first);
    ++agreed;
  }
  writer.join();
  // Opening readers must not leave a transaction open on the probe.
  EXPECT_TRUE(probe.autocommit());

  // Nothing commits now: the readers open at once and see every row.
  auto readers = store::open_readers_on_one_state(probe, 2);
  ASSERT_TRUE(readers.ok());
  ASSERT_EQ(readers->size(), 2u);
  for (auto& reader : *readers) {
    // Each reader is still inside its read transaction, which is what holds it to one state.
    EXPECT_FALSE(reader.autocommit());
    EXPECT_EQ(single(reader, "SELECT COUNT(*) FROM t"), ROWS);
    EXPECT_EQ(single(reader, "PRAGMA mmap_size"), 1048576);
  }
  // Recorded and not checked, because how many rounds got readers depends on timing.
  RecordProperty("agreed", agreed);
}

TEST(OneStateReaders, NoneForAMemoryDatabaseAndRefusedInsideATransaction) {
  auto memory = store::Connection::open(":memory:");
  ASSERT_TRUE(memory.ok());
  // A memory database belongs to its one connection, so no other can read it. The answer is an
  // empty list and not an error.
  auto none = store::open_readers_on_one_state(*memory, 3);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  auto probe = pool->acquire();
  ASSERT_TRUE(probe.ok());
  // BEGIN alone takes no snapshot; the SELECT makes the probe start reading.
  ASSERT_TRUE(probe->get().exec("CREATE TABLE t (x INTEGER); BEGIN; SELECT * FROM t;").ok());
  EXPECT_FALSE(store::open_readers_on_one_state(probe->get(), 2).ok());
}

}  // namespace
