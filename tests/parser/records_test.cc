// The stored JSON form of the project snapshot: what the writer emits and what the reader
// accepts or refuses, with its messages.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "parser/records.h"

using namespace kelpa::parser;
using kelpa::parser::plan::PlanItem;
using kelpa::parser::roadmap::RoadmapPhase;

namespace {

// The smallest snapshot the tests use: optionals and lists stay empty and the percentage keeps its
// default. Reader tests edit its serialized text by searching for these exact values, so changing
// one here means changing the matching with_value and erase arguments too.
ProjectSnapshot empty_snapshot() {
  ProjectSnapshot s;
  s.project_id = "acme-1234abcd";
  s.project_name = "acme";
  s.root_path = "/home/u/acme";
  s.planning_path = "/home/u/acme/.planning";
  s.next_command = "/kelpa-next";
  return s;
}

// Fills the snapshot with awkward values, so that the round trip covers set, unset and false
// optionals, empty strings, negative numbers and nested lists. A field added to the snapshot
// should get a non-default value here, or the round trip cannot notice that it is lost.
ProjectSnapshot full_snapshot() {
  ProjectSnapshot s = empty_snapshot();
  // Mixes the characters that need an escape (quote, backslash, newline, tab and two other control
  // characters) with multi-byte text that must pass through unchanged.
  s.project_name = "quote\" back\\slash\nline\ttab\x01\x1f ünï 🚧";
  s.current_milestone = MilestoneIdentity{2, "v1.1 — Polish"};
  s.current_phase = PhaseIdentity{"03", "Search"};
  s.milestone_progress_pct = 66;
  // The second phase has an empty name and a total without a completed count, so an empty string
  // and an absent value must stay distinct, as must each count from the other.
  s.roadmap_phases = {
      RoadmapPhase{"1", "Foundation", true, "v1.0", 2, 2},
      RoadmapPhase{"3", "", false, std::nullopt, std::nullopt, 4},
  };
  PhasePlan plan;
  plan.phase = {"03", ""};
  plan.plan = "01";
  plan.plan_type = "execute";
  plan.plan_path = "/home/u/acme/.planning/phases/03/01-PLAN.md";
  plan.completed = true;
  // A negative value shows that the time is signed and that -1 is stored as a real value, not
  // treated as "not set".
  plan.completed_at = -1;
  plan.items = {PlanItem{0, "Write tests", true, 9}, PlanItem{1, "Ship", false, 10}};
  plan.checklist = {{"Write tests", true}, {"Ship", false}};
  s.phase_plans = {plan};
  s.state_excerpt = "Phase: 3 of 8";
  ProjectConfig config;
  // True, unset and false appear side by side, because an unset switch has to come back unset and
  // not as false.
  config.workflow = WorkflowConfig{true, std::nullopt, false, true, std::nullopt};
  config.git = GitConfig{"phase", "kelpa/{phase}", std::nullopt, std::nullopt};
  config.commit_docs = false;
  s.config = config;
  s.parse_issues = {{"/home/u/acme/.planning/STATE.md", "frontmatter", "frontmatter could not be parsed: x"}};
  kelpa::parser::MilestoneStanding m;
  m.name = "v1.1 Polish";
  m.status = "inProgress";
  m.current = true;
  m.progress_basis_points = 5833;
  m.phases = {{"3", "Search", "current", 1, 3, std::nullopt, {"/home/u/acme/.planning/phases/03-search/03-01-PLAN.md"}},
              {"4", "Export", "ahead", 0, 0, std::nullopt, {}}};
  // A milestone without a name and without phases sits beside the full one, so both ends of the
  // record's range go through the round trip.
  s.milestones = {m, kelpa::parser::MilestoneStanding{std::nullopt, "planned", false, 0, {}}};
  return s;
}

// The text of a snapshot with one key's value replaced by `value` (the key must exist).
std::string with_value(std::string text, const std::string& key, const std::string& old_value,
                       const std::string& value) {
  // The old value is part of the search text, so a changed base snapshot fails loudly here and the
  // wrong value is not edited. Only the first match is replaced.
  const std::string from = "\"" + key + "\":" + old_value;
  const auto at = text.find(from);
  // This expectation does not stop the test, but replace() throws std::out_of_range when given
  // npos, so a missing key cannot pass through as unedited text.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), "\"" + key + "\":" + value);
}

// Success is turned into "<ok>", which no expected message starts with. A text that is wrongly
// accepted then fails the comparison with a readable value, and error() is not touched on a good
// result.
std::string message_of(const JsonResult<ProjectSnapshot>& r) { return r ? "<ok>" : r.error().message; }

}  // namespace

