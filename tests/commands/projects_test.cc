/*
 * Checks the portfolio, project, heatmap and session commands against rows the tests write
 * themselves. Rows go in through with_db, and results come back either from functions that take
 * the current time as an argument, which pins the days exactly, or through invoke, which takes the
 * dispatcher's path with JSON arguments. The cards count sessions directly, while the heatmap
 * reads the daily_activity table, so a test that wants a session on the heatmap must rebuild that
 * table first. Days are local days, and the fixture sets the zone to UTC unless a test sets
 * another.
 */
#include "commands/projects.h"

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "parser/records.h"
#include "sessions/indexer.h"
#include "settings/settings.h"
#include "store/daily_activity.h"
#include "support/fresh_pool.h"
#include "support/queries_fixture.h"
#include "support/temp_home.h"

namespace kelpa::commands::projects {
namespace {

using testing_support::insert_project;
using testing_support::insert_session;
using testing_support::ZoneGuard;

// Milliseconds, as are the start times: 24 * 3,600,000. MIDNIGHT is a whole multiple of it, so
// stepping back by DAY lands on another UTC midnight.
constexpr std::int64_t DAY = 86'400'000;
constexpr std::int64_t MIDNIGHT = 1'709'596'800'000;  // 2024-03-05T00:00:00Z

class PortfolioTest : public ::testing::Test {
 protected:
  // The state boots from home_, which works because home_ is declared before state_; the order of
  // the members decides, not the order written here. The zone is set before either.
  PortfolioTest() : state_(kelpa::testing::boot_state(home_)) {}

  // Lends f one connection from the pool; the true it returns only fills the result type. A failed
  // ASSERT inside f leaves f alone, and one in here leaves with_db alone: the failure is recorded,
  // but the test that called goes on to its next line.
  template <class F>
  void with_db(F&& f) {
    auto r = state_.pool->with_connection([&](store::Connection& c) -> Result<bool> {
      f(c);
      return true;
    });
    ASSERT_TRUE(r.ok());
  }

  void hide(const std::string& json_ids) {
    // An UPDATE on a table without rows succeeds and changes nothing, so the settings are loaded
    // or created first. Without this the ids could be lost with no error to show it.
    ASSERT_TRUE(kelpa::settings::load_or_initialize(*state_.pool, state_.home_dir).ok());
    with_db([&](store::Connection& c) {
      // There is no WHERE, and the text is stored as given, so a test can hide an id that no
      // project has.
      ASSERT_TRUE(c.execute("UPDATE settings SET hidden_project_ids_json = ?1", json_ids).ok());
    });
  }

  // Uses EXPECT because ASSERT cannot leave a function that returns a value. On failure it prints
  // the error's message and returns a null Json, so the checks in the caller fail as well.
  Json portfolio(std::int64_t now) {
    auto p = get_portfolio_for_app_at(state_, now);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().message());
    return p.ok() ? p->to_json() : Json();
  }

  // Packs the flag and the value into one Json, so a test can compare a whole reply at once. The
  // resolver is empty, so commands that need a channel cannot be tested through here. Time is not
  // passed in either: what depends on today follows the real clock.
  Json invoke(const char* name, const Json& args) {
    kelpa::testing::RecordingApp app;
    CommandContext ctx{state_, app};
    CommandReply reply = invoke_command(name, args, ctx, {});
    return Json{{"ok", reply.ok}, {"value", reply.value}};
  }

  ZoneGuard zone_{"UTC0"};  // the days below are UTC days
  kelpa::testing::TempHome home_;
  AppState state_;
};

TEST_F(PortfolioTest, EmptyCacheStillCountsTodaysSessions) {
  with_db([](store::Connection& c) {
    // Belongs to no project, yet it counts towards today. Its tokens are 3 + 4 = 7: the 100 cache
    // reads are left out.
    insert_session(c, {.id = "codex:u", .source = "codex", .started_at = MIDNIGHT + 5,
                       .tokens_in = 3, .tokens_out = 4, .cache_read_tokens = 100});
  });
  Json p = portfolio(MIDNIGHT + 1000);
  EXPECT_EQ(p["stats"], Json::parse(R"({"projectsTracked":0,"activeMilestones":0,"sessionsToday":1,"tokensToday":7})"));
  EXPECT_EQ(p["projects"], Json::array());
  EXPECT_EQ(p["hiddenProjects"], Json::array());
  EXPECT_EQ(p["unmatchedSessions"],
            Json::parse(R"({"count":1,"label":"1 unmatched sessions","claudeCount":0,"codexCount":1,)"
                        R"("recent":[{"id":"codex:u","source":"codex","sourcePath":"/logs/codex:u.jsonl",)"
                        R"("startedAt":1709596800005}]})"));
  // Walks the keys to check the order they are written in, which is not alphabetical.
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"stats", "projects", "hiddenProjects", "unmatchedSessions"}));
}

