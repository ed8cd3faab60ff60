/*
 * Runs the project detail queries against an in-memory cache database and compares the returned
 * objects and their JSON. Each case stores a project row whose parsed_blob is a serialized
 * snapshot, then plans and items, and calls load_project_phase_panel or load_project_milestones.
 * Rows must go in as project, plan, item, because foreign keys are enforced. Snapshots with
 * milestones filled in are shown as stored, while those with only roadmap phases have their
 * timeline derived from the roadmap, the stored plans and the current phase. The last test skips
 * the database and drives push_group_phase and milestone_from_group directly.
 */
#include "queries/project_detail.h"

#include <gtest/gtest.h>

#include "parser/records.h"
#include "support/queries_fixture.h"
#include "support/temp_home.h"

namespace kelpa::queries::project_detail {
namespace {

using parser::roadmap::RoadmapPhase;
using testing_support::fresh_cache;
using testing_support::insert_item;
using testing_support::insert_plan;
using testing_support::insert_project;
using testing_support::ProjectRow;

// Leaves the snapshot's milestones empty, which is what sends load_project_milestones down the
// path that derives groups from roadmap phases and stored plans. standing_json below covers the
// other path.
std::string snapshot_json(std::vector<RoadmapPhase> phases,
                          std::optional<std::string> excerpt = std::nullopt) {
  parser::ProjectSnapshot s;
  s.project_id = "p";
  s.roadmap_phases = std::move(phases);
  s.state_excerpt = std::move(excerpt);
  s.next_command = "/kelpa-next";
  return s.serialize();
}

// Without a phase the name becomes the empty text, not null, so a test that needs a null name has
// to reset the field itself. The default blob is a valid snapshot with no roadmap phases and no
// excerpt.
ProjectRow project(std::optional<std::string> phase, std::string blob = snapshot_json({})) {
  return {.id = "p", .root_path = "/home/u/p", .current_milestone_name = "M1",
          .current_phase_number = phase, .current_phase_name = phase ? "Phase name" : "",
          .parsed_blob = std::move(blob)};
}

// ---- phase panel

TEST(PhasePanel, UnknownProjectAndUnreadableSnapshot) {
  auto c = fresh_cache();
  auto missing = load_project_phase_panel(c, "nobody");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_json(), Json({{"kind", "store"}, {"message", "project not found"}}));

  // The insert succeeds because parsed_blob is a plain TEXT column; the bad JSON only surfaces
  // when the panel is loaded.
  insert_project(c, project("1", "{not json"));
  auto broken = load_project_phase_panel(c, "p");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), AppError::Kind::Store);
  // The parser's position has to survive into the store error, so a broken blob can be told apart
  // from a missing project.
  EXPECT_NE(broken.error().message().find("line 1"), std::string::npos) << broken.error().message();
}

TEST(PhasePanel, WithoutCurrentPhase) {
  auto c = fresh_cache();
  ProjectRow row = project(std::nullopt, snapshot_json({}, "Phase: 2 of 5"));
  // project() would store an empty text here, and the JSON below expects null.
  row.current_phase_name = std::nullopt;
  insert_project(c, row);
  // A plan exists, but with no current phase there is nothing to match it against, so the plan
  // path stays null and both plan counts stay 0.
  insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_number = "01", .plan_path = "/a"});
  auto panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok()) << panel.error().message();
  // Comparing the dumped text pins the key order as well as the values. statePath is built from
  // the root path even though no such file exists; stateFileExists carries that fact.
  EXPECT_EQ(panel->to_json().dump(),
            R"({"phaseNumber":null,"phaseName":null,"planPath":null,)"
            R"("statePath":"/home/u/p/.planning/STATE.md","stateExcerpt":"Phase: 2 of 5",)"
            R"("stateExcerptHtml":"<p>Phase: 2 of 5</p>\n","stateFileExists":false,"planFileExists":false,)"
            R"("completedItemCount":0,"totalItemCount":0,"completedPlanCount":0,"totalPlanCount":0,"items":[]})");
}