TEST(SnapshotWriter, EmptySnapshotWritesAllKeysWithNulls) {
  const std::string text = empty_snapshot().serialize();
  // The whole text is compared, so key order, camel-case spelling and the absence of spaces are
  // all fixed. Unset optionals are written as null and empty lists as [], never left out.
  EXPECT_EQ(text,
            R"({"projectId":"acme-1234abcd","projectName":"acme","rootPath":"/home/u/acme",)"
            R"("planningPath":"/home/u/acme/.planning","currentMilestone":null,"currentPhase":null,)"
            R"("milestoneProgressPct":0,"roadmapPhases":[],"phasePlans":[],"stateExcerpt":null,)"
            R"("nextCommand":"/kelpa-next","config":null,"parseIssues":[],"milestones":[]})");
  auto back = ProjectSnapshot::deserialize(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, empty_snapshot());
}

TEST(SnapshotWriter, FullSnapshotRoundTripsAndEscapesOnlyControlCharacters) {
  const ProjectSnapshot s = full_snapshot();
  const std::string text = s.serialize();
  EXPECT_NE(text.find(R"("projectName":"quote\" back\\slash\nline\ttab\u0001\u001f ünï 🚧")"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("currentMilestone":{"index":2,"name":"v1.1 — Polish"})"), std::string::npos);
  // The absent completed count is written as null next to a total of 4, and the empty name as an
  // empty string.
  EXPECT_NE(text.find(R"({"number":"3","name":"","completed":false,"milestoneName":null,)"
                      R"("completedPlanCount":null,"totalPlanCount":4})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("completed":true,"completedAt":-1,"checklist":[{"label":"Write tests","completed":true},)"),
            std::string::npos);
  EXPECT_NE(text.find(R"({"ord":0,"text":"Write tests","checked":true,"lineNo":9})"), std::string::npos);
  EXPECT_NE(text.find(R"("milestones":[{"name":"v1.1 Polish","status":"inProgress","current":true,)"
                      R"("progressBasisPoints":5833,"phases":[{"number":"3","name":"Search","state":"current",)"
                      R"("completedPlanCount":1,"totalPlanCount":3,"completedAt":null,"planPaths":)"),
            std::string::npos)
      << text;
  // Unset groups and switches, such as hooks and planCheck, are written as null at their own
  // level, while an explicit false stays false.
  EXPECT_NE(text.find(R"("config":{"workflow":{"research":true,"planCheck":null,"verifier":false,)"
                      R"("autoAdvance":true,"useWorktrees":null},"git":{"branchingStrategy":"phase",)"
                      R"("phaseBranchTemplate":"kelpa/{phase}","milestoneBranchTemplate":null,)"
                      R"("quickBranchTemplate":null},"hooks":null,"researchEnabled":null,)"
                      R"("commitDocs":false,"parallelization":null})"),
            std::string::npos)
      << text;
  auto back = ProjectSnapshot::deserialize(text);
  ASSERT_TRUE(back) << back.error().message;
  // Comparing the whole value also covers the fields that the text searches above do not mention.
  EXPECT_EQ(*back, s);
}

TEST(SnapshotWriter, ListsWrittenOnTheirOwn) {
  EXPECT_EQ(ParseIssue::serialize(std::vector<ParseIssue>{}), "[]");
  EXPECT_EQ(ParseIssue::serialize({{"/p/ROADMAP.md", "io", "missing"}, {"/p/config.json", "json", "x"}}),
            R"([{"filePath":"/p/ROADMAP.md","kind":"io","message":"missing"},)"
            R"({"filePath":"/p/config.json","kind":"json","message":"x"}])");
  EXPECT_EQ(PlanChecklistItem::serialize({{"a", true}}), R"([{"label":"a","completed":true}])");
}

