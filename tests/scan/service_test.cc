/*
 * Builds small planning folders in a temporary home, scans them and compares the resulting
 * snapshot and issues. A test writes its files first and scans afterwards, because a scan reports
 * the folder as it is on disk at that moment; some tests then rewrite a file and scan again. One
 * group of cases covers how the files combine into plans, completion, current milestone and phase,
 * and a percentage. The other feeds in files that cannot be read or parsed, and expects an issue
 * for the bad file while the readable ones still count.
 */
#include "scan/service.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "parser/progress.h"
#include "parser/roadmap.h"
#include "core/text.h"
#include "support/parser_printers.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using kelpa::parser::MilestoneIdentity;
using kelpa::parser::PhaseIdentity;
using kelpa::scan::parse_candidate_files;
using kelpa::scan::ProjectScan;
using kelpa::scan::PlanningProjectCandidate;

namespace {

// One project folder "proj" with a planning folder, in a temporary home.
class Project {
 public:
  // The planning folder exists from the start, so a project without any writes is an empty folder
  // and not a missing one.
  Project() { home_.mkdir("proj/.planning"); }
  fs::path planning() const { return home_ / "proj/.planning"; }
  // Takes a path below the planning folder. Parent folders need no mkdir first; the tests call
  // mkdir only where a link, a pipe or a locked folder is wanted.
  void write(const std::string& rel, const std::string& text) const { home_.write("proj/.planning/" + rel, text); }
  void mkdir(const std::string& rel) const { home_.mkdir("proj/.planning/" + rel); }
  ProjectScan scan() const { return parse_candidate_files({home_ / "proj", planning()}); }
  // Issues and plans carry full paths as text, so expectations are built with this and not with
  // the relative name.
  std::string path(const std::string& rel) const { return (planning() / rel).string(); }

 private:
  kelpa::testing::TempHome home_;
};

// Both values go into the front matter as given, so the plan "number" can also be a label such as
// "linked". The default body has one open task: a plan made this way comes out complete only
// through its summary file.
std::string plan(const std::string& phase, const std::string& number, const std::string& body = "- [ ] task\n") {
  return "---\nphase: " + phase + "\nplan: " + number + "\n---\n" + body;
}

// Keeps the order and any duplicates, so comparing the whole list also proves that no other issue
// was reported.
std::vector<std::string> issue_files(const ProjectScan& s) {
  std::vector<std::string> out;
  for (const auto& i : s.issues) out.push_back(i.file_path);
  return out;
}

// One of two phases is done: without other files that means 50 % and phase 2 as the current one.
// Several tests rely on these two figures.
const char* ROADMAP = "# Roadmap\n\n- [x] Phase 1: Setup\n- [ ] Phase 2: Core\n";

}  // namespace

TEST(Assembly, EmptyPlanningFolder) {
  Project p;
  ProjectScan s = p.scan();
  // Only the roadmap is missed. An absent state, milestones file, config or phases folder is
  // normal and reports nothing.
  ASSERT_EQ(s.issues.size(), 1u);
  EXPECT_EQ(s.issues[0].file_path, p.path("ROADMAP.md"));
  EXPECT_EQ(s.issues[0].kind, "io");
  EXPECT_EQ(s.issues[0].message, "No such file or directory (os error 2)");
  // The issues are handed out twice, beside the snapshot and inside it, and the two lists must
  // agree.
  EXPECT_EQ(s.snapshot.parse_issues, s.issues);
  EXPECT_TRUE(s.snapshot.roadmap_phases.empty());
  EXPECT_TRUE(s.snapshot.phase_plans.empty());
  EXPECT_EQ(s.snapshot.milestone_progress_pct, 0);
  EXPECT_FALSE(s.snapshot.current_milestone);
  EXPECT_FALSE(s.snapshot.current_phase);
  EXPECT_FALSE(s.snapshot.state_excerpt);
  EXPECT_FALSE(s.snapshot.config);
  EXPECT_EQ(s.snapshot.next_command, "/kelpa-next");
  EXPECT_EQ(s.snapshot.project_name, "proj");
  EXPECT_EQ(s.snapshot.planning_path, p.planning().string());
}

