// build/kelpa-invoke run as a program on a throw-away home, for tests that look at it from
// outside: its exit, the signal that ended it, and what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelpa::testing {

struct InvokeOutcome {
  int exit_code = -1;  // -1 when it did not exit by itself
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs kelpa-invoke COMMAND ARGS_JSON with `home` as its home and `data_home` as its
// XDG_DATA_HOME (unset when empty); its output is kept in `output_dir`, outside the home.
inline InvokeOutcome run_kelpa_invoke(const std::filesystem::path& home, const std::filesystem::path& data_home,
                                      const std::filesystem::path& output_dir, const std::string& command,
                                      const std::string& args_json) {
  const std::filesystem::path out = output_dir / "stdout";
  const std::filesystem::path err = output_dir / "stderr";
  const std::string binary = KELPA_BINARY_DIR "/kelpa-invoke";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    if (data_home.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    }
    ::unsetenv("XDG_CONFIG_HOME");
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
    ::execl(binary.c_str(), binary.c_str(), command.c_str(), args_json.c_str(), nullptr);
    _exit(127);
  }
  InvokeOutcome run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  run.out = read_whole_file(out);
  run.err = read_whole_file(err);
  return run;
}

}  // namespace kelpa::testing
