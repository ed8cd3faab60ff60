// build/kelpa-invoke run as a program: what it does with the ARGS_JSON it is given.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using kelpa::testing::TempHome;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs kelpa-invoke COMMAND ARGS_JSON with `home` as its home; output is kept outside it, so
// a refused call can be seen to leave the home untouched.
Outcome invoke(const fs::path& home, const fs::path& output_dir, const std::string& command,
           const std::string& args_json) {
  const fs::path out = output_dir / "stdout";
  const fs::path err = output_dir / "stderr";
  const std::string binary = KELPA_BINARY_DIR "/kelpa-invoke";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
    ::execl(binary.c_str(), binary.c_str(), command.c_str(), args_json.c_str(), nullptr);
    _exit(127);
  }
  Outcome run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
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
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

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

}  // namespace