TEST(Assembly, MilestonesFileListsShippedMilestones) {
  Project p;
  // The dashes between version and title are dropped when the name is built: "v2.0 --- Beta"
  // becomes "v2.0 Beta".
  p.write("MILESTONES.md", "Milestone: v1.0 --- Alpha\n\nMilestone: v2.0 --- Beta\n");
  ProjectScan s = p.scan();
  EXPECT_EQ(issue_files(s), std::vector<std::string>{p.path("ROADMAP.md")});
  // Its entries are shipped milestones: the last one is where the folder stands.
  EXPECT_EQ(s.snapshot.current_milestone, (MilestoneIdentity{2, "v2.0 Beta"}));
  EXPECT_EQ(s.snapshot.milestone_progress_pct, 100);

  // Open roadmap phases that no shipped milestone holds are a milestone the folder does not
  // name yet.
  p.write("ROADMAP.md", ROADMAP);
  ProjectScan with_roadmap = p.scan();
  EXPECT_FALSE(with_roadmap.snapshot.current_milestone);
  EXPECT_TRUE(with_roadmap.issues.empty());
  EXPECT_EQ(with_roadmap.snapshot.current_phase, (PhaseIdentity{"2", "Core"}));
  EXPECT_EQ(with_roadmap.snapshot.milestone_progress_pct, 50);
}

TEST(Assembly, ProgressFromSummaryFilesWithoutState) {
  // The roadmap lists no phases, so the figure rests on the plan files alone: 1 of 4 is 25, 1 of 3
  // is 33, 2 of 2 is 100.
  struct Row { int plans; int done; int pct; };
  for (Row r : {Row{4, 1, 25}, Row{3, 1, 33}, Row{2, 2, 100}}) {
    Project p;
    p.write("ROADMAP.md", "# Roadmap\n");
    for (int i = 1; i <= r.plans; ++i) {
      std::string name = "phases/01/01-0" + std::to_string(i);
      p.write(name + "-PLAN.md", plan("01", std::to_string(i)));
      // A summary belongs to the plan with the same stem: 01-01-SUMMARY.md completes
      // 01-01-PLAN.md. The stem has a fixed zero, so rows should stay below ten plans.
      if (i <= r.done) p.write(name + "-SUMMARY.md", "done");
    }
    ProjectScan s = p.scan();
    EXPECT_EQ(s.snapshot.milestone_progress_pct, r.pct) << r.plans << "/" << r.done;
    EXPECT_EQ(s.snapshot.phase_plans.size(), static_cast<std::size_t>(r.plans));
  }
}

TEST(Assembly, PlansWithoutPhaseAreReadButNotListed) {
  Project p;
  const std::string text = "# no front matter\n- [x] a\n- [x] b\n- [ ] c\n- [ ] d\n";
  p.write("phases/x/PLAN.md", text);
  ProjectScan s = p.scan();
  EXPECT_TRUE(s.snapshot.phase_plans.empty());
  EXPECT_EQ(issue_files(s), std::vector<std::string>{p.path("ROADMAP.md")});
  // Without phases the figure comes from the progress derivation over the substitute roadmap
  // and the plan documents read.
  auto doc = kelpa::parser::plan::parse_plan(text);
  ASSERT_TRUE(doc);
  kelpa::parser::roadmap::RoadmapDocument substitute;
  // The expected figure is computed, not written out: the test pins which inputs the scan uses, an
  // empty roadmap and this one plan with two of four tasks ticked, and leaves the formula to the
  // parser.
  EXPECT_EQ(s.snapshot.milestone_progress_pct, kelpa::parser::derive_progress(substitute, {*doc}));
}

TEST(Assembly, StatusDecidesCompletion) {
  struct Row { const char* status; bool complete; };
  // Letter case does not matter and the word may stand inside a longer text, yet finding it is not
  // enough: "not shipped yet" contains "shipped" and still closes nothing.
  const Row rows[] = {
      {"Shipped v1", true},
      {"v1 milestone ARCHIVED", true},
      {"not shipped yet", false},
      {"Completed \xE2\x9C\x85", false},
      {"in progress", false},
      // A bare "complete" may speak of the phase in hand: it closes no milestone.
      {"Complete", false},
      {"  completed  ", false},
  };
  for (const Row& r : rows) {
    Project p;
    p.write("ROADMAP.md", ROADMAP);
    // The front matter's status is the same "x" in every row, so only the body's Status line can
    // make the difference. The 40 differs from both expected results, 50 and 100, and would show
    // if it were used.
    p.write("STATE.md", std::string("---\nstatus: ") + "x" + "\nprogress:\n  percent: 40\n---\nStatus: " + r.status + "\n");
    ProjectScan s = p.scan();
    // The streamed text is evaluated only when the assertion fails, so issues[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(s.issues.empty()) << r.status << ": " << s.issues[0].message;
    if (r.complete) {
      EXPECT_EQ(s.snapshot.milestone_progress_pct, 100) << r.status;
      EXPECT_FALSE(s.snapshot.current_phase) << r.status;
    } else {
      // The phases give the figure; the front matter's percent stands in only without them.
      EXPECT_EQ(s.snapshot.milestone_progress_pct, 50) << r.status;
      EXPECT_TRUE(s.snapshot.current_phase) << r.status;
    }
  }
}