// Loads the same rows three times while only the disk changes, so the two flags must be read from
// the file system on each load and not from the cache.
TEST(PhasePanel, SaysWhichPlanningFilesAreOnDiskAndRendersTheExcerptSafely) {
  kelpa::testing::TempHome home;
  const std::string root = (home / "alpha").string();
  auto c = fresh_cache();
  // The excerpt mixes markdown with raw HTML: the bold marks must become a strong element, the
  // script tag must come out escaped as text, and each source line becomes its own paragraph.
  ProjectRow row = project("1", snapshot_json({}, "**Phase:** 1 of 3\n<script>alert(1)</script>"));
  // The root has to be the temporary folder, since the STATE.md path is derived from it.
  row.root_path = root;
  insert_project(c, row);
  const std::string plan = root + "/.planning/phases/01-setup/01-01-PLAN.md";
  insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_number = "01", .plan_path = plan});

  // Neither file is on disk: the page offers neither.
  auto panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok()) << panel.error().message();
  // The stored path is reported even while the file is absent; callers have to look at
  // plan_file_exists before offering it.
  EXPECT_EQ(panel->plan_path, plan);
  EXPECT_FALSE(panel->state_file_exists);
  EXPECT_FALSE(panel->plan_file_exists);
  EXPECT_EQ(panel->state_excerpt_html,
            "<p><strong>Phase:</strong> 1 of 3</p>\n<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n");

  // STATE.md only, then the plan too; a folder where the plan should be is not a file.
  home.write("alpha/.planning/STATE.md", "# State\n");
  // This also creates the parent folder 01-setup, and leaves an empty directory under the plan's
  // own name.
  std::filesystem::create_directories(plan);
  panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok());
  EXPECT_TRUE(panel->state_file_exists);
  EXPECT_FALSE(panel->plan_file_exists);
  // The directory must go first, or the plan file could not be written under the same name. Only
  // the last path element is removed.
  std::filesystem::remove(plan);
  home.write("alpha/.planning/phases/01-setup/01-01-PLAN.md", "- [ ] a\n");
  panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok());
  EXPECT_TRUE(panel->state_file_exists);
  EXPECT_TRUE(panel->plan_file_exists);
  const Json j = panel->to_json();
  EXPECT_EQ(j["stateFileExists"], true);
  EXPECT_EQ(j["planFileExists"], true);
}

// With no items stored, the item counts fall back to plan counts: three plans have phase number
// "2" and one is completed, giving 1 of 3. The plan under "02" must stay out, or the result would
// be 2 of 4 with "/w/00-PLAN.md" as the plan path.
TEST(PhasePanel, PlansWithoutItemsAreCountedAsPlans) {
  auto c = fresh_cache();
  insert_project(c, project("2"));
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_number = "02", .plan_path = "/z/02-PLAN.md",
                  .completed_at = 5});
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_number = "01", .plan_path = "/y/01-PLAN.md"});
  // Shares plan number "01" with the row above but is inserted later, so the expected
  // "/x/01-PLAN.md" shows that ties are broken by path and not by insertion order.
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_number = "01", .plan_path = "/x/01-PLAN.md"});
  insert_plan(c, {.project_id = "p", .phase_number = "02", .plan_number = "00", .plan_path = "/w/00-PLAN.md",
                  .completed_at = 5});  // phase numbers match by exact text
  auto panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok()) << panel.error().message();
  EXPECT_EQ(panel->phase_number, "2");
  EXPECT_EQ(panel->phase_name, "Phase name");
  EXPECT_EQ(panel->completed_item_count, 1);
  EXPECT_EQ(panel->total_item_count, 3);
  EXPECT_EQ(panel->plan_path, "/x/01-PLAN.md");
  EXPECT_TRUE(panel->items.empty());
  // The default snapshot has no excerpt, and that stays null instead of turning into an empty
  // text.
  EXPECT_EQ(panel->state_excerpt, std::nullopt);
}

