// Typed column reads and the one-row helpers.
#include "store/columns.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelpa;

namespace {

// Runs typed column readers over in-memory SQLite databases and compares both the values and the
// exact error texts. One test reads a single row holding each storage class with each reader; the
// others pass statements to the one-row helpers, which step them and hand the row to a callback.
// Results are flattened to text, so success and failure can share one table of expectations.
store::Connection memory_db() {
  auto conn = store::Connection::open(":memory:");
  EXPECT_TRUE(conn) << (conn ? "" : conn.error().message());
  return std::move(conn).value();
}

// The error text of a failed read, or "ok".
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : r.error().message();
}

TEST(Columns, EachReaderAgainstEachStorageClass) {
  auto conn = memory_db();
  auto st = conn.prepare("SELECT 7 AS i, 2.5 AS r, 'txt' AS t, x'00' AS b, NULL AS n");
  // The outer check is for the prepare; the dereference in the next check unwraps the step's own
  // result to ask whether a row arrived.
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  const store::Statement& row = *st;
  // Column index, then what each reader makes of it.
  struct Case {
    int col;
    std::string text, optional_text, integer, optional_integer, real;
  };
  const std::string BAD = "Invalid column type ";
  const Case cases[] = {
      {0, BAD + "Integer at index: 0, name: i", BAD + "Integer at index: 0, name: i", "ok", "ok", "ok"},
      {1, BAD + "Real at index: 1, name: r", BAD + "Real at index: 1, name: r",
       BAD + "Real at index: 1, name: r", BAD + "Real at index: 1, name: r", "ok"},
      {2, "ok", "ok", BAD + "Text at index: 2, name: t", BAD + "Text at index: 2, name: t",
       BAD + "Text at index: 2, name: t"},
      {3, BAD + "Blob at index: 3, name: b", BAD + "Blob at index: 3, name: b",
       BAD + "Blob at index: 3, name: b", BAD + "Blob at index: 3, name: b",
       BAD + "Blob at index: 3, name: b"},
      {4, BAD + "Null at index: 4, name: n", "ok", BAD + "Null at index: 4, name: n", "ok",
       BAD + "Null at index: 4, name: n"},
  };
  // The view readers must fail with the same text as the copying ones. NULL separates the optional
  // readers from the plain ones: column 4 is "ok" for optional text but an error for text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    EXPECT_EQ(outcome(store::text_column(row, c.col)), c.text);
    EXPECT_EQ(outcome(store::text_view_column(row, c.col)), c.text);
    EXPECT_EQ(outcome(store::optional_text_column(row, c.col)), c.optional_text);
    EXPECT_EQ(outcome(store::optional_text_view_column(row, c.col)), c.optional_text);
    EXPECT_EQ(outcome(store::int_column(row, c.col)), c.integer);
    EXPECT_EQ(outcome(store::optional_int_column(row, c.col)), c.optional_integer);
    EXPECT_EQ(outcome(store::real_column(row, c.col)), c.real);
  }
  // The values read where the type fits.
  EXPECT_EQ(*store::int_column(row, 0), 7);
  EXPECT_EQ(*store::real_column(row, 0), 7.0);  // an integer widens
  EXPECT_EQ(*store::real_column(row, 1), 2.5);
  EXPECT_EQ(*store::text_column(row, 2), "txt");
  EXPECT_EQ(*store::text_view_column(row, 2), "txt");
  // The first dereference unwraps the Result, the second the optional. For the NULL column below,
  // one dereference reaches an empty optional, so the read itself succeeded.
  EXPECT_EQ(**store::optional_text_view_column(row, 2), "txt");
  EXPECT_FALSE(*store::optional_text_column(row, 4));
  EXPECT_FALSE(*store::optional_text_view_column(row, 4));
  EXPECT_FALSE(*store::optional_int_column(row, 4));
}

TEST(Columns, SingleRowWantsExactlyOneRow) {
  auto conn = memory_db();
  ASSERT_TRUE(conn.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (10), (20);"));
  struct Case {
    const char* sql;
    std::string outcome;
    std::int64_t value;
  };
  // A value of 0 in the failing cases is a filler, since values are compared only after a
  // successful read.
  const Case cases[] = {
      {"SELECT n FROM t WHERE n = 10", "ok", 10},
      {"SELECT COUNT(*) FROM t", "ok", 2},
      {"SELECT n FROM t WHERE n = 30", "Query returned no rows", 0},
      {"SELECT n FROM t", "Query returned more than one row", 0},
      {"SELECT 'x'", "Invalid column type Text at index: 0, name: 'x'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    {
      auto st = conn.prepare(c.sql);
      ASSERT_TRUE(st);
      auto r = store::single_row(*st, [](const store::Statement& row) {
        return store::int_column(row, 0);
      });
      EXPECT_EQ(outcome(r), c.outcome);
      if (r) {
        EXPECT_EQ(*r, c.value);
      }
    }
    // A helper steps the statement it is given, so the second one gets a fresh statement instead
    // of one already advanced.
    auto st = conn.prepare(c.sql);
    ASSERT_TRUE(st);
    auto r = store::single_int(*st);
    EXPECT_EQ(outcome(r), c.outcome);
    if (r) {
      EXPECT_EQ(*r, c.value);
    }
  }
}

TEST(Columns, SingleRowReadsIntoTheCallersRecord) {
  auto conn = memory_db();
  auto st = conn.prepare("SELECT 'a', 3");
  ASSERT_TRUE(st);
  std::string text;
  std::int64_t number = 0;
  // The return type must be spelled out because `return {}` gives the compiler nothing to deduce
  // it from. The values leave through the captured references, not through the result.
  auto r = store::single_row(*st, [&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(text, store::text_column(row, 0));
    KELPA_ASSIGN_OR_RETURN(number, store::int_column(row, 1));
    return {};
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(text, "a");
  EXPECT_EQ(number, 3);
}

}  // namespace
