// build/kelpa-invoke run as a program: what it does with the ARGS_JSON it is given.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/registry.h"
#include "core/json.h"
#include "support/kelpa_invoke.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using kelpa::Json;
using kelpa::testing::TempHome;
namespace commands = kelpa::commands;

using Outcome = kelpa::testing::InvokeOutcome;
std::string read_file(const fs::path& path) { return kelpa::testing::read_whole_file(path); }

// Starts a kelpa-invoke with `args` and `home` as its home, without waiting; finish() collects
// it, so many calls can overlap. Output is kept outside the home, so a refused call can be
// seen to leave the home untouched.
struct Running {
  pid_t pid = -1;
  fs::path out, err;
};

const std::string INVOKE_BINARY = KELPA_BINARY_DIR "/kelpa-invoke";

Running start_program(const fs::path& home, const fs::path& output_dir, const std::vector<std::string>& args,
                      const std::string& binary = INVOKE_BINARY) {
  Running r{-1, output_dir / "stdout", output_dir / "stderr"};
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  r.pid = ::fork();
  if (r.pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    if (!std::freopen(r.out.c_str(), "w", stdout) || !std::freopen(r.err.c_str(), "w", stderr)) _exit(126);
    ::execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return r;
}

Running start(const fs::path& home, const fs::path& output_dir, const std::string& command,
              const std::string& args_json) {
  return start_program(home, output_dir, {command, args_json});
}

Outcome finish(const Running& r) {
  Outcome run;
  int status = 0;
  if (r.pid > 0 && ::waitpid(r.pid, &status, 0) == r.pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_file(r.out);
  run.err = read_file(r.err);
  return run;
}

// Runs kelpa-invoke COMMAND ARGS_JSON to its end.
Outcome invoke(const fs::path& home, const fs::path& output_dir, const std::string& command,
               const std::string& args_json) {
  return finish(start(home, output_dir, command, args_json));
}

Outcome run_program(const fs::path& home, const fs::path& output_dir, const std::vector<std::string>& args,
                    const std::string& binary = INVOKE_BINARY) {
  return finish(start_program(home, output_dir, args, binary));
}

struct RefusedCase {
  const char* name;
  const char* args_json;
  const char* error_line;  // the whole of standard error, or its start when it ends in ": "
};

class KelpaInvokeRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(KelpaInvokeRefuses, BeforeRunningAnything) {
  const RefusedCase& c = GetParam();
  TempHome home;
  TempHome output;
  Outcome run = invoke(home.path(), output.path(), "get_settings", c.args_json);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  const std::string expected = c.error_line;
  if (expected.ends_with(": ")) {
    EXPECT_TRUE(run.err.starts_with(expected)) << run.err;
  } else {
    EXPECT_EQ(run.err, expected + "\n");
  }
  EXPECT_TRUE(fs::is_empty(home.path())) << "the home was written to";
}

INSTANTIATE_TEST_SUITE_P(
    BadArgsJson, KelpaInvokeRefuses,
    ::testing::Values(
        // A key given twice in one object, wherever that object sits.
        RefusedCase{"top_level", R"({"projectId":"a","projectId":"b"})",
                    R"(ARGS_JSON has a duplicate key: "projectId")"},
        RefusedCase{"same_value_twice", R"({"days":90,"days":90})", R"(ARGS_JSON has a duplicate key: "days")"},
        RefusedCase{"in_nested_object", R"({"filters":{"source":"claude","tokensMin":1,"source":"codex"}})",
                    R"(ARGS_JSON has a duplicate key: "source")"},
        RefusedCase{"in_object_in_array", R"({"list":[{"k":1},{"k":1,"k":2}]})",
                    R"(ARGS_JSON has a duplicate key: "k")"},
        RefusedCase{"spelt_with_an_escape", R"({"\u00e9":1,"é":2})", R"(ARGS_JSON has a duplicate key: "é")"},
        // Other bad ARGS_JSON, for comparison.
        RefusedCase{"not_json", R"({"days":)", "ARGS_JSON is not valid JSON: "},
        RefusedCase{"not_an_object", "[1]", "ARGS_JSON must be a JSON object"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param_info) { return std::string(param_info.param.name); });

TEST(KelpaInvoke, AcceptsEqualKeysInDifferentObjects) {
  for (const char* args_json : {R"({"a":{"k":1},"b":{"k":2},"k":3})", R"({"list":[{"k":1},{"k":1}]})",
                                R"({"a\u0000":1,"a":2})"}) {
    TempHome home;
    TempHome output;
    Outcome run = invoke(home.path(), output.path(), "get_settings", args_json);
    EXPECT_EQ(run.exit_code, 0) << args_json << "\n" << run.err;
    EXPECT_TRUE(run.out.starts_with(R"({"scanRoots":["~/Documents"])")) << args_json << "\n" << run.out;
  }
}

TEST(KelpaInvoke, RefusesDeeplyNestedArguments) {
  TempHome home;
  TempHome output;
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  Outcome run = invoke(home.path(), output.path(), "save_settings", R"({"input":)" + deep + "}");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, R"("invalid args `input` for command `save_settings`: nested more than 64 levels deep")" "\n");
}

// Launch at login switched on from the command runner starts the desktop program beside it,
// never the runner itself (which knows no "--autostart"); with no desktop program there the
// save is refused and the choice not stored.
TEST(KelpaInvoke, LaunchAtLoginStartsTheDesktopProgram) {
  TempHome home;
  TempHome output;
  const std::string input =
      R"({"input":{"scanRoots":["~/Work"],"hiddenProjectIds":[],"trayHiddenProjectIds":[],)"
      R"("autostartEnabled":true,"trayBarMaxProjects":5,"trayBarSort":"name",)"
      R"("globalSessionsDefaultRange":"30d"}})";
  const fs::path entry = home.path() / ".config/autostart/com.vorlane.kelpa-dashboard.desktop";
  const fs::path program = fs::path(KELPA_BINARY_DIR) / "kelpa-dashboard";
  Outcome saved = invoke(home.path(), output.path(), "save_settings", input);
  if (fs::exists(program)) {
    ASSERT_EQ(saved.exit_code, 0) << saved.err << saved.out;
    std::string text = read_file(entry);
    EXPECT_NE(text.find("\nExec=" + program.string() + " --autostart\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=com.vorlane.kelpa-dashboard\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("kelpa-invoke"), std::string::npos) << text;
  } else {
    EXPECT_EQ(saved.exit_code, 1) << saved.out;
    EXPECT_NE(saved.out.find("cannot find the program to start at login"), std::string::npos) << saved.out;
    EXPECT_FALSE(fs::exists(entry));
    Outcome stored = invoke(home.path(), output.path(), "get_settings", "{}");
    EXPECT_NE(stored.out.find(R"("autostartEnabled":false)"), std::string::npos) << stored.out;
  }
}

// A hundred calls at once on one home, first on a home without a database (all of them
// create and migrate it at the same moment), then on the database they made, writers among
// readers: every call answers with JSON, the database stays sound and the settings are the
// ones saved.
TEST(KelpaInvoke, HundredConcurrentCallsAllAnswer) {
  TempHome home;
  TempHome output;
  const std::string input =
      R"({"input":{"scanRoots":["~/Work"],"hiddenProjectIds":["p-1"],"trayHiddenProjectIds":[],)"
      R"("autostartEnabled":false,"trayBarMaxProjects":5,"trayBarSort":"name",)"
      R"("globalSessionsDefaultRange":"30d"}})";
  auto run_all = [&](const std::string& round, auto command_of) {
    std::vector<Running> running;
    for (int i = 0; i < 100; ++i) {
      fs::path dir = output.path() / (round + std::to_string(i));
      fs::create_directories(dir);
      auto [command, args] = command_of(i);
      running.push_back(start(home.path(), dir, command, args));
    }
    int answered = 0;
    for (const Running& r : running) {
      Outcome run = finish(r);
      EXPECT_EQ(run.exit_code, 0) << round << ": " << run.err;
      EXPECT_TRUE(Json::accept(run.out)) << round << ": " << run.out;
      if (run.exit_code == 0 && Json::accept(run.out)) ++answered;
    }
    EXPECT_EQ(answered, 100) << round;
  };
  run_all("fresh", [](int) { return std::pair<std::string, std::string>{"get_settings", "{}"}; });

  Outcome saved = invoke(home.path(), output.path(), "save_settings", input);
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  run_all("mixed", [&](int i) {
    switch (i % 4) {
      case 0: return std::pair<std::string, std::string>{"save_settings", input};
      case 1: return std::pair<std::string, std::string>{"get_portfolio", "{}"};
      case 2: return std::pair<std::string, std::string>{"get_boot_status", "{}"};
      default: return std::pair<std::string, std::string>{"get_settings", "{}"};
    }
  });

  Outcome settings = invoke(home.path(), output.path(), "get_settings", "{}");
  ASSERT_EQ(settings.exit_code, 0);
  EXPECT_EQ(Json::parse(settings.out), Json::parse(saved.out));
  Outcome boot = invoke(home.path(), output.path(), "get_boot_status", "{}");
  const std::string cache = Json::parse(boot.out)["cachePath"].get<std::string>();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(cache.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The runner starts no watcher, so it reports no root as watched, however many exist; the
// default scan root is on disk, so none is missing either.
TEST(KelpaInvoke, ReportsNoWatchedRootWithoutAWatcher) {
  TempHome home;
  TempHome output;
  fs::create_directories(home / ".claude/projects");
  fs::create_directories(home / ".codex/sessions");
  fs::create_directories(home / "Documents");
  Outcome run = invoke(home.path(), output.path(), "get_watcher_status", "{}");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, R"({"roots":[],"missingScanRoots":[]})" "\n");
}

// The usage comes from the command registry and names the runner as it was called: its own
// name, or `kelpa` through the link an install makes. It runs nothing and writes no cache.
TEST(KelpaInvokeHelp, ListsTheCommandsUnderTheNameItWasCalledBy) {
  TempHome home;
  TempHome output;
  const fs::path kelpa = output.path() / "kelpa";
  fs::create_symlink(INVOKE_BINARY, kelpa);
  const struct {
    std::vector<std::string> args;
    std::string binary;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {{"--help"}, INVOKE_BINARY, 0, commands::runner_usage("kelpa-invoke"), ""},
      {{"-h"}, kelpa.string(), 0, commands::runner_usage("kelpa"), ""},
      // No command: the same usage, as an error.
      {{}, kelpa.string(), 2, "", commands::runner_usage("kelpa")},
      {{"list_global_sessions", "--help"}, kelpa.string(), 0,
       commands::command_usage(*commands::find_command_help("list_global_sessions"), "kelpa"), ""},
      {{"--help", "save_settings"}, INVOKE_BINARY, 0,
       commands::command_usage(*commands::find_command_help("save_settings"), "kelpa-invoke"), ""},
      {{"get_settings", "{}", "{}"}, kelpa.string(), 2, "",
       "usage: kelpa COMMAND [ARGS_JSON] (ARGS_JSON is one quoted argument); `kelpa --help` lists the commands\n"},
  };
  for (const auto& c : cases) {
    std::string called = fs::path(c.binary).filename().string();
    for (const std::string& arg : c.args) called += " " + arg;
    Outcome run = run_program(home.path(), output.path(), c.args, c.binary);
    EXPECT_EQ(run.exit_code, c.exit_code) << called;
    EXPECT_EQ(run.out, c.out) << called;
    EXPECT_EQ(run.err, c.err) << called;
  }
  const std::string usage = commands::runner_usage("kelpa");
  for (const commands::CommandHelp& help : commands::command_help()) {
    EXPECT_NE(usage.find("\n  " + std::string(help.name) + " "), std::string::npos) << help.name;
  }
  EXPECT_TRUE(fs::is_empty(home.path())) << "the home was written to";
}

// A name that is no command is refused before the cache is opened, with the nearest name on
// standard error when one is near; standard output carries the refusal the page would get.
TEST(KelpaInvoke, SuggestsTheNearestCommandForAnUnknownOne) {
  TempHome home;
  TempHome output;
  const struct {
    const char* typed;
    const char* hint;
  } cases[] = {
      {"scna_projects", "kelpa-invoke: no command `scna_projects`; did you mean `scan_projects`? "
                        "`kelpa-invoke --help` lists the commands.\n"},
      {"xyzzy", "kelpa-invoke: no command `xyzzy`. `kelpa-invoke --help` lists the commands.\n"},
      // The updater's commands belong to the desktop program.
      {"plugin:updater|check", "kelpa-invoke: no command `plugin:updater|check`. `kelpa-invoke --help` lists the commands.\n"},
  };
  for (const auto& c : cases) {
    Outcome run = invoke(home.path(), output.path(), c.typed, "{}");
    EXPECT_EQ(run.exit_code, 1) << c.typed;
    EXPECT_EQ(run.out, "\"Command " + std::string(c.typed) + " not found\"\n");
    EXPECT_EQ(run.err, c.hint);
  }
  Outcome help = run_program(home.path(), output.path(), {"scna_projects", "--help"});
  EXPECT_EQ(help.exit_code, 1);
  EXPECT_NE(help.err.find("did you mean `scan_projects`?"), std::string::npos) << help.err;
  EXPECT_TRUE(fs::is_empty(home.path())) << "the home was written to";
}

// Each example the help gives is a call the command takes: no refusal of its arguments (a
// plain JSON string); only the ones naming a project that is not stored may fail, as errors.
TEST(KelpaInvokeHelp, EveryExampleIsAcceptedByItsCommand) {
  for (const commands::CommandHelp& help : commands::command_help()) {
    if (help.example.empty()) continue;
    TempHome home;
    TempHome output;
    fs::create_directories(home / "src");
    Outcome run = invoke(home.path(), output.path(), std::string(help.name), std::string(help.example));
    ASSERT_TRUE(Json::accept(run.out)) << help.name << ": " << run.out << run.err;
    const Json answer = Json::parse(run.out);
    EXPECT_FALSE(answer.is_string()) << help.name << ": " << run.out;
    if (help.example.find("projectId") == std::string_view::npos) {
      EXPECT_EQ(run.exit_code, 0) << help.name << ": " << run.out << run.err;
    }
  }
}

}  // namespace