TEST(PhasePanel, ItemsOfAllPlansOrderedByPlanNumberThenPosition) {
  auto c = fresh_cache();
  insert_project(c, project("3"));
  // Plan numbers order as text with null first: null, "10", "9"; two plans numbered "10"
  // interleave by position.
  insert_plan(c, {.project_id = "p", .phase_number = "3", .plan_number = "9", .plan_path = "/nine"});
  insert_plan(c, {.project_id = "p", .phase_number = "3", .plan_number = "10", .plan_path = "/ten-a"});
  insert_plan(c, {.project_id = "p", .phase_number = "3", .plan_number = "10", .plan_path = "/ten-b"});
  insert_plan(c, {.project_id = "p", .phase_number = "3", .plan_number = std::nullopt, .plan_path = "/none"});
  // A plan of another phase with a ticked item. If it leaked in, the counts would be 3 of 6
  // instead of 2 of 5.
  insert_plan(c, {.project_id = "p", .phase_number = "4", .plan_number = "1", .plan_path = "/other"});
  insert_item(c, "p", "/nine", 0, "nine 0", true, 7);
  insert_item(c, "p", "/ten-a", 0, "ten-a 0", true, 3);
  insert_item(c, "p", "/ten-a", 1, "ten-a 1", false, 4);
  insert_item(c, "p", "/ten-b", 0, "ten-b 0", false, 5);
  insert_item(c, "p", "/none", 0, "none 0", false, 9);
  insert_item(c, "p", "/other", 0, "other", true, 1);
  auto panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok()) << panel.error().message();
  std::vector<std::string> texts;
  for (const auto& item : panel->items) texts.push_back(item.text);
  // Fatal on purpose, because the fixed indexes below would run past the end of a shorter list.
  ASSERT_EQ(texts.size(), 5u);
  // Positions 1 and 2 hold "ten-a 0" and "ten-b 0", whose plan number and position are equal.
  // Their mutual order is deliberately not checked.
  EXPECT_EQ(texts[0], "none 0");
  EXPECT_EQ(texts[4], "nine 0");
  // Within plan number 10 the items go by position: both position-0 items before ten-a 1.
  EXPECT_EQ(texts[3], "ten-a 1");
  // The panel's plan is the first one in the same order, so the plan without a number wins over
  // "10" and "9".
  EXPECT_EQ(panel->plan_path, "/none");
  // Ticked items are "nine 0" and "ten-a 0", hence 2 of 5 across all four plans of the phase.
  EXPECT_EQ(panel->completed_item_count, 2);
  EXPECT_EQ(panel->total_item_count, 5);
  EXPECT_EQ(panel->items[4].to_json().dump(),
            R"({"planPath":"/nine","ord":0,"text":"nine 0","checked":true,"lineNo":7})");
}

// Keeps two measures apart: a plan is complete when it has completed_at, an item when its own box
// is ticked. Completing a plan must not tick its items, so "/done" keeps two open boxes while the
// only tick is in the unfinished "/open".
TEST(PhasePanel, TheBadgeCountsPlansAndTheItemsAreAsTheirFilesHaveThem) {
  auto c = fresh_cache();
  insert_project(c, project("5"));
  insert_plan(c, {.project_id = "p", .phase_number = "5", .plan_number = "01", .plan_path = "/done",
                  .completed_at = 5});
  insert_plan(c, {.project_id = "p", .phase_number = "5", .plan_number = "02", .plan_path = "/open"});
  insert_item(c, "p", "/done", 0, "criterion nobody ticked", false, 3);
  insert_item(c, "p", "/done", 1, "another", false, 4);
  insert_item(c, "p", "/open", 0, "ticked", true, 3);
  insert_item(c, "p", "/open", 1, "not yet", false, 4);
  auto panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok()) << panel.error().message();
  EXPECT_EQ(panel->completed_plan_count, 1);  // one of the two plans has its summary
  EXPECT_EQ(panel->total_plan_count, 2);
  EXPECT_EQ(panel->completed_item_count, 1);  // one box ticked in the files
  EXPECT_EQ(panel->total_item_count, 4);
  // Plan number "01" sorts first, so the first two items are those of "/done".
  EXPECT_FALSE(panel->items[0].checked);
  EXPECT_FALSE(panel->items[1].checked);
}

// ---- a project stored with where it stands

// Two milestones that both number a phase 1: v1.0's finished one and v2.0's, being worked on.
std::string standing_json() {
  // The milestones are filled by position, so the order of the values matters. In a phase the two
  // numbers after the state are completed and total plans, followed by the optional completion
  // time and the paths of its plans.
  parser::ProjectSnapshot s;
  s.project_id = "p";
  s.next_command = "/kelpa-next";
  parser::MilestoneStanding v1{"v1.0 Loop", "shipped", false, 10000,
                               {{"1", "UX", "done", 1, 1, 400, {"/old/01-01-PLAN.md"}}}};
  // Progress is held in hundredths of a percent: 1667 appears as 16.67 in the expected JSON.
  // Recomputing it from one half-done phase in three would give 16.666..., so the exact text
  // proves the stored value is used. The current phase lists its second plan before its first to
  // show that this order does not decide the panel's order.
  parser::MilestoneStanding v2{"v2.0 Finance", "inProgress", true, 1667,
                               {{"1", "Dev Workflow", "current", 1, 2, std::nullopt,
                                 {"/new/01-02-PLAN.md", "/new/01-01-PLAN.md"}},
                                {"2", "PIN", "ahead", 0, 0, std::nullopt, {}}, {"3", "Budget", "ahead", 0, 0, std::nullopt, {}}}};
  s.milestones = {v1, v2};
  return s.serialize();
}

