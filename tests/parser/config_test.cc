// config.json: key spellings, nulls, array form, and the reader's messages.

#include <gtest/gtest.h>

#include <string>

#include "parser/config.h"
#include "parser/parse_error.h"
#include "parser/records.h"

using namespace kelpa::parser;

namespace {

// An unexpected refusal is recorded with the reader's message and the test goes on with an empty
// config, so the comparison that follows prints its own mismatch too. The message is read just on
// failure, because gtest evaluates the streamed part only then.
ProjectConfig read_ok(std::string_view json) {
  auto config = config::read_config_json(json);
  EXPECT_TRUE(config) << json << ": " << config.error().message;
  return config ? *config : ProjectConfig{};
}

// Accepted input comes back as "<ok>", so a case that should have been refused shows up as an
// ordinary string mismatch instead of reading an error that isn't there.
std::string read_error(std::string_view json) {
  auto config = config::read_config_json(json);
  return config ? "<ok>" : config.error().message;
}

}  // namespace

TEST(ConfigJson, AcceptedFormsAndSpellings) {
  ProjectConfig only_branching;
  // The four values are positional: branching strategy, then the phase, milestone and quick branch
  // templates, as the fully filled case below shows. Reordering the struct's fields would change
  // what this line means.
  only_branching.git = GitConfig{"phase", std::nullopt, std::nullopt, std::nullopt};
  ProjectConfig auto_advance;
  auto_advance.workflow = WorkflowConfig{};
  auto_advance.workflow->auto_advance = true;
  // Set through `planCheck`. The snake-case `plan_check` is ignored inside "workflow", even with a
  // value of the wrong type such as 1, and leaves an engaged but empty WorkflowConfig. That
  // differs from a null "workflow", which leaves the optional unset.
  ProjectConfig plan_check;
  plan_check.workflow = WorkflowConfig{};
  plan_check.workflow->plan_check = true;
  ProjectConfig research;
  research.research_enabled = true;
  ProjectConfig all;
  // Both key spellings are mixed in the JSON for this config: `use_worktrees` beside
  // `autoAdvance`, `context_warnings` beside `workflowGuard`. Every optional holds a value, so a
  // key that the reader dropped would show as a difference.
  all.workflow = WorkflowConfig{true, false, true, false, true};
  all.git = GitConfig{"milestone", "p/{phase}", "m/{milestone}", "q/{slug}"};
  all.hooks = HooksConfig{true, false};
  all.research_enabled = false;
  all.commit_docs = true;
  all.parallelization = false;

  struct Case {
    const char* json;
    ProjectConfig config;
  };
  // The array form fills fields by position, so in `[null, {...}]` the null stands for workflow
  // and the object for git. At the top level the snake-case names count: `researchEnabled` and
  // `commitDocs` are skipped as unknown keys, and unknown values may nest.
  const Case cases[] = {
      {"{}", {}},
      {" [] \n", {}},
      {R"([null, {"branching_strategy": "phase"}])", only_branching},
      {R"({"workflow": {"auto_advance": true}})", auto_advance},
      {R"({"workflow": {"plan_check": true}})", ProjectConfig{WorkflowConfig{}, {}, {}, {}, {}, {}}},
      {R"({"workflow": {"planCheck": true}})", plan_check},
      {R"({"researchEnabled": true, "commitDocs": false})", {}},
      {R"({"research_enabled": true})", research},
      {R"({"workflow": null, "git": null, "parallelization": null, "unknown": [[[{"deep": 1}]]]})", {}},
      {R"({"workflow": {"research": true, "plan_check": 1, "planCheck": false, "verifier": true,
           "autoAdvance": false, "use_worktrees": true},
          "git": {"branchingStrategy": "milestone", "phase_branch_template": "p/{phase}",
                  "milestoneBranchTemplate": "m/{milestone}", "quick_branch_template": "q/{slug}"},
          "hooks": {"context_warnings": true, "workflowGuard": false},
          "research_enabled": false, "commit_docs": true, "parallelization": false}
       )",
       all},
  };
  // The JSON is streamed after the comparison because the loop shares one source line, which alone
  // would not tell which case failed.
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.json), c.config) << c.json;
}