TEST(SnapshotWriter, InvalidUtf8InTextIsReplacedSoTheTextStaysReadable) {
  ProjectSnapshot s = empty_snapshot();
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the 'd' of "dir" would become part of \xff.
  s.root_path = "/home/u/bad\xff" "dir";
  auto back = ProjectSnapshot::deserialize(s.serialize());
  ASSERT_TRUE(back) << back.error().message;
  // The single bad byte becomes U+FFFD, three bytes in UTF-8. The text can be read, but the path
  // no longer equals the original bytes, so this is the one case here where a write and a read do
  // not give back the same snapshot.
  EXPECT_EQ(back->root_path, "/home/u/bad\xEF\xBF\xBD" "dir");
}

TEST(SnapshotReader, DefaultsAndMissingFields) {
  const std::string full = empty_snapshot().serialize();
  // Without "roadmapPhases" the list is empty; without "phasePlans" the read fails.
  std::string no_phases = full;
  // The comma is erased together with the key, which leaves valid JSON; otherwise the read would
  // fail on syntax and not on the missing field.
  no_phases.erase(no_phases.find(R"("roadmapPhases":[],)"), std::string(R"("roadmapPhases":[],)").size());
  auto read = ProjectSnapshot::deserialize(no_phases);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_TRUE(read->roadmap_phases.empty());

  std::string no_plans = full;
  no_plans.erase(no_plans.find(R"("phasePlans":[],)"), std::string(R"("phasePlans":[],)").size());
  // rfind with position 0 matches only at the start of the message, which makes it a "starts with"
  // test. The column is left out because it depends on the length of the snapshot text.
  EXPECT_EQ(message_of(ProjectSnapshot::deserialize(no_plans)).rfind("missing field `phasePlans` at line 1", 0), 0u);

  // With every field missing, the first required one is named, and the position is that of the
  // closing brace.
  EXPECT_EQ(message_of(ProjectSnapshot::deserialize("{}")), "missing field `projectId` at line 1 column 2");

  // Optional keys may be left out of the object form.
  std::string no_optionals = full;
  // Neither key is the last in the object, so each can be removed with its trailing comma.
  for (const char* key : {R"("currentMilestone":null,)", R"("config":null,)"}) {
    no_optionals.erase(no_optionals.find(key), std::string(key).size());
  }
  EXPECT_TRUE(ProjectSnapshot::deserialize(no_optionals));
}

TEST(SnapshotReader, NestedRecordDefaults) {
  // Four keys are left out: planPath, completed, completedAt and items. Each takes an empty, false
  // or unset default, so the shorter record can still be read.
  auto plan = PhasePlan::deserialize(
      R"({"phase":{"number":"1","name":""},"plan":"01","planType":"execute","checklist":[]})");
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->plan_path, "");
  EXPECT_FALSE(plan->completed);
  EXPECT_FALSE(plan->completed_at.has_value());
  EXPECT_TRUE(plan->items.empty());

  // A record may also be an array whose elements follow the field order. The three optional fields
  // at the end can be left off, but the third element, completed, cannot, as the two-value case in
  // the refusal table shows.
  auto phase = RoadmapPhase::deserialize(R"(["2", "Auth", true])");
  ASSERT_TRUE(phase) << phase.error().message;
  EXPECT_EQ(*phase, (RoadmapPhase{"2", "Auth", true, std::nullopt, std::nullopt, std::nullopt}));

  // Array form of a record with an optional field: present as null is fine.
  auto issue_phase = PhaseIdentity::deserialize(R"(["3","x"])");
  ASSERT_TRUE(issue_phase);
  EXPECT_EQ(issue_phase->number, "3");
}