// Phase number "1" exists in both milestones, so matching by number alone would collect three
// plans, two of them completed, and three items. Going by the plan paths listed for the current
// phase leaves two plans, one completed, and two items, one ticked.
TEST(StoredStanding, TimelineAndPanelShowTheStandingAsTheScanReadIt) {
  auto c = fresh_cache();
  insert_project(c, project("1", standing_json()));
  // Both phases are stored under number 1; the panel takes the current phase's own plans.
  insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_number = "01", .plan_path = "/old/01-01-PLAN.md",
                  .completed_at = 400});
  // Has the same phase and plan number as the old milestone's plan; only the path tells them
  // apart.
  insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_number = "01", .plan_path = "/new/01-01-PLAN.md",
                  .completed_at = 500});
  insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_number = "02", .plan_path = "/new/01-02-PLAN.md"});
  insert_item(c, "p", "/old/01-01-PLAN.md", 0, "old criterion", true, 3);
  insert_item(c, "p", "/new/01-02-PLAN.md", 0, "second plan", false, 3);
  insert_item(c, "p", "/new/01-01-PLAN.md", 0, "first plan", true, 3);

  auto m = load_project_milestones(c, "p");
  ASSERT_TRUE(m.ok()) << m.error().message();
  // Milestones come back in stored order, v1.0 at index 0 and the current v2.0 at index 1.
  ASSERT_EQ(m->size(), 2u);
  // Phases "2" and "3" keep a total of 0 plans here. The derived timeline in the tests below would
  // report at least 1 for each phase.
  EXPECT_EQ((*m)[1].to_json().dump(),
            R"({"name":"v2.0 Finance","progressPct":16.67,"phaseCount":3,"completedPhaseCount":0,"isCurrent":true,)"
            R"("phases":[{"number":"1","name":"Dev Workflow","isCurrent":true,"completedAt":null,)"
            R"("completedPlanCount":1,"totalPlanCount":2,"state":"current"},)"
            R"({"number":"2","name":"PIN","isCurrent":false,"completedAt":null,"completedPlanCount":0,)"
            R"("totalPlanCount":0,"state":"ahead"},)"
            R"({"number":"3","name":"Budget","isCurrent":false,"completedAt":null,"completedPlanCount":0,)"
            R"("totalPlanCount":0,"state":"ahead"}]})");
  EXPECT_EQ((*m)[0].completed_phase_count, 1);

  auto panel = load_project_phase_panel(c, "p");
  ASSERT_TRUE(panel.ok()) << panel.error().message();
  std::vector<std::string> texts;
  for (const auto& item : panel->items) texts.push_back(item.text);
  // Both the standing and the insertions put the second plan first, so this order can only come
  // from the plan numbers.
  EXPECT_EQ(texts, (std::vector<std::string>{"first plan", "second plan"}));  // by plan number
  EXPECT_EQ(panel->plan_path, "/new/01-01-PLAN.md");
  EXPECT_EQ(panel->completed_plan_count, 1);
  EXPECT_EQ(panel->total_plan_count, 2);
  EXPECT_EQ(panel->completed_item_count, 1);
  EXPECT_EQ(panel->total_item_count, 2);
}

// ---- milestone timeline of a project stored by an earlier build

RoadmapPhase rp(std::string number, std::optional<std::string> milestone, bool completed = false,
                std::optional<std::uint64_t> done = std::nullopt,
                std::optional<std::uint64_t> total = std::nullopt) {
  // An absent plan count means the roadmap states none, which the timeline treats differently from
  // a stated 0. The fixed name lets a test tell a phase taken from the roadmap from one taken from
  // stored plans, whose name is empty by default.
  return {.number = std::move(number), .name = "Roadmap name", .completed = completed,
          .milestone_name = std::move(milestone), .completed_plan_count = done,
          .total_plan_count = total};
}

// Shorthand for the project id that project() uses.
Result<std::vector<ProjectMilestoneDto>> milestones(store::Connection& c) {
  return load_project_milestones(c, "p");
}