// Callers see these texts, so wording and position are compared whole. The two spellings of a key
// count as one field: `autoAdvance` after `auto_advance` is a duplicate, named by the spelling
// that came second.
TEST(ConfigJson, RefusedInputsAndMessages) {
  struct Case {
    std::string json;
    std::string message;  // exact, including the position
  };
  // Columns count from 1 and follow where the reader stopped. A wrong scalar inside an object is
  // reported one past its end: in `{"git": true}` the word fills columns 9 to 12 and the error
  // says 13. A wrong array is reported at its opening bracket, and a trailing comma at the closing
  // bracket after it. The array form takes six elements, so the seventh null, at column 38, counts
  // as trailing characters.
  const Case cases[] = {
      {R"({"workflow": {"auto_advance": true, "autoAdvance": false}})",
       "duplicate field `autoAdvance` at line 1 column 50"},
      {R"({"commit_docs": true, "commit_docs": true})", "duplicate field `commit_docs` at line 1 column 36"},
      {R"({"parallelization": [true]})", "invalid type: sequence, expected a boolean at line 1 column 21"},
      {R"({"hooks": {"workflowGuard": "true"}})", "invalid type: string \"true\", expected a boolean at line 1 column 35"},
      {R"({"git": {"branchingStrategy": 5}})", "invalid type: integer `5`, expected a string at line 1 column 32"},
      {R"({"git": true})", "invalid type: boolean `true`, expected struct GitConfig at line 1 column 13"},
      {"null", "invalid type: null, expected struct ConfigInput at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct ConfigInput at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"[null, null, null, null, null, null, null]", "trailing characters at line 1 column 38"},
      {"[null,]", "trailing comma at line 1 column 7"},
      {R"({"workflow": {},})", "trailing comma at line 1 column 17"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"{\"git\": {\"branchingStrategy\": \"\xff\"}}", "invalid unicode code point at line 1 column 34"},
      {"{\"x\" 1}", "expected `:` at line 1 column 6"},
      {"{\"x\": tru}", "expected ident at line 1 column 10"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;

  // The outer object is a level too: 1 + 127 brackets make 128 and are refused, while 1 + 126 make
  // 127 and pass. The value sits under an unknown key, so the limit also holds for content that is
  // skipped.
  const std::string deep = R"({"unknown": )" + std::string(127, '[') + std::string(127, ']') + "}";
  // `rfind(text, 0) == 0` is a starts-with test; it leaves the position at the end of the message
  // unchecked.
  EXPECT_EQ(read_error(deep).rfind("recursion limit exceeded", 0), 0u);
  const std::string fits = R"({"unknown": )" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(read_error(fits), "<ok>");
  // Blank lines count, and the column restarts after each line feed: the `]` is the second
  // character of the fourth line. Skipped values are still checked for syntax.
  EXPECT_EQ(read_error("{\"a\":\n\n   [1, 2,\n ]}"), "trailing comma at line 4 column 2");
}

TEST(ConfigJson, StoredFormInsideTheSnapshot) {
  // {} is stored as six nulls, not as "config": null.
  EXPECT_EQ(read_ok("{}").serialize(),
            R"({"workflow":null,"git":null,"hooks":null,"researchEnabled":null,"commitDocs":null,"parallelization":null})");
  // Some fields are set to false and others left unset, so the round trip fails if serializing
  // merges the two.
  ProjectConfig config;
  config.workflow = WorkflowConfig{std::nullopt, true, std::nullopt, std::nullopt, false};
  config.hooks = HooksConfig{false, std::nullopt};
  config.parallelization = true;
  auto back = ProjectConfig::deserialize(config.serialize());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, config);

  // Stored nested keys may be snake case; stored top-level keys may not.
  auto snake = ProjectConfig::deserialize(R"({"workflow":{"use_worktrees":true},"research_enabled":true})");
  // ASSERT stops the test here, since the next line dereferences the result.
  ASSERT_TRUE(snake);
  EXPECT_EQ(snake->workflow->use_worktrees, true);
  // The unknown key is skipped without an error. This is the reverse of config.json, where
  // `research_enabled` is the top-level spelling that counts.
  EXPECT_EQ(snake->research_enabled, std::nullopt);
  // The stored form names ProjectConfig in its message, where reading config.json names
  // ConfigInput, so the two paths stay distinguishable.
  EXPECT_EQ(ProjectConfig::deserialize("5").error().message.rfind("invalid type: integer `5`, expected struct ProjectConfig", 0),
            0u);
}

TEST(ConfigJson, ErrorBecomesJsonIssue) {
  auto config = config::read_config_json(R"({"parallelization": "yes"})");
  ASSERT_FALSE(config);
  // The JSON error keeps its text and position, `from_json` puts the sentence about parsing in
  // front, and `issue` adds the path that the reader itself was not given.
  const ParseIssue issue = ParseError::from_json(config.error()).issue("/p/.planning/config.json");
  EXPECT_EQ(issue.kind, "json");
  EXPECT_EQ(issue.file_path, "/p/.planning/config.json");
  EXPECT_EQ(issue.message,
            "JSON could not be parsed: invalid type: string \"yes\", expected a boolean at line 1 column 26");
}

TEST(ConfigJson, ParallelizationObjectOfTheCurrentTemplate) {
  struct Case {
    std::string json;
    std::optional<bool> parallelization;
  };
  // Within the object `enabled` alone decides; the sibling keys are skipped, nested ones included.
  // When it is missing or null the setting stays unset rather than becoming false, even if
  // `plan_level` is true.
  const Case cases[] = {
      {R"({"mode": "yolo", "parallelization": {"enabled": true, "plan_level": true, "task_level": false,
           "skip_checkpoints": true, "max_concurrent_agents": 3, "min_plans_for_parallel": 2},
           "commit_docs": true})",
       true},
      {R"({"parallelization": {"enabled": false}})", false},
      {R"({"parallelization": {"plan_level": true}})", std::nullopt},
      {R"({"parallelization": {}})", std::nullopt},
      {R"({"parallelization": {"enabled": null, "nested": {"deep": [1]}}})", std::nullopt},
      {R"({"parallelization": true})", true},
      {R"({"parallelization": null})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.json).parallelization, c.parallelization) << c.json;
  // Stored as the plain switch.
  EXPECT_EQ(read_ok(R"({"parallelization": {"enabled": true, "plan_level": true}})").serialize(),
            R"({"workflow":null,"git":null,"hooks":null,"researchEnabled":null,"commitDocs":null,"parallelization":true})");

  // The object form does not change the message for other types: it still expects a boolean.
  // Inside the object, `enabled` keeps the strict rules on type and duplicates.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"parallelization": {"enabled": "yes"}})", "invalid type: string \"yes\", expected a boolean at line 1 column 38"},
      {R"({"parallelization": {"enabled": true, "enabled": false}})", "duplicate field `enabled` at line 1 column 48"},
      {R"({"parallelization": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 22"},
      {R"({"parallelization": [true]})", "invalid type: sequence, expected a boolean at line 1 column 21"},
  };
  for (const auto& [json, message] : refused) EXPECT_EQ(read_error(json), message) << json;
}