TEST(SnapshotReader, RefusedTextsAndTheirMessages) {
  const std::string snap = empty_snapshot().serialize();
  struct Case {
    const char* what;
    std::string text;
    std::string message_start;
    // Most rows leave this out and are read as snapshots; only the array rows set it.
    bool as_roadmap_phase = false;  // read as a RoadmapPhase instead of a snapshot
  };
  // The percentage must be written as an integer from 0 to 255: 100.0 and 1e2 are refused although
  // they are whole, and -0 counts as the float -0.0. A repeated key is reported at once, before
  // the missing fields are, so the two-key object says "duplicate". One element too many gives
  // "trailing characters", not a length error. "nope" starts like null and so fails with "expected
  // ident". The 200 brackets sit under an unknown key, so the depth limit also holds for values
  // that are skipped.
  const Case cases[] = {
      // Array forms: missing elements and extra elements.
      {"phase of two values", R"(["2","Auth"])", "invalid length 2, expected struct RoadmapPhase with 6 elements", true},
      {"phase of seven values", R"(["2","Auth",true,null,null,null,1])", "trailing characters", true},
      {"trailing comma", R"(["2","Auth",true,])", "trailing comma", true},
      // Numbers: ranges and floating point.
      {"pct 256", with_value(snap, "milestoneProgressPct", "0", "256"), "invalid value: integer `256`, expected u8"},
      {"pct -1", with_value(snap, "milestoneProgressPct", "0", "-1"), "invalid value: integer `-1`, expected u8"},
      {"pct 2.5", with_value(snap, "milestoneProgressPct", "0", "2.5"),
       "invalid type: floating point `2.5`, expected u8"},
      {"pct 100.0", with_value(snap, "milestoneProgressPct", "0", "100.0"),
       "invalid type: floating point `100.0`, expected u8"},
      {"pct 1e2", with_value(snap, "milestoneProgressPct", "0", "1e2"),
       "invalid type: floating point `100.0`, expected u8"},
      {"pct -0", with_value(snap, "milestoneProgressPct", "0", "-0"),
       "invalid type: floating point `-0.0`, expected u8"},
      {"pct quoted", with_value(snap, "milestoneProgressPct", "0", "\"5\""),
       "invalid type: string \"5\", expected u8"},
      {"pct null", with_value(snap, "milestoneProgressPct", "0", "null"), "invalid type: null, expected u8"},
      {"leading zero", with_value(snap, "milestoneProgressPct", "0", "01"), "invalid number"},
      // Nulls and wrong types for required values and lists.
      {"null text", with_value(snap, "projectId", "\"acme-1234abcd\"", "null"),
       "invalid type: null, expected a string"},
      {"null list with default", with_value(snap, "roadmapPhases", "[]", "null"),
       "invalid type: null, expected a sequence"},
      {"map for list", with_value(snap, "phasePlans", "[]", "{}"), "invalid type: map, expected a sequence"},
      {"bool for text", with_value(snap, "nextCommand", "\"/kelpa-next\"", "true"),
       "invalid type: boolean `true`, expected a string"},
      {"sequence for record", with_value(snap, "currentPhase", "null", "7"),
       "invalid type: integer `7`, expected struct PhaseIdentity"},
      // Duplicates, also of an optional key whose first value was null.
      {"duplicate", R"({"projectId":"a","projectId":"b"})", "duplicate field `projectId`"},
      {"duplicate optional", R"({"currentPhase":null,"currentPhase":null})", "duplicate field `currentPhase`"},
      // Spelling: snake case is an unknown key.
      {"snake case", R"({"project_id":"a"})", "missing field `projectId`"},
      {"other case", R"({"ProjectId":"a"})", "missing field `projectId`"},
      // Text after the value, and malformed JSON.
      {"trailing text", snap + " x", "trailing characters"},
      {"second object", snap + "{}", "trailing characters"},
      {"eof", "", "EOF while parsing a value"},
      {"truncated", snap.substr(0, snap.size() - 1), "EOF while parsing an object"},
      {"not json", "nope", "expected ident"},
      {"deep nesting", "{\"x\":" + std::string(200, '['), "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    std::string got;
    // The array rows need the phase reader, because their messages name that record and its six
    // elements.
    if (c.as_roadmap_phase) {
      auto read = RoadmapPhase::deserialize(c.text);
      got = read ? "<ok>" : read.error().message;
    } else {
      got = message_of(ProjectSnapshot::deserialize(c.text));
    }
    // Only the start is compared, which keeps the rows free of line and column numbers that would
    // shift with the snapshot text.
    EXPECT_EQ(got.rfind(c.message_start, 0), 0u) << c.what << ": " << got;
    // Every refusal must still end in a position, which the prefix comparison above cannot see.
    EXPECT_NE(got.find(" at line "), std::string::npos) << c.what << ": " << got;
  }
}

TEST(SnapshotReader, SnapshotArrayFormReportsFirstRequiredPosition) {
  // Seven values stop before "roadmapPhases" (7, defaulted); the first missing required
  // position after it is "phasePlans" (8).
  const std::string seven = R"(["id","name","/r","/r/.planning",null,null,5])";
  EXPECT_EQ(message_of(ProjectSnapshot::deserialize(seven)).rfind(
                "invalid length 8, expected struct ProjectSnapshot with 14 elements", 0),
            0u);
  // A snapshot stored before the standing was kept ends at "parseIssues": the milestones take
  // their default.
  const std::string all = R"(["id","name","/r","/r/.planning",null,null,5,[],[],null,"/kelpa-next",null,[]])";
  auto read = ProjectSnapshot::deserialize(all);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->milestone_progress_pct, 5);
  EXPECT_TRUE(read->milestones.empty());
}