TEST(MilestoneTimeline, UnknownProjectAndEmptyProject) {
  auto c = fresh_cache();
  auto missing = load_project_milestones(c, "nobody");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "project not found");
  // The row has a current milestone name "M1", but without phases or plans no group is made for
  // it.
  insert_project(c, project(std::nullopt));
  auto empty = milestones(c);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// With no roadmap, the stored plans are grouped by phase number under the row's current milestone.
// Phase "10" is done and phase "2" is current at 1 of 2, so progress is 100 * (1 + 1/2) / 2 = 75.
TEST(MilestoneTimeline, StoredPlansWithoutRoadmapFormOneGroup) {
  auto c = fresh_cache();
  insert_project(c, project("2"));
  insert_plan(c, {.project_id = "p", .phase_number = "10", .plan_path = "/a", .completed_at = 100});
  // When all plans of a phase are completed, the phase takes the latest time, here 300 and not
  // 100.
  insert_plan(c, {.project_id = "p", .phase_number = "10", .plan_path = "/b", .completed_at = 300});
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_path = "/c", .completed_at = 50});
  // One plan without a completion time is enough to leave the whole phase without one, although
  // "/c" finished at 50.
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_path = "/d"});
  auto m = milestones(c);
  ASSERT_TRUE(m.ok()) << m.error().message();
  ASSERT_EQ(m->size(), 1u);
  // "10" sorts before "2" as text; the stored phase name is the empty text.
  EXPECT_EQ((*m)[0].to_json().dump(),
            R"({"name":"M1","progressPct":75.0,"phaseCount":2,"completedPhaseCount":1,"isCurrent":true,"phases":[)"
            R"({"number":"10","name":"","isCurrent":false,"completedAt":300,"completedPlanCount":2,"totalPlanCount":2,)"
            R"("state":"done"},)"
            R"({"number":"2","name":"","isCurrent":true,"completedAt":null,"completedPlanCount":1,"totalPlanCount":2,)"
            R"("state":"current"}]})");
}

TEST(MilestoneTimeline, RoadmapPhasesWithoutStoredPlans) {
  struct Case {
    bool checked;
    std::optional<std::uint64_t> done, total;
    std::int64_t want_done, want_total;
  };
  // Each row gives the tick and the roadmap's counts, then the expected counts. The total is never
  // below 1, so a stated 0 of 0 becomes 0 of 1, and the tick does not override that stated 0.
  // Completed plans are capped at the total, so 5 of 3 becomes 3 of 3. A tick without a stated
  // completed count is worth one plan: 1 of 1, or 1 of 4.
  const Case cases[] = {
      {false, std::nullopt, std::nullopt, 0, 1},
      {true, std::nullopt, std::nullopt, 1, 1},
      {true, 0, 0, 0, 1},
      {false, 5, 3, 3, 3},
      {false, std::nullopt, 4, 0, 4},
      {true, std::nullopt, 4, 1, 4},
  };
  for (const auto& tc : cases) {
    auto c = fresh_cache();
    insert_project(c, project(std::nullopt, snapshot_json({rp("1", "M1", tc.checked, tc.done, tc.total)})));
    auto m = milestones(c);
    ASSERT_TRUE(m.ok()) << m.error().message();
    ASSERT_EQ(m->size(), 1u);
    const auto& phase = (*m)[0].phases.at(0);
    EXPECT_EQ(phase.completed_plan_count, tc.want_done);
    EXPECT_EQ(phase.total_plan_count, tc.want_total);
    EXPECT_EQ(phase.name, "Roadmap name");
    // A tick in the roadmap carries no time, so even a finished phase has no completion time here.
    EXPECT_FALSE(phase.completed_at);
  }
}

