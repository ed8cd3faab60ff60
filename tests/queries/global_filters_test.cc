/*
 * Checks session filters in two steps: decoding JSON into a filter value or an exact error text,
 * then turning a fully filled filter into SQL. The first step runs over a table of accepted and
 * refused inputs. The second feeds a decoded filter to the SQL builder and looks at the bound
 * values, the WHERE text and the chosen index.
 */
#include "queries/global_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpa::queries::global {
namespace {

TEST(GlobalSessionFiltersReader, AcceptsAndRefuses) {
  struct Case {
    const char* json;
    const char* error;  // empty when accepted
  };
  const Case cases[] = {
      {"{}", ""},
      {R"({"source":null,"tokensMin":null,"unmatchedOnly":null})", ""},
      {R"({"Source":5,"extra":[1]})", ""},
      {R"("x")", R"(invalid type: string "x", expected struct GlobalSessionFilters)"},
      {"null", "invalid type: null, expected struct GlobalSessionFilters"},
      {"7", "invalid type: integer `7`, expected struct GlobalSessionFilters"},
      {R"({"source":5})", "invalid type: integer `5`, expected a string"},
      {R"({"tokensMin":"5"})", R"(invalid type: string "5", expected i64)"},
      {R"({"tokensMin":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"tokensMax":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"unmatchedOnly":"true"})", R"(invalid type: string "true", expected a boolean)"},
  };
  for (const auto& tc : cases) {
    auto decoded = GlobalSessionFilters::from_json(Json::parse(tc.json));
    EXPECT_EQ(decoded.error, tc.error) << tc.json;
    // A filter value is present exactly when the error text is empty, so callers can test either
    // one.
    EXPECT_EQ(decoded.filters.has_value(), std::string(tc.error).empty()) << tc.json;
  }
  auto full = GlobalSessionFilters::from_json(Json::parse(
      R"({"source":"codex","projectId":"p","startedAfter":-1,"startedBefore":2,)"
      R"("durationMinMs":3,"durationMaxMs":4,"tokensMin":5,"tokensMax":6,"unmatchedOnly":true})"));
  ASSERT_TRUE(full.filters);
  FilterSql sql = build_filter_sql(*full.filters, full.filters->source, true, TOKEN_TOTAL_FULL);
  // Values are bound in this fixed order. Nine fields are set but eight values appear, because
  // unmatchedOnly binds nothing.
  EXPECT_EQ(sql.params, (std::vector<SqlValue>{std::string("codex"), std::string("p"),
                                               std::int64_t{-1}, std::int64_t{2}, std::int64_t{3},
                                               std::int64_t{4}, std::int64_t{5},
                                               std::int64_t{6}}));
  // The source travels as a bound parameter, so its value must not show up in the statement text.
  EXPECT_EQ(sql.where_clause.find("codex"), std::string::npos);
  // SQLite refuses a statement whose INDEXED BY index is missing or unusable, so this name has to
  // match the schema.
  EXPECT_EQ(sql.from_clause, "sessions s INDEXED BY idx_sessions_unmatched_started");
}

}  // namespace
}  // namespace kelpa::queries::global
