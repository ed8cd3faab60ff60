// build/kelpa-invoke index_sessions run as a program on a throw-away home: several runs at once
// while the logs grow, and one log reached through more than one path. Every stored session
// must end as a fresh index of the same files has it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "store/db.h"
#include "support/kelpa_invoke.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using kelpa::testing::TempHome;

constexpr const char* CACHE = "com.vorlane.kelpa-dashboard/cache.db";

// What a session is, as the dashboard shows it.
struct Figures {
  std::string project_id;
  std::int64_t messages = 0, tokens_in = 0, tokens_out = 0, started = 0, ended = 0;
  std::string source_path;

  bool operator==(const Figures& o) const {
    return project_id == o.project_id && messages == o.messages && tokens_in == o.tokens_in &&
           tokens_out == o.tokens_out && started == o.started && ended == o.ended;
  }
};

std::ostream& operator<<(std::ostream& os, const Figures& f) {
  return os << "{" << f.project_id << ", " << f.messages << " messages, " << f.tokens_in << "/" << f.tokens_out
            << " tokens, " << f.started << ".." << f.ended << ", " << f.source_path << "}";
}

std::map<std::string, Figures> sessions_in(const fs::path& data_home) {
  auto conn = kelpa::store::Connection::open(data_home / CACHE);
  if (!conn) throw std::runtime_error(conn.error().display());
  auto st = conn->prepare(
      "SELECT id, COALESCE(project_id, ''), message_count, COALESCE(tokens_in, 0), COALESCE(tokens_out, 0), "
      "COALESCE(started_at, 0), COALESCE(ended_at, 0), source_path FROM sessions");
  if (!st) throw std::runtime_error(st.error().display());
  std::map<std::string, Figures> out;
  auto read = st->for_each_row([&](const kelpa::store::Statement& row) -> kelpa::Result<void> {
    out[row.column_text(0)] = {row.column_text(1),    row.column_int64(2), row.column_int64(3),
                               row.column_int64(4),   row.column_int64(5), row.column_int64(6),
                               row.column_text(7)};
    return {};
  });
  if (!read) throw std::runtime_error(read.error().display());
  return out;
}

// Every session of `fresh` stored with the same figures, and no other.
void expect_same_sessions(const std::map<std::string, Figures>& ours, const std::map<std::string, Figures>& fresh) {
  for (const auto& [id, figures] : fresh) {
    auto it = ours.find(id);
    if (it == ours.end()) {
      ADD_FAILURE() << "missing " << id << " " << figures;
    } else {
      EXPECT_EQ(it->second, figures) << id;
    }
  }
  for (const auto& [id, figures] : ours) {
    if (!fresh.contains(id)) ADD_FAILURE() << "not in a fresh index: " << id << " " << figures;
  }
}

class IndexCommand : public ::testing::Test {
 protected:
  fs::path data() const { return out_.path() / "data"; }

  kelpa::testing::InvokeOutcome invoke(const fs::path& home, const fs::path& data_home, const std::string& command) {
    const fs::path dir = out_.path() / ("run" + std::to_string(runs_++));
    fs::create_directories(dir);
    return kelpa::testing::run_kelpa_invoke(home, data_home, dir, command, "{}");
  }

  kelpa::testing::RunningInvoke start_index(const fs::path& data_home) {
    const fs::path dir = out_.path() / ("run" + std::to_string(runs_++));
    fs::create_directories(dir);
    return kelpa::testing::start_kelpa_invoke(home_.path(), data_home, dir, "index_sessions", "{}");
  }

  void scan_and_index(const fs::path& home, const fs::path& data_home) {
    for (const char* command : {"scan_projects", "index_sessions"}) {
      auto run = invoke(home, data_home, command);
      ASSERT_EQ(run.exit_code, 0) << command << ": " << run.out << run.err;
    }
  }

  // The sessions of a cache made from nothing for the same home.
  std::map<std::string, Figures> fresh_index(const fs::path& home) {
    const fs::path fresh = out_.path() / ("fresh" + std::to_string(runs_++));
    scan_and_index(home, fresh);
    return sessions_in(fresh);
  }

  // A project below Documents with a roadmap, so that the scan stores it.
  fs::path project(const TempHome& home, const std::string& name) const {
    home.write("Documents/" + name + "/.planning/ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Build**\n");
    return home / ("Documents/" + name);
  }

  // One complete record of a Claude Code log: a user line, or an assistant line with usage.
  static std::string line(const fs::path& cwd, const std::string& session, int n) {
    kelpa::Json j = {{"type", n % 2 == 0 ? "user" : "assistant"},
                     {"sessionId", session},
                     {"cwd", cwd.string()},
                     {"timestamp", 1'700'000'000'000 + n * 1000}};
    if (n % 2 == 0) {
      j["message"] = {{"role", "user"}, {"content", "line " + std::to_string(n)}};
    } else {
      j["requestId"] = session + "-r" + std::to_string(n);
      j["message"] = {{"id", session + "-m" + std::to_string(n)},
                      {"role", "assistant"},
                      {"model", "m"},
                      {"usage", {{"input_tokens", 10 + n % 7}, {"output_tokens", 20 + n % 5}}}};
    }
    return j.dump() + "\n";
  }

  static void append(const fs::path& log, const std::string& text) {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << text;
  }