// Milestone names match without regard to case and punctuation, so the first two phases share a
// group under the first spelling. The first phase "2" takes the stored plans, 1 of 2, and their
// empty name; its duplicate keeps the roadmap's name and its tick, 1 of 1. That duplicate has no
// milestone, so it opens the "M1" group ahead of "Second". The unmatched "01" joins the current
// milestone after the roadmap phases.
TEST(MilestoneTimeline, MergesStoredPhasesIntoRoadmapGroups) {
  auto c = fresh_cache();
  insert_project(c, project("2", snapshot_json({
                                     rp("1", "Milestone 1: Core", true),
                                     rp("2", "milestone-1 core"),
                                     rp("2", std::nullopt, true),  // duplicate: derived
                                     rp("3", "Second"),
                                     rp("4", std::nullopt),  // falls back to the current milestone
                                 })));
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_path = "/2a", .completed_at = 9});
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_path = "/2b"});
  insert_plan(c, {.project_id = "p", .phase_number = "01", .plan_path = "/01"});  // matches no roadmap phase
  auto m = milestones(c);
  ASSERT_TRUE(m.ok()) << m.error().message();
  Json j = Json::array();
  std::vector<double> pct;
  for (const auto& x : *m) {
    pct.push_back(x.progress_pct);
    Json e = x.to_json();
    // Progress is checked separately with EXPECT_DOUBLE_EQ, since 100/3 has no exact decimal text
    // to put in the expected JSON.
    e.erase("progressPct");
    j.push_back(std::move(e));
  }
  ASSERT_EQ(pct.size(), 3u);
  // 100 * (1 + 1/2) / 2 = 75.
  EXPECT_DOUBLE_EQ(pct[0], 75.0);          // one done, the current phase half complete
  // Here the current phase is complete at 1 of 1 yet not counted as done, so it adds its fraction:
  // 100 * (0 + 1) / 3.
  EXPECT_DOUBLE_EQ(pct[1], 100.0 / 3.0);   // only the current duplicate's fraction
  EXPECT_DOUBLE_EQ(pct[2], 0.0);
  // Two groups are current at once: the first because it holds a phase numbered "2", although its
  // name differs from the row's milestone. completedPhaseCount is 0 for "M1" despite the full
  // current phase.
  EXPECT_EQ(j, Json::parse(R"([
    {"name":"Milestone 1: Core","phaseCount":2,"completedPhaseCount":1,"isCurrent":true,"phases":[
      {"number":"1","name":"Roadmap name","isCurrent":false,"completedAt":null,"completedPlanCount":1,"totalPlanCount":1,"state":"done"},
      {"number":"2","name":"","isCurrent":true,"completedAt":null,"completedPlanCount":1,"totalPlanCount":2,"state":"current"}]},
    {"name":"M1","phaseCount":3,"completedPhaseCount":0,"isCurrent":true,"phases":[
      {"number":"2","name":"Roadmap name","isCurrent":true,"completedAt":null,"completedPlanCount":1,"totalPlanCount":1,"state":"current"},
      {"number":"4","name":"Roadmap name","isCurrent":false,"completedAt":null,"completedPlanCount":0,"totalPlanCount":1,"state":"ahead"},
      {"number":"01","name":"","isCurrent":false,"completedAt":null,"completedPlanCount":0,"totalPlanCount":1,"state":"ahead"}]},
    {"name":"Second","phaseCount":1,"completedPhaseCount":0,"isCurrent":false,"phases":[
      {"number":"3","name":"Roadmap name","isCurrent":false,"completedAt":null,"completedPlanCount":0,"totalPlanCount":1,"state":"ahead"}]}
  ])"));
}

TEST(MilestoneTimeline, TickedPhaseWithoutPlanCountIsDone) {
  struct Case {
    const char* what;
    bool ticked;
    std::optional<std::uint64_t> done, total;  // the roadmap's plan count
    bool stored;                               // two stored plans, one with a summary
    std::int64_t want_done, want_total;
    std::int64_t want_completed_phases;
  };
  // A tick overrules missing summaries only when the roadmap states no plan count. Then the stored
  // 1 of 2 is raised to 2 of 2 and the phase counts as done; with a stated 1 of 2 it stays open in
  // spite of the tick.
  const Case cases[] = {
      {"ticked, no count, a plan without summary", true, std::nullopt, std::nullopt, true, 2, 2, 1},
      {"ticked, no count, no stored plans", true, std::nullopt, std::nullopt, false, 1, 1, 1},
      {"ticked with a count that is not complete", true, 1, 2, true, 1, 2, 0},
      {"not ticked", false, std::nullopt, std::nullopt, true, 1, 2, 0},
  };
  for (const Case& tc : cases) {
    auto c = fresh_cache();
    // The current phase "9" matches nothing here. If it were "1", the phase could never be counted
    // as done and the last column would lose its meaning.
    insert_project(c, project("9", snapshot_json({rp("1", "M1", tc.ticked, tc.done, tc.total)})));
    if (tc.stored) {
      insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_path = "/1a", .completed_at = 5});
      insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_path = "/1b"});
    }
    auto m = milestones(c);
    ASSERT_TRUE(m.ok()) << m.error().message();
    ASSERT_EQ(m->size(), 1u) << tc.what;
    const auto& phase = (*m)[0].phases.at(0);
    EXPECT_EQ(phase.completed_plan_count, tc.want_done) << tc.what;
    EXPECT_EQ(phase.total_plan_count, tc.want_total) << tc.what;
    // Even where the count is raised to 2 of 2 no time is made up, because "/1b" has none.
    EXPECT_FALSE(phase.completed_at) << tc.what;
    EXPECT_EQ((*m)[0].completed_phase_count, tc.want_completed_phases) << tc.what;
  }
}