TEST_F(PortfolioTest, CardsHiddenProjectsAndSparklines) {
  with_db([](store::Connection& c) {
    // The milestone name is empty but present, and it counts as an active milestone: this project
    // and Gamma make the 2 expected below.
    insert_project(c, {.id = "a", .name = "alpha", .current_milestone_name = "",
                       .milestone_progress_pct = 42.5, .last_scanned_at = 100});
    insert_project(c, {.id = "b", .name = "Beta", .next_command = "/kelpa-go", .last_scanned_at = 100});
    insert_project(c, {.id = "c", .name = "Gamma", .current_milestone_name = "M",
                       .current_phase_number = "3", .parse_error = "bad yaml", .last_scanned_at = 200});
    // The starts sit on the edges of the seven days: MIDNIGHT is the first millisecond of today,
    // one less is yesterday, MIDNIGHT - 6 * DAY is the first millisecond of the window, and one
    // less falls out of it. So three of this project's four sessions are counted.
    insert_session(c, {.id = "claude:a-today", .project_id = "a", .started_at = MIDNIGHT});
    insert_session(c, {.id = "claude:a-yday", .project_id = "a", .started_at = MIDNIGHT - 1});
    insert_session(c, {.id = "claude:a-old", .project_id = "a", .started_at = MIDNIGHT - 6 * DAY});
    insert_session(c, {.id = "claude:a-older", .project_id = "a", .started_at = MIDNIGHT - 6 * DAY - 1});
    insert_session(c, {.id = "claude:b-today", .project_id = "b", .started_at = MIDNIGHT + 10,
                       .tokens_in = 1000});
  });
  // No project has the id ghost; it must neither fail the read nor show up among the hidden
  // projects.
  hide(R"(["b", "ghost"])");
  // Just past midnight: the new day is the seventh entry, yesterday the sixth.
  Json p = portfolio(MIDNIGHT + 10);
  // Hiding a project takes it out of projectsTracked but not out of the day's totals: one of the
  // two sessions and all 1000 tokens belong to the hidden Beta.
  EXPECT_EQ(p["stats"], Json::parse(R"({"projectsTracked":2,"activeMilestones":2,"sessionsToday":2,"tokensToday":1000})"));
  ASSERT_EQ(p["projects"].size(), 2u);
  // Latest scan first, then name without regard to case.
  EXPECT_EQ(p["projects"][0]["id"], "c");
  EXPECT_EQ(p["projects"][1]["id"], "a");
  EXPECT_EQ(p["hiddenProjects"],
            Json::parse(R"([{"id":"b","name":"Beta","rootPath":"/home/u/b","nextCommand":"/kelpa-go"}])"));
  Json expected_a = Json::parse(R"({"id":"a","name":"alpha","rootPath":"/home/u/a",
      "planningPath":"/home/u/a/.planning","currentMilestoneName":"","currentPhaseNumber":null,
      "currentPhaseName":null,"milestoneProgressPct":42.5,"nextCommand":"/kelpa-next",
      "parseError":null,"lastActivityAt":null,"lastScannedAt":100,"sessionSparkline7d":[
      {"date":"1709078400000","count":1},{"date":"1709164800000","count":0},
      {"date":"1709251200000","count":0},{"date":"1709337600000","count":0},
      {"date":"1709424000000","count":0},{"date":"1709510400000","count":1},
      {"date":"1709596800000","count":1}],"sessionsLast7d":3})");
  // Comparing the dumped text also pins the order of the keys and the way numbers are written.
  EXPECT_EQ(p["projects"][1].dump(), expected_a.dump());
  // A project without sessions still gets all seven entries, so a reader of the sparkline need not
  // handle a shorter list.
  EXPECT_EQ(p["projects"][0]["sessionsLast7d"], 0);
  EXPECT_EQ(p["projects"][0]["sessionSparkline7d"].size(), 7u);
  EXPECT_EQ(p["unmatchedSessions"]["label"], "No unmatched sessions");
}

