// Whether a phase is done and how far it got, from the facts the files give of it.

#include "scan/standing/phases.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "parser/plan.h"

using kelpa::parser::PlanDocument;
using namespace kelpa::scan::standing;

// Builds Phase records by hand and checks the functions that judge, compare, merge and show them.
// A Phase keeps indexes into a plan vector, not the plans themselves, so the judging and showing
// calls take that same vector as their last argument. merge_mention folds several parsed listings
// of one phase into one Phase, whose marks, bullets and counts phase_done and phase_fraction then
// weigh. shown_phase does not judge for itself: it is handed the verdict and works out the state
// word, plan counts, finishing time and paths.
TEST(Phases, DoneAndHowFar) {
  std::vector<PlanDocument> plans(3);
  plans[0].completed = true;
  plans[1].completed = true;
  plans[2].completed = false;
  // The last argument holds indexes into plans: {0, 1} is two finished plans, {2} a single open
  // one, {0, 2} one done of two.
  const auto phase = [](bool done_mark, bool has_box, std::uint64_t ticked, std::uint64_t bullets,
                        std::optional<kelpa::parser::roadmap::PlanCount> stated, std::vector<std::size_t> of) {
    Phase p;
    p.done_mark = done_mark;
    p.has_box = has_box;
    p.ticked_plan_bullets = ticked;
    p.plan_bullets = bullets;
    p.stated_plans = stated;
    p.plans = std::move(of);
    return p;
  };
  struct Case {
    const char* what;
    Phase phase;
    bool shipped;
    bool done;
    double fraction;
  };
  // Plan files outrank bullets: {0, 2} gives 1/2 although 3 of 3 bullets are ticked. Without plan
  // files the stated 1 of 3 outranks bullets at 1 of 4. A done mark or a shipped milestone
  // outranks even the open plan 2. Done and fraction are separate answers, so a phase whose own
  // box is open can stand at 1.0 and still not be done.
  const Case cases[] = {
      {"marked done", phase(true, true, 0, 0, std::nullopt, {2}), false, true, 1.0},
      {"in a shipped milestone", phase(false, true, 0, 0, std::nullopt, {2}), true, true, 1.0},
      {"every plan with a summary", phase(false, true, 0, 0, std::nullopt, {0, 1}), false, true, 1.0},
      {"plans partly done", phase(false, true, 3, 3, std::nullopt, {0, 2}), false, false, 0.5},
      {"no plan files, every bullet ticked", phase(false, false, 2, 2, std::nullopt, {}), false, true, 1.0},
      {"no plan files, bullets ticked but its own box open", phase(false, true, 2, 2, std::nullopt, {}), false, false,
       1.0},
      {"no plan files, the roadmap's count", phase(false, true, 1, 4, kelpa::parser::roadmap::PlanCount{1, 3}, {}),
       false, false, 1.0 / 3.0},
      {"no plan files, bullets partly ticked", phase(false, false, 1, 4, std::nullopt, {}), false, false, 0.25},
      {"nothing shown", phase(false, false, 0, 0, std::nullopt, {}), false, false, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phase_done(c.phase, c.shipped, plans), c.done) << c.what;
    EXPECT_DOUBLE_EQ(phase_fraction(c.phase, c.shipped, plans), c.fraction) << c.what;
  }
}

TEST(Phases, NamesAlikeAndTheBacklog) {
  // Case is ignored, and "&" need not match "and": dev, workflow, typescript and foundation make
  // the 4.
  EXPECT_EQ(shared_words("Dev Workflow & TypeScript Foundation", "dev workflow and typescript foundation"), 4u);
  EXPECT_EQ(shared_words("Phase 3: Core of the App", "core app"), 2u);
  EXPECT_EQ(shared_words("Search", "Sync"), 0u);
  EXPECT_EQ(shared_words("", "Sync"), 0u);
  struct Case {
    const char* key;
    bool backlog;
  };
  // Only 999 itself, or 999 followed by a dot, counts. A plain prefix test would wrongly take in
  // 9990 and 99912.
  const Case cases[] = {{"999", true}, {"999.1", true}, {"9990", false}, {"99912", false}, {"99", false}};
  for (const Case& c : cases) EXPECT_EQ(is_backlog_key(c.key), c.backlog) << c.key;
}