// Phases 1 and 3 have no milestone, while 2 and 4 have names made only of punctuation. The two
// kinds must not mix, and each kind gathers in one group although they alternate in the roadmap.
TEST(MilestoneTimeline, UnnamedPhasesGatherInTheFirstUnnamedGroup) {
  auto c = fresh_cache();
  ProjectRow row = project(std::nullopt, snapshot_json({rp("1", std::nullopt), rp("2", "!!"),
                                                        rp("3", std::nullopt), rp("4", "--")}));
  // Otherwise the phases without a milestone would fall back to "M1" and no unnamed group would
  // appear.
  row.current_milestone_name = std::nullopt;
  insert_project(c, row);
  auto m = milestones(c);
  ASSERT_TRUE(m.ok());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_FALSE((*m)[0].name);
  EXPECT_EQ((*m)[0].phase_count, 2);
  // Two names without letters or digits match each other; the group keeps the first text.
  EXPECT_EQ((*m)[1].name, "!!");
  EXPECT_EQ((*m)[1].phase_count, 2);
}

// A phase that is not current is done when it has a completion time or all its plans are
// completed. Progress is 100 * (done phases + the fraction of the first current phase) / all
// phases.
TEST(MilestoneProgress, DoneAndCurrentPhases) {
  auto phase = [](bool current, std::optional<std::int64_t> at, std::int64_t done, std::int64_t total) {
    // All phases share the number "x", so the phase_count check below also shows that
    // push_group_phase appends and does not merge equal numbers.
    return ProjectMilestonePhaseDto{.number = "x", .is_current = current, .completed_at = at,
                                    .completed_plan_count = done, .total_plan_count = total};
  };
  struct Case {
    std::vector<ProjectMilestonePhaseDto> phases;
    std::int64_t want_done;
    double want_pct;
  };
  // The first phase of the first case is done by its time alone, at 0 of 0 plans, and the second
  // by its counts alone. That gives about 58.33. A current phase at 0 of 0 must yield 0 and not a
  // division by zero.
  const Case cases[] = {
      // Two done, a current phase at 1 of 3, one to come: 100 * (2 + 1/3) / 4.
      {{phase(false, 1, 0, 0), phase(false, std::nullopt, 2, 2), phase(true, std::nullopt, 1, 3),
        phase(false, std::nullopt, 0, 2)},
       2, 100.0 * (2.0 + 1.0 / 3.0) / 4.0},
      // A current phase never counts as done, even complete with a completion time.
      {{phase(true, 5, 2, 2)}, 0, 100.0},
      {{phase(true, std::nullopt, 0, 0)}, 0, 0.0},
      // Only the first current phase contributes.
      {{phase(true, std::nullopt, 0, 1), phase(true, std::nullopt, 1, 1)}, 0, 0.0},
      // Over-complete counts cannot push past 100.
      {{phase(true, std::nullopt, 5, 1)}, 0, 100.0},
  };
  for (const auto& tc : cases) {
    std::vector<MilestonePhaseGroup> groups;
    // The same milestone name each time, so every push after the first has to find the existing
    // group.
    for (const auto& p : tc.phases) push_group_phase(groups, std::string("M"), p);
    ASSERT_EQ(groups.size(), 1u);
    auto m = milestone_from_group(std::move(groups[0]));
    EXPECT_EQ(m.completed_phase_count, tc.want_done);
    EXPECT_DOUBLE_EQ(m.progress_pct, tc.want_pct);
    // The size is taken from the case table because the group has been moved from by now.
    EXPECT_EQ(m.phase_count, static_cast<std::int64_t>(tc.phases.size()));
  }
}

}  // namespace
}  // namespace kelpa::queries::project_detail