  TempHome home_;
  TempHome out_;  // outputs and caches, outside the home that is indexed
  int runs_ = 0;
};

TEST_F(IndexCommand, RunsAtOnceWhileLogsGrowCountEachLineOnce) {
  constexpr std::size_t LOGS = 12;
  std::vector<fs::path> logs, cwds;
  std::vector<int> written(LOGS, 0);
  for (std::size_t i = 0; i < LOGS; ++i) {
    cwds.push_back(project(home_, "p" + std::to_string(i)));
    logs.push_back(home_.write(".claude/projects/-p" + std::to_string(i) + "/s" + std::to_string(i) + ".jsonl",
                               line(cwds[i], "s" + std::to_string(i), 0)));
    written[i] = 1;
  }
  scan_and_index(home_.path(), data());

  // Two index runs at a time, again and again, while lines are appended to the logs; each
  // round ends when both runs have, so that every round overlaps two runs with the writes.
  for (int round = 0; round < 12; ++round) {
    std::vector<kelpa::testing::RunningInvoke> runs{start_index(data()), start_index(data())};
    std::vector<int> status(runs.size(), -1);
    auto running = [&] {
      int alive = 0;
      for (std::size_t k = 0; k < runs.size(); ++k) {
        if (status[k] == -1 && ::waitpid(runs[k].pid, &status[k], WNOHANG) == 0) {
          status[k] = -1;
          ++alive;
        }
      }
      return alive;
    };
    std::size_t next = static_cast<std::size_t>(round);
    for (int appended = 0; appended < 400 && running() > 0; ++appended, ++next) {
      const std::size_t i = next % LOGS;
      append(logs[i], line(cwds[i], "s" + std::to_string(i), written[i]++));
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (status[k] == -1) ::waitpid(runs[k].pid, &status[k], 0);
      ASSERT_TRUE(WIFEXITED(status[k]) && WEXITSTATUS(status[k]) == 0)
          << kelpa::testing::read_whole_file(runs[k].err);
    }
  }
  // Once the writes have stopped, one more run reads what the last rounds left unread.
  auto last = invoke(home_.path(), data(), "index_sessions");
  ASSERT_EQ(last.exit_code, 0) << last.out << last.err;

  const auto ours = sessions_in(data());
  const auto fresh = fresh_index(home_.path());
  ASSERT_EQ(fresh.size(), LOGS);
  expect_same_sessions(ours, fresh);
  for (std::size_t i = 0; i < LOGS; ++i) {
    EXPECT_EQ(fresh.at("claude:s" + std::to_string(i)).messages, written[i]) << logs[i];
  }
}

// One log reached through a second path is still one session, however the second path came
// about, and stays one as the log grows and the runs go on.
TEST_F(IndexCommand, OneLogAtTwoPathsIsOneSession) {
  struct Case {
    const char* name;
    // Makes the second path of `log` and returns the home to index from then on, and the log's
    // path there that the assistant goes on writing.
    std::function<std::pair<fs::path, fs::path>(const TempHome&, const fs::path& log)> second_path;
  };
  const std::vector<Case> cases{
      {"a hard link into a second project folder",
       [](const TempHome& home, const fs::path& log) {
         const fs::path link = home.mkdir(".claude/projects/-q") / log.filename();
         fs::create_hard_link(log, link);
         return std::pair{home.path(), link};
       }},
      {"a log moved into another folder",
       [](const TempHome& home, const fs::path& log) {
         const fs::path moved = home.mkdir(".claude/projects/-moved") / log.filename();
         fs::rename(log, moved);
         return std::pair{home.path(), moved};
       }},
      {"the whole home copied elsewhere, its cache with it",
       [this](const TempHome& home, const fs::path& log) {
         const fs::path copy = out_.path() / ("copy" + std::to_string(runs_++));
         fs::copy(home.path(), copy, fs::copy_options::recursive);
         return std::pair{copy, copy / fs::relative(log, home.path())};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path data_home = home / ".local/share";  // inside the home, as the program keeps it
    const fs::path cwd = project(home, "p");
    const fs::path log = home.write(".claude/projects/-p/s0.jsonl", line(cwd, "s0", 0) + line(cwd, "s0", 1));
    scan_and_index(home.path(), data_home);
    ASSERT_EQ(sessions_in(data_home).size(), 1u);

    auto [indexed_home, writing] = c.second_path(home, log);
    const fs::path indexed_data = indexed_home / ".local/share";
    int lines = 2;
    std::int64_t tokens_out = 21;  // of the assistant line 1
    for (int run = 0; run < 3; ++run) {
      if (lines % 2 == 1) tokens_out += 20 + lines % 5;
      append(writing, line(cwd, "s0", lines++));
      auto r = invoke(indexed_home, indexed_data, "index_sessions");
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      const auto stored = sessions_in(indexed_data);
      EXPECT_EQ(stored.size(), 1u) << "after run " << run << ": " << ::testing::PrintToString(stored);
      if (stored.size() != 1) break;
      EXPECT_EQ(stored.begin()->first, "claude:s0");
      EXPECT_EQ(stored.begin()->second.messages, lines) << "after run " << run;
      EXPECT_EQ(stored.begin()->second.tokens_out, tokens_out) << "after run " << run;
    }
  }
}

}  // namespace
