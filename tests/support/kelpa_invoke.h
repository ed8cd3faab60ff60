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

// A kelpa-invoke started and not yet collected.
struct RunningInvoke {
  pid_t pid = -1;
  std::filesystem::path out, err;
};

// Starts kelpa-invoke COMMAND ARGS_JSON with `home` as its home and `data_home` as its
// XDG_DATA_HOME (unset when empty), without waiting for it; its output is kept in `output_dir`,
// outside the home. Several may run at once, each with an output folder of its own.
inline RunningInvoke start_kelpa_invoke(const std::filesystem::path& home, const std::filesystem::path& data_home,
                                        const std::filesystem::path& output_dir, const std::string& command,
                                        const std::string& args_json) {
  RunningInvoke running{-1, output_dir / "stdout", output_dir / "stderr"};
  const std::string binary = KELPA_BINARY_DIR "/kelpa-invoke";
  running.pid = ::fork();
  if (running.pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    if (data_home.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    }
    ::unsetenv("XDG_CONFIG_HOME");
    if (!std::freopen(running.out.c_str(), "w", stdout) || !std::freopen(running.err.c_str(), "w", stderr)) _exit(126);
    ::execl(binary.c_str(), binary.c_str(), command.c_str(), args_json.c_str(), nullptr);
    _exit(127);
  }
  return running;
}

// Waits for a started kelpa-invoke and collects what it did.
inline InvokeOutcome finish_kelpa_invoke(const RunningInvoke& running) {
  InvokeOutcome run;
  int status = 0;
  if (running.pid > 0 && ::waitpid(running.pid, &status, 0) == running.pid) {
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  run.out = read_whole_file(running.out);
  run.err = read_whole_file(running.err);
  return run;
}

// Runs kelpa-invoke COMMAND ARGS_JSON to its end, as start_kelpa_invoke starts it.
inline InvokeOutcome run_kelpa_invoke(const std::filesystem::path& home, const std::filesystem::path& data_home,
                                      const std::filesystem::path& output_dir, const std::string& command,
                                      const std::string& args_json) {
  return finish_kelpa_invoke(start_kelpa_invoke(home, data_home, output_dir, command, args_json));
}

}  // namespace kelpa::testing