TEST(SnapshotReader, AcceptedVariations) {
  const std::string snap = empty_snapshot().serialize();
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"pct 101", with_value(snap, "milestoneProgressPct", "0", "101")},
      {"pct 255", with_value(snap, "milestoneProgressPct", "0", "255")},
      {"unknown key with nested value", with_value(snap, "projectId", "\"acme-1234abcd\"",
                                                    "\"acme-1234abcd\",\"extra\":{\"a\":[1,2.5,null,\"x\"]}")},
      {"whitespace everywhere", " \n{ \"projectId\" :\r\n \"acme-1234abcd\" ," + snap.substr(snap.find("\"projectName\"")) +
                                    " \n\t\r\n"},
      {"escapes in text", with_value(snap, "projectName", "\"acme\"", R"("\u0041\n\/\ud83d\ude80")")},
  };
  for (const Case& c : cases) {
    auto read = ProjectSnapshot::deserialize(c.text);
    EXPECT_TRUE(read) << c.what << ": " << (read ? "" : read.error().message);
  }
  // These two lines pick rows by position, 1 for "pct 255" and 4 for the escapes, so rows must be
  // added at the end or the indexes adjusted.
  EXPECT_EQ(ProjectSnapshot::deserialize(cases[1].text)->milestone_progress_pct, 255);
  // The surrogate pair has to become one four-byte UTF-8 sequence, not two three-byte ones.
  EXPECT_EQ(ProjectSnapshot::deserialize(cases[4].text)->project_name, "A\n/\xF0\x9F\x9A\x80");
}

TEST(SnapshotReader, CompletedAtRange) {
  // The object is left open on purpose: each case below adds a number and the closing brace. Its
  // phase is in array form, which shows that the two forms can be mixed within one text.
  const std::string base =
      R"({"phase":["1",""],"plan":"","planType":"","checklist":[],"completedAt":)";
  // This is -2^63, whose magnitude does not fit a signed 64-bit value, so a reader that parsed the
  // digits first and negated afterwards would overflow.
  auto min = PhasePlan::deserialize(base + "-9223372036854775808}");
  ASSERT_TRUE(min) << min.error().message;
  EXPECT_EQ(min->completed_at, std::numeric_limits<std::int64_t>::min());
  auto minus_one = PhasePlan::deserialize(base + "-1}");
  ASSERT_TRUE(minus_one);
  EXPECT_EQ(minus_one->completed_at, -1);
  // 2^63 still fits an unsigned 64-bit integer, so it is reported as an integer out of range for
  // i64.
  auto too_big = PhasePlan::deserialize(base + "9223372036854775808}");
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message.rfind("invalid value: integer `9223372036854775808`, expected i64", 0), 0u)
      << too_big.error().message;
  // One below the minimum fits no 64-bit integer type, so the number is taken as a float and the
  // message is about the type, not the value.
  auto below_min = PhasePlan::deserialize(base + "-9223372036854775809}");
  ASSERT_FALSE(below_min);
  EXPECT_EQ(below_min.error().message.rfind("invalid type: floating point", 0), 0u) << below_min.error().message;
  auto u64_max = PlanItem::deserialize(R"({"ord":18446744073709551615,"text":"","checked":false,"lineNo":1})");
  ASSERT_TRUE(u64_max);
  EXPECT_EQ(u64_max->ord, std::numeric_limits<std::uint64_t>::max());
  // 2^64 is one more than the accepted maximum above and falls back to a float in the same way.
  auto over_u64 = PlanItem::deserialize(R"({"ord":18446744073709551616,"text":"","checked":false,"lineNo":1})");
  ASSERT_FALSE(over_u64);
  EXPECT_EQ(over_u64.error().message.rfind("invalid type: floating point", 0), 0u) << over_u64.error().message;
}

TEST(SnapshotReader, ErrorPositionNamesLineAndColumn) {
  auto read = ProjectSnapshot::deserialize("{\n  \"projectId\": 5");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "invalid type: integer `5`, expected a string at line 2 column 16");
}