TEST(Assembly, CompletedPlansOutweighTheFrontMattersPercent) {
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  p.write("STATE.md", "---\nprogress:\n  percent: 40\n---\nStatus: in progress\n");
  p.write("phases/02/02-01-PLAN.md", plan("02", "1"));
  p.write("phases/02/02-01-SUMMARY.md", "done");
  // Phase 1 is ticked, and phase 2, though open in the roadmap, has its only plan completed by a
  // summary. Both count as done, which gives 100 and not the roadmap's 50 or the front matter's
  // 40.
  EXPECT_EQ(p.scan().snapshot.milestone_progress_pct, 100);
}

TEST(Assembly, CurrentMilestoneAndPhaseFromState) {
  Project p;
  p.write("ROADMAP.md", "# Roadmap\n\n## v1.0 Alpha\n\n- [x] Phase 1: Setup\n\n## v2.0 Beta\n\n- [ ] Phase 2: Core\n");
  // The state names the roadmap's last milestone in other letter case: the roadmap's entry,
  // with its own name and index, is the current one.
  p.write("STATE.md", "Milestone: V2.0 BETA\nPhase: 7 (Polish)\nStatus: executing\n");
  ProjectScan s = p.scan();
  EXPECT_EQ(s.snapshot.current_milestone, (MilestoneIdentity{2, "v2.0 Beta"}));
  EXPECT_EQ(s.snapshot.current_phase, (PhaseIdentity{"7", "Polish"}));  // no file lists phase 7 yet

  p.write("STATE.md", "Milestone: v9 Unknown\nStatus: executing\n");
  // A milestone the roadmap does not list is numbered after those it does: two are listed, so this
  // one gets 3.
  EXPECT_EQ(p.scan().snapshot.current_milestone, (MilestoneIdentity{3, "v9 Unknown"}));
}

TEST(Assembly, AConflictInStateIsReadOnItsFirstSide) {
  Project p;
  p.write("ROADMAP.md", "- [x] Phase 1: Setup\n- [ ] Phase 2: Core\n- [ ] Phase 3: Search\n");
  p.write("STATE.md", "# State\n<<<<<<< HEAD\nPhase: 3 (Search)\n=======\nPhase: 2 (Core)\n>>>>>>> branch\n");
  ProjectScan s = p.scan();
  // Phase 2 is the first open one in the roadmap and also the conflict's second side, so only
  // reading the first side gives 3.
  EXPECT_EQ(s.snapshot.current_phase, (PhaseIdentity{"3", "Search"}));
  ASSERT_TRUE(s.snapshot.state_excerpt);
  // The markers and the second side are gone from the excerpt too, not only from the values read.
  EXPECT_EQ(*s.snapshot.state_excerpt, "# State\nPhase: 3 (Search)");
}