// Far east of UTC the morning is still yesterday in UTC: the cards' today, their sparkline
// and the heatmap all count the local day, and a start after now is nobody's today.
TEST_F(PortfolioTest, CardsAndHeatmapCountTheSameLocalDay) {
  // Takes over from the fixture's UTC for this test.
  ZoneGuard zone("Pacific/Kiritimati");                   // UTC+14
  // Four hours before MIDNIGHT, so 20:00 UTC on the 4th; fourteen hours on, that is 10:00 on the
  // 5th. The local day began ten hours earlier, at the value below.
  const std::int64_t now = 1'709'582'400'000;             // 2024-03-05 10:00 local, the 4th in UTC
  const std::int64_t local_midnight = 1'709'546'400'000;  // 2024-03-05 00:00 local
  with_db([&](store::Connection& c) {
    insert_project(c, {.id = "a", .last_scanned_at = 100});
    // Two hours before now: 08:00 on the 5th locally, 18:00 on the 4th in UTC.
    insert_session(c, {.id = "claude:morning", .project_id = "a", .started_at = now - 2 * 3'600'000, .tokens_in = 7});
    // The 1000 tokens make a mistake visible: if today had a lower bound only, the totals below
    // would be 2 sessions and 1007 tokens.
    insert_session(c, {.id = "claude:ahead",
                       .project_id = "a",
                       .started_at = 4'070'952'000'000,  // 2099
                       .tokens_in = 1000});
    // Needed for the heatmap alone; the cards would give the same counts without it.
    ASSERT_TRUE(store::daily_activity::rebuild_window(c, 365, now).ok());
  });
  Json p = portfolio(now);
  EXPECT_EQ(p["stats"]["sessionsToday"], 1);
  EXPECT_EQ(p["stats"]["tokensToday"], 7);
  const Json& line = p["projects"][0]["sessionSparkline7d"];
  // The entry's date is the local midnight in milliseconds, written as a string. A count by UTC
  // days would start at another instant.
  EXPECT_EQ(line[6], Json::parse(R"({"date":")" + std::to_string(local_midnight) + R"(","count":1})"));
  EXPECT_EQ(line[5]["count"], 0);
  EXPECT_EQ(p["projects"][0]["sessionsLast7d"], 1);
  auto heatmap = load_portfolio_heatmap_for_app(state_, 7, now);
  ASSERT_TRUE(heatmap.ok());
  EXPECT_EQ(heatmap->back()["date"], "2024-03-05");
  EXPECT_EQ(heatmap->back()["sessionCount"], 1);
}