TEST(Phases, ListingsOfOnePhaseAddUp) {
  using kelpa::parser::outline::PhaseMention;
  Phase p;
  PhaseMention heading;
  heading.kind = PhaseMention::Kind::heading;
  heading.name = "Search";
  heading.plan_bullets = 3;
  heading.ticked_plan_bullets = 1;
  PhaseMention row;
  row.kind = PhaseMention::Kind::table_row;
  row.name = "Search and filters";
  row.done = true;
  row.version = "v1.1";
  row.plans = kelpa::parser::roadmap::PlanCount{0, 0};  // "0/0" says nothing
  PhaseMention box;
  box.kind = PhaseMention::Kind::checkbox;
  box.blocked = true;
  box.plan_bullets = 2;
  box.plans = kelpa::parser::roadmap::PlanCount{2, 4};
  // The order matters for the name: the heading is merged first, so its "Search" stays when the
  // row brings a longer one. The marks do not depend on it, since a listing without one leaves an
  // earlier mark standing.
  for (const PhaseMention* m : {&heading, &row, &box}) merge_mention(p, *m);
  EXPECT_EQ(p.name, "Search");  // the first listing's name
  EXPECT_TRUE(p.done_mark);
  EXPECT_TRUE(p.blocked);
  EXPECT_TRUE(p.has_box);
  EXPECT_EQ(p.table_version, "v1.1");
  EXPECT_EQ(p.plan_bullets, 3u);  // the listing with the most bullets
  // The ticks belong with the heading's 3 bullets; the box, with 2 bullets and no ticks, neither
  // adds to them nor clears them.
  EXPECT_EQ(p.ticked_plan_bullets, 1u);
  ASSERT_TRUE(p.stated_plans);
  EXPECT_EQ(p.stated_plans->total, 4u);
}

TEST(Phases, AsThePageShowsThem) {
  std::vector<PlanDocument> plans(3);
  plans[0].completed = true;
  // The times run against the plan order, 200 before 100, so taking the last plan's time instead
  // of the latest would fail.
  plans[0].completed_at = 200;
  plans[0].plan_path = "/p/01-a/01-01-PLAN.md";
  plans[1].completed = true;
  plans[1].completed_at = 100;
  plans[2].completed = false;
  Phase finished;
  finished.number = "01";
  finished.name = "A";
  finished.plans = {0, 1};
  Phase partly = finished;
  partly.plans = {0, 2};
  Phase counted;
  counted.stated_plans = kelpa::parser::roadmap::PlanCount{5, 3};  // more done than there are
  struct Case {
    const char* what;
    const Phase* phase;
    bool done;
    const char* state;
    std::uint64_t completed;
    std::uint64_t total;
    std::optional<std::int64_t> completed_at;
  };
  const Case cases[] = {
      {"every plan with a summary: the latest time", &finished, true, "done", 2, 2, 200},
      {"a plan left: no time", &partly, false, "ahead", 1, 2, std::nullopt},
      {"no plan files: the roadmap's count, done no more than all", &counted, false, "ahead", 3, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    // The verdict is passed in, so the counts alone do not make a phase done: the third case shows
    // 3 of 3 and is still "ahead".
    const kelpa::parser::PhaseStanding s = shown_phase(*c.phase, c.done, plans);
    EXPECT_EQ(s.state, c.state) << c.what;
    EXPECT_EQ(s.completed_plan_count, c.completed) << c.what;
    EXPECT_EQ(s.total_plan_count, c.total) << c.what;
    EXPECT_EQ(s.completed_at, c.completed_at) << c.what;
  }
  // Plan 1 was given no path, so it counts towards the total of 2 but adds no entry here.
  EXPECT_EQ(shown_phase(finished, true, plans).plan_paths, (std::vector<std::string>{"/p/01-a/01-01-PLAN.md"}));
}