TEST(Assembly, SummaryFilesMarkPlansComplete) {
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  p.write("phases/a/01-01-PLAN.md", plan("01", "1"));
  p.write("phases/a/01-01-SUMMARY.md", "done");
  p.write("phases/b/PLAN.md", plan("02", "1"));
  p.write("phases/b/SUMMARY.md", "done");
  p.write("phases/c/03-01-PLAN.md", plan("03", "1"));
  // A plain SUMMARY.md pairs only with a plain PLAN.md, as in folder b. Sharing a folder with a
  // numbered plan completes nothing.
  p.write("phases/c/SUMMARY.md", "not the sibling of 03-01-PLAN.md");
  // A known modification time with a sub-second part, which is rounded down to milliseconds.
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  // Must come after the summary is written and before the scan, since writing would set a new
  // time. 1700000000 s and 123456789 ns become 1700000000123 ms.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.path("phases/a/01-01-SUMMARY.md").c_str(), times, 0), 0);

  // Keyed by phase number, so this works only while each phase has one plan; a second would
  // overwrite the first.
  std::map<std::string, std::pair<bool, std::optional<std::int64_t>>> by_phase;
  for (const auto& plan : p.scan().snapshot.phase_plans) by_phase[plan.phase.number] = {plan.completed, plan.completed_at};
  // "01" and "02" are stored under the roadmap's phases 1 and 2; "03" names none of its phases.
  EXPECT_EQ(by_phase["1"], (std::pair<bool, std::optional<std::int64_t>>{true, 1700000000123}));
  // Only the flag is compared: this summary keeps the time at which the test wrote it, which is
  // not known beforehand.
  EXPECT_TRUE(by_phase["2"].first);
  EXPECT_EQ(by_phase["03"], (std::pair<bool, std::optional<std::int64_t>>{false, std::nullopt}));
}

TEST(Assembly, WhichFilesArePlans) {
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  p.write("phases/01/01-PLAN.MD", plan("01", "upper"));  // other letter case: not a plan
  // Lies outside the phases folder under a name that is no plan's, so it can reach the list only
  // through the link below.
  p.write("real.md", plan("02", "linked"));
  p.mkdir("phases/02");
  fs::create_symlink(p.planning() / "real.md", p.planning() / "phases/02/02-PLAN.md");
  p.mkdir("adir");
  // The name is a plan's but the link leads to a folder. It is taken up as a plan and fails on
  // reading, which gives the single issue expected below.
  fs::create_symlink(p.planning() / "adir", p.planning() / "phases/02/03-PLAN.md");
  // A folder whose name starts with a dot is searched like the others.
  p.write("phases/.archive/04-PLAN.md", plan("04", "archived"));
  ProjectScan s = p.scan();
  std::vector<std::string> plans;
  for (const auto& pl : s.snapshot.phase_plans) plans.push_back(pl.plan);
  std::sort(plans.begin(), plans.end());
  EXPECT_EQ(plans, (std::vector<std::string>{"archived", "linked"}));
  ASSERT_EQ(s.issues.size(), 1u);
  EXPECT_EQ(s.issues[0].file_path, p.path("phases/02/03-PLAN.md"));
  EXPECT_EQ(s.issues[0].kind, "io");
  EXPECT_EQ(s.issues[0].message, "Is a directory (os error 21)");
  for (const auto& pl : s.snapshot.phase_plans) {
    if (pl.plan == "linked") {
      // The plan is listed under the link's own path, not under that of the file it leads to.
      EXPECT_EQ(pl.plan_path, p.path("phases/02/02-PLAN.md"));
    }
  }
}

TEST(Assembly, IssuesInFileOrderAndBadFilesLeaveTheRest) {
  Project p;
  p.write("ROADMAP.md", "\xFF bad bytes");
  p.write("MILESTONES.md", "\xFE");
  p.write("STATE.md", "---\nstatus: [unclosed\n---\nStatus: x\n");
  p.write("config.json", "{bad");
  p.write("phases/01/01-01-PLAN.md", "\xFF");
  p.write("phases/01/01-02-PLAN.md", plan("01", "2"));
  ProjectScan s = p.scan();
  // The four fixed files come first, in this order, and the plans after them. The kinds below
  // follow the same order, one for each path.
  EXPECT_EQ(issue_files(s), (std::vector<std::string>{p.path("ROADMAP.md"), p.path("MILESTONES.md"), p.path("STATE.md"),
                                                       p.path("config.json"), p.path("phases/01/01-01-PLAN.md")}));
  std::vector<std::string> kinds;
  for (const auto& i : s.issues) kinds.push_back(i.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"invalidUtf8", "invalidUtf8", "frontmatter", "json", "invalidUtf8"}));
  EXPECT_EQ(s.snapshot.parse_issues, s.issues);
  EXPECT_FALSE(s.snapshot.config);
  EXPECT_EQ(s.snapshot.phase_plans.size(), 1u);
  // The front matter that does not parse is an issue; the plans still say where the project
  // stands, and the command is the default for its phase.
  EXPECT_EQ(s.snapshot.current_phase, (PhaseIdentity{"01", ""}));
  EXPECT_EQ(s.snapshot.next_command, "/kelpa-execute-phase 01");
}