// The heatmap's window ends today and holds counted days wherever the last rebuild left it.
TEST_F(PortfolioTest, HeatmapEndsTodayWithEveryDayCounted) {
  const std::int64_t now = MIDNIGHT + DAY / 2;  // 2024-03-05 12:00
  // Noon UTC on 2031-01-01, so both clocks stand in the middle of their day, far from a change of
  // date.
  const std::int64_t in_2031 = 1'925'035'200'000;
  struct Case {
    const char* what;
    std::int64_t started_at;
    std::vector<std::int64_t> rebuilt_at;  // in order
    // Entry 364 is today, so a session n days back sits at 364 - n: 200 days back is entry 164. No
    // entry has index 365, so with that value the loop below expects zeros throughout.
    std::size_t counted_entry;             // of the 365 read at `now`; 365: none
  };
  // The second case rebuilds only at the session's own time and reads a week later. Entries 358 to
  // 364 lie past that rebuild and must come back as zeros, with the session still at 357. The
  // third rebuilds in 2031 first and then at the right time, so the future session must appear
  // nowhere in the year that is read.
  const Case cases[] = {
      {"a session 200 days back", now - 200 * DAY, {now}, 364 - 200},
      {"a week without a rebuild", now - 7 * DAY, {now - 7 * DAY}, 364 - 7},
      {"a clock run ahead to 2031 and back", in_2031, {in_2031, now}, 365},
  };
  for (const auto& tc : cases) {
    with_db([&](store::Connection& c) {
      // The cases share one database, so both tables are emptied; counts left by an earlier case
      // would otherwise show up in the next.
      ASSERT_TRUE(c.exec("DELETE FROM sessions; DELETE FROM daily_activity").ok());
      insert_session(c, {.id = "claude:s", .started_at = tc.started_at});
      for (std::int64_t at : tc.rebuilt_at) {
        // Uses the indexer's own window length, so the first case also requires that window to
        // reach at least 200 days back.
        ASSERT_TRUE(store::daily_activity::rebuild_window(c, sessions::indexer::ACTIVITY_WINDOW_DAYS, at).ok());
      }
    });
    auto days = load_portfolio_heatmap_for_app(state_, 365, now);
    ASSERT_TRUE(days.ok()) << tc.what;
    ASSERT_EQ(days->size(), 365u) << tc.what;
    EXPECT_EQ(days->back()["date"], "2024-03-05") << tc.what;
    for (std::size_t i = 0; i < days->size(); ++i) {
      EXPECT_EQ((*days)[i]["sessionCount"], i == tc.counted_entry ? 1 : 0) << tc.what << ", entry " << i;
    }
  }
  // The last case's rebuild at the right time left no row for the day the clock ran ahead to.
  auto then = load_portfolio_heatmap_for_app(state_, 1, in_2031);
  ASSERT_TRUE(then.ok());
  EXPECT_EQ((*then)[0]["sessionCount"], 0);
}

TEST_F(PortfolioTest, EveryProjectHiddenAndClockAtTheEpoch) {
  with_db([](store::Connection& c) { insert_project(c, {.id = "a"}); });
  hide(R"(["a"])");
  Json p = portfolio(0);
  EXPECT_EQ(p["stats"]["projectsTracked"], 0);
  EXPECT_EQ(p["projects"], Json::array());
  EXPECT_EQ(p["hiddenProjects"].size(), 1u);

  // Brings the project back, so that there is a card whose sparkline can be read.
  hide("[]");
  Json epoch = portfolio(0);
  const Json& line = epoch["projects"][0]["sessionSparkline7d"];
  // Six days before the epoch, -6 * 86,400,000: the days are signed, and the window is not cut off
  // at zero.
  EXPECT_EQ(line[0]["date"], "-518400000");
  EXPECT_EQ(line[6]["date"], "0");
}

TEST_F(PortfolioTest, SettingsFailureFailsTheCommand) {
  // Hides nothing; it is called so that there is a settings row for the UPDATE below to change.
  hide("[]");
  with_db([](store::Connection& c) {
    // Writes the root directly, past the check that save_settings makes, so the portfolio itself
    // must notice it when it reads the settings.
    ASSERT_TRUE(c.execute("UPDATE settings SET scan_roots_json = '[\"/\"]'").ok());
  });
  auto p = get_portfolio_for_app_at(state_, MIDNIGHT);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind(), AppError::Kind::InvalidScanRoot);
}

