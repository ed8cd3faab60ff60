// The statement wrapper's row loop and in-place column reads.
#include "store/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/backed_shm_vfs.h"
#include "support/temp_home.h"

using namespace kelpa;
using store::ColumnType;

namespace {

// Exercises the SQLite wrapper at two levels. In-memory databases cover column reads, the row loop
// and transaction state; databases on disk in WAL mode cover faults in the files themselves. The
// fault tests first build a healthy database, then damage or remove a file behind the wrapper, and
// check that the next step or write fails with text naming the file and the remedy. In those tests
// the order of closing, checkpointing and reopening decides which copy of the data SQLite reads.
store::Connection memory_db() {
  auto conn = store::Connection::open(":memory:");
  EXPECT_TRUE(conn) << (conn ? "" : conn.error().message());
  return std::move(conn).value();
}

// Uses EXPECT because the ASSERT macros return without a value and can't be used in a function
// that returns one.
store::Statement prepared(store::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st) << (st ? "" : st.error().message());
  return std::move(st).value();
}

TEST(Statement, ColumnTypeAndViewOfEachStorageClass) {
  auto conn = memory_db();
  struct Case {
    const char* expr;
    ColumnType type;
    std::string text;  // what column_view reads
  };
  // The embedded zero byte needs the explicit length 3, or the expected string would end after
  // "a". NULL and '' both read as empty text, so only the type and `is_null` tell them apart.
  const Case cases[] = {
      {"42", ColumnType::Integer, "42"},
      {"-1.5", ColumnType::Real, "-1.5"},
      {"'caf\xc3\xa9'", ColumnType::Text, "caf\xc3\xa9"},
      {"'a' || char(0) || 'b'", ColumnType::Text, std::string("a\0b", 3)},
      {"''", ColumnType::Text, ""},
      {"x'6869'", ColumnType::Blob, "hi"},
      {"NULL", ColumnType::Null, ""},
  };
  for (const Case& c : cases) {
    auto st = prepared(conn, std::string("SELECT ") + c.expr + " AS v");
    ASSERT_TRUE(*st.step()) << c.expr;
    EXPECT_EQ(st.column_type(0), c.type) << c.expr;
    EXPECT_EQ(st.is_null(0), c.type == ColumnType::Null) << c.expr;
    EXPECT_EQ(st.column_view(0), c.text) << c.expr;
    EXPECT_EQ(st.column_text(0), c.text) << c.expr;
    EXPECT_EQ(st.column_name(0), "v");
  }
}

TEST(Statement, BlobViewHoldsTheBytesAndIsEmptyForNullAndEmptyBlob) {
  auto conn = memory_db();
  auto st = prepared(conn, "SELECT x'00ff10', x'', NULL, 'ab'");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(st.column_count(), 4);
  // The blob starts with a zero byte, so its size must come from the stored length and not from a
  // terminator.
  const auto blob = st.column_blob_view(0);
  ASSERT_EQ(blob.size(), 3u);
  EXPECT_EQ(blob[0], std::byte{0x00});
  EXPECT_EQ(blob[1], std::byte{0xff});
  EXPECT_EQ(blob[2], std::byte{0x10});
  EXPECT_TRUE(st.column_blob_view(1).empty());
  EXPECT_TRUE(st.column_blob_view(2).empty());
  // Text can be read as bytes too: 'ab' gives two, with no terminator counted.
  EXPECT_EQ(st.column_blob_view(3).size(), 2u);
}