TEST(Assembly, StateExcerptNeedsUtf8) {
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  p.write("STATE.md", "# State\n\nStatus: ok\n");
  EXPECT_TRUE(p.scan().snapshot.state_excerpt);
  p.write("STATE.md", "Status: \xFF\n");
  ProjectScan s = p.scan();
  // One invalid byte costs the whole excerpt; no part of the text is kept.
  EXPECT_FALSE(s.snapshot.state_excerpt);
  ASSERT_EQ(s.issues.size(), 1u);
  EXPECT_EQ(s.issues[0].kind, "invalidUtf8");
}

TEST(Assembly, SpecialFilesBecomeIoIssuesInsteadOfHanging) {
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here. A scan that waited would never return, so reaching the expectations is part of the test.
  ASSERT_EQ(::mkfifo(p.path("STATE.md").c_str(), 0600), 0);
  p.mkdir("phases/01");
  ASSERT_EQ(::mkfifo(p.path("phases/01/01-01-PLAN.md").c_str(), 0600), 0);
  // This device never reaches an end of file, so reading until the end would not stop. The link
  // also shows that what counts is the target's type.
  fs::create_symlink("/dev/zero", p.planning() / "config.json");
  ProjectScan s = p.scan();
  EXPECT_EQ(issue_files(s), (std::vector<std::string>{p.path("STATE.md"), p.path("config.json"),
                                                       p.path("phases/01/01-01-PLAN.md")}));
  for (const auto& i : s.issues) EXPECT_EQ(i.kind, "io");
}

TEST(Assembly, UnreadablePhasesFolderIsAnIssue) {
  // Permission bits do not hold root back, so the locked folder would be listed and no issue would
  // appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  p.mkdir("phases/locked");
  fs::permissions(p.planning() / "phases/locked", fs::perms::none);
  ProjectScan s = p.scan();
  EXPECT_EQ(issue_files(s), std::vector<std::string>{p.path("phases/locked")});
}

TEST(Assembly, PhasesAsAFileIsAnIssue) {
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  // A missing phases folder is no issue, but a file in its place is one.
  p.write("phases", "not a folder");
  ProjectScan s = p.scan();
  EXPECT_EQ(issue_files(s), std::vector<std::string>{p.path("phases")});
  EXPECT_EQ(s.issues[0].message, "Not a directory (os error 20)");
}

// A planning file past 4 MiB is not read: it becomes an "io" issue naming its size, and the
// files beside it are read as usual. Sparse files keep the fixture small on disk.
TEST(Assembly, OversizedPlanningFilesAreIoIssues) {
  // Repeats the scan's limit, 4194304 bytes, so a change of the limit there has to be made here
  // too.
  constexpr std::uintmax_t CAP = 4 * 1024 * 1024;
  Project p;
  p.write("ROADMAP.md", ROADMAP);
  p.write("config.json", "{}");
  // One byte over, the smallest size that is refused. Growing a file this way fills it with zero
  // bytes.
  fs::resize_file(p.planning() / "config.json", CAP + 1);
  p.write("STATE.md", "---\nstatus: planning\n---\n");
  fs::resize_file(p.planning() / "STATE.md", CAP);  // exactly at the cap: read
  p.mkdir("phases/01");
  p.write("phases/01/01-01-PLAN.md", plan("01", "01"));
  p.write("phases/01/01-02-PLAN.md", plan("01", "02"));
  fs::resize_file(p.planning() / "phases/01/01-02-PLAN.md", 200 * 1024 * 1024);
  ProjectScan s = p.scan();
  EXPECT_EQ(issue_files(s), (std::vector<std::string>{p.path("config.json"), p.path("phases/01/01-02-PLAN.md")}));
  for (const auto& i : s.issues) EXPECT_EQ(i.kind, "io");
  // Stops the test before the indexing below if an issue is missing.
  ASSERT_EQ(s.issues.size(), 2u);
  EXPECT_EQ(s.issues[0].message, "file too large: 4194305 bytes");
  // 200 * 1024 * 1024 is 209715200: the message gives the full size of the file, not the limit.
  EXPECT_EQ(s.issues[1].message, "file too large: 209715200 bytes");
  EXPECT_EQ(s.snapshot.phase_plans.size(), 1u);
  EXPECT_FALSE(s.snapshot.roadmap_phases.empty());
}