TEST_F(PortfolioTest, ProjectCommandsThroughTheDispatcher) {
  with_db([](store::Connection& c) {
    // The blob is unreadable on purpose: the header must still answer, with an empty list of
    // issues.
    insert_project(c, {.id = "a", .name = "alpha", .current_phase_number = "1", .parsed_blob = "not json"});
  });
  EXPECT_EQ(invoke("get_project", {{"projectId", "a"}}),
            Json::parse(R"({"ok":true,"value":{"id":"a","name":"alpha","rootPath":"/home/u/a",
                "planningPath":"/home/u/a/.planning","currentMilestoneName":null,
                "currentPhaseNumber":"1","currentPhaseName":null,"milestoneProgressPct":0.0,
                "nextCommand":"/kelpa-next","parseError":null,"lastActivityAt":null,
                "lastScannedAt":1700000000,"parseIssues":[]}})"));
  // The header lists the issues the last scan stored with the snapshot.
  parser::ProjectSnapshot snapshot;
  // Stored through serialize, so the check covers the way from the snapshot's text back to the
  // header. Both issues must return in this order, although parse_error below holds only the first
  // one's message.
  snapshot.parse_issues = {{"/home/u/b/.planning/STATE.md", "frontmatter", "bad front matter at line 2"},
                           {"/home/u/b/.planning/config.json", "json", "expected a value at line 1"}};
  with_db([&](store::Connection& c) {
    insert_project(c, {.id = "b", .name = "beta", .parsed_blob = snapshot.serialize(),
                       .parse_error = "bad front matter at line 2"});
  });
  EXPECT_EQ(invoke("get_project", {{"projectId", "b"}})["value"]["parseIssues"],
            Json::parse(R"([{"filePath":"/home/u/b/.planning/STATE.md","kind":"frontmatter",
                "message":"bad front matter at line 2"},{"filePath":"/home/u/b/.planning/config.json",
                "kind":"json","message":"expected a value at line 1"}])"));
  // One error for three commands: an unknown project is an object of kind store, unlike a refused
  // argument, whose value is a plain string.
  const Json not_found = Json::parse(R"({"ok":false,"value":{"kind":"store","message":"project not found"}})");
  EXPECT_EQ(invoke("get_project", {{"projectId", "zz"}}), not_found);
  EXPECT_EQ(invoke("get_project_phase_panel", {{"projectId", "zz"}}), not_found);
  EXPECT_EQ(invoke("get_project_milestones", {{"projectId", "zz"}}), not_found);

  struct Refusal {
    const char* command;
    const char* args;
    const char* text;
  };
  const Refusal refusals[] = {
      {"get_project", "{}",
       "invalid args `projectId` for command `get_project`: command get_project missing required key projectId"},
      {"list_project_sessions", R"({"projectId":"a","page":1.5})",
       "invalid args `page` for command `list_project_sessions`: invalid type: floating point `1.5`, expected i64"},
      {"get_project_chart_data", R"({"projectId":7})",
       "invalid args `projectId` for command `get_project_chart_data`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(invoke(r.command, Json::parse(r.args)), Json({{"ok", false}, {"value", r.text}})) << r.command;
  }
  // A null page counts as absent and falls back to page 1, with 50 rows to a page.
  EXPECT_EQ(invoke("list_project_sessions", {{"projectId", "a"}, {"page", nullptr}}),
            Json::parse(R"({"ok":true,"value":{"rows":[],"total":0,"page":1,"pageSize":50}})"));
  // The argument is a valid string, so it passes the reader and is refused later, as an object
  // with a message. Sort names are matched by letter case.
  EXPECT_EQ(invoke("list_project_sessions", {{"projectId", "a"}, {"sort", "StartedAt"}})["value"]["message"],
            "invalid session sort");
  EXPECT_EQ(invoke("get_project_chart_data", {{"projectId", "a"}, {"range", "14d"}})["value"]["message"],
            "invalid chart range");
  // A snapshot that cannot be read fails the panel; the header above showed without its issues.
  EXPECT_EQ(invoke("get_project_phase_panel", {{"projectId", "a"}})["ok"], false);
}