TEST(Statement, ForEachRowVisitsEveryRowInOrder) {
  auto conn = memory_db();
  ASSERT_TRUE(conn.exec("CREATE TABLE t (n INTEGER, s TEXT);"
                        "INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, 'three');"));
  auto st = prepared(conn, "SELECT n, s FROM t ORDER BY n");
  std::vector<std::string> seen;
  // This callback returns nothing, so only a failing step could end the loop early. Other tests
  // pass callbacks returning `Result<void>`, which can stop it themselves.
  auto r = st.for_each_row([&](const store::Statement& row) {
    seen.push_back(std::to_string(row.column_int64(0)) + ":" +
                   (row.is_null(1) ? "null" : std::string(row.column_view(1))));
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(seen, (std::vector<std::string>{"1:one", "2:null", "3:three"}));

  // After a reset the same statement walks the rows again.
  st.reset();
  int count = 0;
  ASSERT_TRUE(st.for_each_row([&](const store::Statement&) { ++count; }));
  EXPECT_EQ(count, 3);
}

TEST(Statement, ForEachRowOnAnEmptyResultCallsNothing) {
  auto conn = memory_db();
  auto st = prepared(conn, "SELECT 1 WHERE 0");
  int calls = 0;
  auto r = st.for_each_row([&](const store::Statement&) -> Result<void> {
    ++calls;
    return {};
  });
  EXPECT_TRUE(r);
  EXPECT_EQ(calls, 0);
}

TEST(Statement, ForEachRowStopsAtTheFirstErrorOfTheCallbackOrOfAStep) {
  auto conn = memory_db();
  auto st = prepared(conn,
                     "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 5) "
                     "SELECT v FROM n");
  std::vector<std::int64_t> seen;
  auto r = st.for_each_row([&](const store::Statement& row) -> Result<void> {
    seen.push_back(row.column_int64(0));
    // The value is recorded before the error is returned, so 2 is in the list while 3 to 5 are
    // never visited.
    if (row.column_int64(0) == 2) return AppError::store("stop at two");
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "stop at two");
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));

  // A row that fails while being computed ends the loop with SQLite's error.
  ASSERT_TRUE(conn.exec("CREATE TABLE big (v INTEGER);"
                        "INSERT INTO big VALUES (1), (-9223372036854775807 - 1), (3);"));
  // The smallest 64-bit integer has no positive counterpart, so `abs` fails on the second row.
  // Ordering by rowid fixes that position: the callback runs once, and the third row is never
  // reached.
  auto overflow = prepared(conn, "SELECT abs(v) FROM big ORDER BY rowid");
  int rows = 0;
  auto failed = overflow.for_each_row([&](const store::Statement&) { ++rows; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(rows, 1);
  EXPECT_NE(failed.error().message().find("integer overflow"), std::string::npos)
      << failed.error().message();
}

TEST(Connection, AutocommitIsFalseOnlyInsideATransaction) {
  auto conn = memory_db();
  EXPECT_TRUE(conn.autocommit());
  {
    // Nothing commits this transaction; leaving the block destroys it, and that alone must bring
    // autocommit back.
    auto tx = store::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    EXPECT_FALSE(conn.autocommit());
  }
  EXPECT_TRUE(conn.autocommit());
}

// WAL mode gives the database its separate log and "-shm" index files, which the fault tests below
// rely on.
store::Connection file_db(const std::filesystem::path& path) {
  auto conn = store::Connection::open(path);
  EXPECT_TRUE(conn) << (conn ? "" : conn.error().message());
  EXPECT_TRUE(conn->exec("PRAGMA journal_mode = WAL"));
  return std::move(conn).value();
}

// A damaged page says which file it is and what to do, on reads and writes alike, rather
// than SQLite's words alone.
TEST(Connection, DamagedPageNamesTheFileAndTheWayOut) {
  kelpa::testing::TempHome home;
  const auto path = home / "cache.db";
  std::int64_t root = 0;
  {
    auto conn = file_db(path);
    ASSERT_TRUE(conn.exec("CREATE TABLE sessions (id INTEGER PRIMARY KEY, v TEXT)"));
    // 2000 rows of 100 digits are about 200,000 bytes, far more than one page holds, so the
    // table's root becomes an interior page pointing to others.
    ASSERT_TRUE(conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                          "INSERT INTO sessions SELECT i, printf('%0100d', i) FROM n"));
    {
      // The block ends the statement before the checkpoint, because a read still open on this
      // connection would keep the log from being truncated.
      auto st = prepared(conn, "SELECT rootpage FROM sqlite_schema WHERE name = 'sessions'");
      ASSERT_TRUE(*st.step());
      root = st.column_int64(0);
    }
    // Moves all pages from the log into the main file. Otherwise a later read could take the root
    // page from the log and never see the overwritten copy.
    ASSERT_TRUE(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  {
    // The table's root page, an interior page with this many rows, overwritten.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page 2 starts at byte 4096. The offset holds only for a page
    // size of 4096.
    f.seekp((root - 1) * 4096);
    const std::string garbage(64, '\xff');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  // A new connection starts with an empty page cache, so it has to read the root page from disk.
  auto conn = file_db(path);
  for (const char* sql : {"SELECT count(*) FROM sessions", "UPDATE sessions SET v = 'x' WHERE id = 1500"}) {
    auto st = conn.prepare(sql);
    // Preparing succeeds because the schema is intact; the damaged page is first read when the
    // statement steps. The update reaches it too, since finding id 1500 starts at the root.
    ASSERT_TRUE(st) << st.error().message();
    auto stepped = st->step();
    ASSERT_FALSE(stepped) << sql;
    const std::string& text = stepped.error().message();
    EXPECT_EQ(store::database_fault_of(stepped.error()), store::DatabaseFault::Damaged) << text;
    EXPECT_NE(text.find("the cache file " + path.string() + " is damaged. "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(store::DAMAGED_CACHE_REMEDY)) << text;
  }
}

// The shared index deleted, or replaced by a new file as another process would make it, while
// a connection runs: its next write is refused, with the reason, instead of being committed
// where nobody else can see it; other errors say nothing of the index.
TEST(Connection, LostSharedIndexRefusesWritesAndSaysWhy) {
  for (bool replace : {false, true}) {
    kelpa::testing::TempHome home;
    const auto path = home / "cache.db";
    auto conn = file_db(path);
    ASSERT_TRUE(conn.exec("CREATE TABLE settings (v TEXT); INSERT INTO settings VALUES ('before')"));
    // The check must be quiet while the index is in place, or the later refusals would prove
    // nothing.
    EXPECT_FALSE(store::shm_index_lost(path.c_str()));
    const std::string index = path.string() + "-shm";
    // Unlinking removes only the name. The connection still holds the old file open, so its path
    // now leads to nothing or, after the replacement, to a different file.
    ASSERT_EQ(::unlink(index.c_str()), 0);
    if (replace) home.write("cache.db-shm", std::string(32768, '\0'));

    auto wrote = conn.exec("INSERT INTO settings VALUES ('after')");
    ASSERT_FALSE(wrote) << "replace=" << replace;
    const std::string& text = wrote.error().message();
    EXPECT_NE(text.find(index + ", the cache's shared index, was deleted or replaced"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(store::LOST_INDEX_REMEDY)) << text;
    // The refusal has to last: a second write on the same connection must not slip through after
    // the first was reported.
    EXPECT_FALSE(conn.exec("INSERT INTO settings VALUES ('again')"));
    auto unrelated = conn.prepare("SELECT nope FROM settings");
    ASSERT_FALSE(unrelated);
    EXPECT_EQ(unrelated.error().message().find("shared index"), std::string::npos);
  }
}

}  // namespace