TEST_F(PortfolioTest, HeatmapWindowsAndClamps) {
  struct Case {
    const char* args;
    std::size_t entries;
  };
  // Absent and null both mean 90 days. Other integers are brought into 1 to 365 rather than
  // refused: 0 and -3 give 1, and 1000 gives 365.
  const Case cases[] = {{"{}", 90}, {R"({"days":null})", 90}, {R"({"days":0})", 1},
                        {R"({"days":-3})", 1}, {R"({"days":7})", 7}, {R"({"days":1000})", 365}};
  for (const auto& tc : cases) {
    Json r = invoke("get_portfolio_heatmap", Json::parse(tc.args));
    ASSERT_EQ(r["ok"], true) << tc.args;
    EXPECT_EQ(r["value"].size(), tc.entries) << tc.args;
  }
  // An empty table: zero days ending today, local.
  Json empty = invoke("get_portfolio_heatmap", {{"days", 2}})["value"];
  EXPECT_EQ(empty[1]["sessionCount"], 0);
  EXPECT_EQ(empty[1]["topProjectId"], nullptr);
  // Clamping applies to integers only; a fraction or a numeric string is refused as an argument.
  for (const char* bad : {R"({"days":7.5})", R"({"days":"7"})"}) {
    Json r = invoke("get_portfolio_heatmap", Json::parse(bad));
    EXPECT_EQ(r["ok"], false);
    EXPECT_TRUE(r["value"].is_string()) << bad;
  }

  // The window ends today; a removed top project leaves null names.
  with_db([](store::Connection& c) {
    insert_project(c, {.id = "a", .name = "alpha"});
    insert_project(c, {.id = "gone", .name = "Gone"});
    // Written straight into the table with no sessions behind them, so the counts read below can
    // come from nowhere else. The row for February lies before the window and must not appear.
    ASSERT_TRUE(c.exec("INSERT INTO daily_activity VALUES ('2024-03-01', 4, 40, 'a', 1), "
                       "('2024-03-03', 2, 9, 'gone', 1), ('2024-02-01', 9, 9, NULL, 1)").ok());
    ASSERT_TRUE(c.exec("DELETE FROM projects WHERE id = 'gone'").ok());
  });
  // One millisecond into 2024-03-03, so three days reach back to the 1st. The 2nd has no row and
  // is filled in with zeros.
  auto read = load_portfolio_heatmap_for_app(state_, 3, MIDNIGHT - 2 * DAY + 1);  // 2024-03-03
  ASSERT_TRUE(read.ok());
  const Json& days = *read;
  EXPECT_EQ(days, Json::parse(R"([
    {"date":"2024-03-01","sessionCount":4,"tokenTotal":40,"topProjectId":"a","topProjectName":"alpha"},
    {"date":"2024-03-02","sessionCount":0,"tokenTotal":0,"topProjectId":null,"topProjectName":null},
    {"date":"2024-03-03","sessionCount":2,"tokenTotal":9,"topProjectId":null,"topProjectName":null}])"));
}

TEST_F(PortfolioTest, GlobalSessionCommandsDecodeTheirFilters) {
  with_db([](store::Connection& c) {
    insert_session(c, {.id = "codex:x", .source = "codex", .started_at = MIDNIGHT});
  });
  struct Refusal {
    const char* command;
    const char* args;
    const char* text;
  };
  // The last two rows have more than one bad argument and so fix the order of reading: a bad
  // filter is reported before a bad sort, and a bad sort before a bad page.
  const Refusal refusals[] = {
      {"list_global_sessions", "{}",
       "invalid args `filters` for command `list_global_sessions`: command list_global_sessions "
       "missing required key filters"},
      {"list_global_sessions", R"({"filters":"x"})",
       "invalid args `filters` for command `list_global_sessions`: invalid type: string \"x\", "
       "expected struct GlobalSessionFilters"},
      {"get_global_chart_data", R"({"filters":null})",
       "invalid args `filters` for command `get_global_chart_data`: invalid type: null, expected "
       "struct GlobalSessionFilters"},
      {"list_global_sessions", R"({"filters":{"tokensMin":"5"},"sort":7})",
       "invalid args `filters` for command `list_global_sessions`: invalid type: string \"5\", "
       "expected i64"},
      {"list_global_sessions", R"({"filters":{},"sort":7,"page":"x"})",
       "invalid args `sort` for command `list_global_sessions`: invalid type: integer `7`, "
       "expected a string"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(invoke(r.command, Json::parse(r.args)), Json({{"ok", false}, {"value", r.text}})) << r.args;
  }
  Json page = invoke("list_global_sessions", Json::parse(R"({"filters":{"source":"codex"},"pageSize":5})"));
  EXPECT_EQ(page["value"]["total"], 1);
  EXPECT_EQ(page["value"]["pageSize"], 5);
  // The filter decodes, since any string will do there; the store then refuses the value, because
  // source names are matched by letter case.
  EXPECT_EQ(invoke("list_global_sessions", Json::parse(R"({"filters":{"source":"Codex"}})"))["value"],
            Json({{"kind", "store"}, {"message", "invalid session source"}}));
  // An empty object is a valid filter, while a missing or null one is refused above. The histogram
  // has its 24 entries however few sessions there are.
  Json charts = invoke("get_global_chart_data", Json::parse(R"({"filters":{}})"));
  EXPECT_EQ(charts["ok"], true);
  EXPECT_EQ(charts["value"]["timeOfDayHistogram"].size(), 24u);
}

}  // namespace
}  // namespace kelpa::commands::projects
