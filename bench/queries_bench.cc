// Times the dashboard query commands against a generated cache of SESSIONS sessions (100,000
// unless given) spread over two years, with one project for every 200 sessions (500 projects at
// 100,000, 5,000 at 1,000,000): the portfolio, the project page, its charts, and both session
// lists under every sort key in both directions, the global one with and without each kind of
// filter, plus the global charts under the same filters. Each command is timed in this process
// through the dispatcher (the query and its JSON); the marked ones also as a whole
// `kelpa-invoke` process (start-up, migration check, query, output). Prints the median of
// several runs of each beside its aim, as wall-clock time and as CPU time (user plus system,
// all threads), since on a shared machine the wall clock mostly measures the neighbours, and
// closes with the slowest list, chart and portfolio query beside the aims of that size.
//
// The aims: up to 100,000 sessions a list or a project page within 16 ms and a chart within
// 50 ms; beyond that a list (and the portfolio and project page, which have no aim of their
// own there) within 50 ms and a chart within 150 ms.
//
// The cache gets no ANALYZE statistics, as the program never writes any: the planner sees what
// it sees on a user's machine.
//
//   build/kelpa-bench-queries [RUNS] [PATH_TO_KELPA_INVOKE] [--sessions N]
//   KELPA_BENCH_ONLY=text   only the rows whose command or arguments contain the text
//   KELPA_BENCH_MAPPED_BYTES=n   map n bytes of the cache for the sweeps instead of the program's figure
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "core/app_handle.h"
#include "app/bootstrap.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "parser/records.h"

extern char** environ;

namespace {

using kelpa::Json;
using Clock = std::chrono::steady_clock;

constexpr int SESSIONS_PER_PROJECT = 200;
constexpr std::int64_t DAY_MS = 86'400'000;
constexpr std::int64_t SPAN_MS = 730 * DAY_MS;

class QuietApp : public kelpa::AppHandle {
 public:
  kelpa::Result<void> emit(std::string_view, const Json&) override { return {}; }
  kelpa::Result<void> emit_to(std::string_view, std::string_view, const Json&) override { return {}; }
  void request_tray_refresh() override {}
  bool runs_watcher() const override { return false; }
};

void check(const kelpa::Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
}

std::string project_id(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "project-%03d-%08x", i, 0x1000u + static_cast<unsigned>(i));
  return buf;
}

std::string snapshot_blob(int i) {
  kelpa::parser::ProjectSnapshot s;
  s.project_id = project_id(i);
  s.project_name = "Project " + std::to_string(i);
  s.state_excerpt = "Phase: 3 of 6\nStatus: executing";
  s.next_command = "/kelpa-next";
  for (int p = 1; p <= 6; ++p) {
    kelpa::parser::roadmap::RoadmapPhase rp;
    rp.number = std::to_string(p);
    rp.name = "Phase " + std::to_string(p);
    rp.completed = p < 3;
    rp.milestone_name = p <= 3 ? "v1.0 Foundation" : "v2.0 Growth";
    rp.completed_plan_count = p < 3 ? 3 : 0;
    rp.total_plan_count = 3;
    s.roadmap_phases.push_back(rp);
  }
  return s.serialize();
}

// The session indexes' own statements, to build them once over the filled table: keeping ten
// wide indexes in order row by row makes a million sessions take minutes.
std::vector<std::pair<std::string, std::string>> session_indexes(kelpa::store::Connection& c) {
  std::vector<std::pair<std::string, std::string>> out;
  auto st = c.prepare(
      "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'sessions' "
      "AND sql IS NOT NULL");
  if (!st) {
    std::fprintf(stderr, "indexes: %s\n", st.error().display().c_str());
    std::exit(1);
  }
  check(st->for_each_row([&](const kelpa::store::Statement& row) {
    out.emplace_back(std::string(row.column_view(0)), std::string(row.column_view(1)));
  }), "indexes");
  return out;
}

// Fills the cache with direct inserts in one transaction.
void generate(kelpa::store::Connection& c, std::int64_t now_ms, int projects, int sessions) {
  check(c.exec("PRAGMA cache_size = -262144"), "cache size");
  const auto indexes = session_indexes(c);
  check(c.exec("BEGIN"), "begin");
  for (const auto& [name, sql] : indexes) check(c.exec("DROP INDEX " + name), "drop index");
  auto project = c.prepare(
      "INSERT INTO projects (id, name, root_path, planning_path, current_milestone_name, "
      "current_phase_number, current_phase_name, milestone_progress_pct, next_command, "
      "parsed_blob, last_scanned_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, 'v1.0 Foundation', '3', 'Phase 3', 40.0, '/kelpa-next', ?5, ?6, ?6, ?6)");
  auto plan = c.prepare(
      "INSERT INTO phase_plans (project_id, phase_number, phase_name, plan_number, plan_path, "
      "checklist_json, updated_at, completed_at) VALUES (?1, ?2, '', ?3, ?4, '[]', 1, ?5)");
  auto item = c.prepare(
      "INSERT INTO plan_items (project_id, plan_path, ord, text, checked, line_no) "
      "VALUES (?1, ?2, ?3, 'Do the thing', ?4, ?5)");
  std::mt19937_64 rng(42);
  for (int i = 0; i < projects; ++i) {
    const std::string id = project_id(i);
    const std::string root = "/home/bench/code/" + id;
    project->reset();
    project->bind_all(id, "Project " + std::to_string(i), root, root + "/.planning",
                      snapshot_blob(i), now_ms / 1000 - i);
    check(project->run(), "project");
    for (int p = 1; p <= 6; ++p) {
      for (int n = 1; n <= 3; ++n) {
        char path[96];
        std::snprintf(path, sizeof path, "%s/.planning/phases/%02d/%02d-%02d-PLAN.md", root.c_str(), p, p, n);
        std::optional<std::int64_t> done;
        if (p < 3) done = now_ms - static_cast<std::int64_t>(rng() % SPAN_MS);
        plan->reset();
        plan->bind_all(id, std::to_string(p), std::to_string(n), std::string(path), done);
        check(plan->run(), "plan");
        for (int k = 0; k < 4; ++k) {
          item->reset();
          item->bind_all(id, std::string(path), k, (p < 3 || k == 0) ? 1 : 0, 10 + k);
          check(item->run(), "item");
        }
      }
    }
  }
  auto session = c.prepare(
      "INSERT INTO sessions (id, source, source_path, project_id, cwd, started_at, ended_at, "
      "duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, "
      "created_at, updated_at, cache_read_tokens, cache_creation_tokens) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'model-x', ?12, 1, 1, ?13, ?14)");
  for (int i = 0; i < sessions; ++i) {
    const bool codex = rng() % 3 == 0;
    const bool unmatched = rng() % 10 == 0;
    const int p = static_cast<int>(rng() % static_cast<unsigned>(projects));
    const std::int64_t start = now_ms - static_cast<std::int64_t>(rng() % SPAN_MS);
    const std::int64_t duration = static_cast<std::int64_t>(rng() % 7'200'000);
    const std::string sid = std::string(codex ? "codex:" : "claude:") + std::to_string(i);
    session->reset();
    session->bind_all(sid, codex ? "codex" : "claude", "/home/bench/.claude/projects/" + sid + ".jsonl");
    if (unmatched) session->bind(4, nullptr); else session->bind(4, project_id(p));
    session->bind(5, "/home/bench/code/" + project_id(p));
    session->bind(6, start).bind(7, start + duration).bind(8, duration);
    session->bind(9, static_cast<std::int64_t>(rng() % 400));
    session->bind(10, static_cast<std::int64_t>(rng() % 200'000));
    session->bind(11, static_cast<std::int64_t>(rng() % 50'000));
    session->bind(12, unmatched ? "unmatched" : "cwd");
    session->bind(13, static_cast<std::int64_t>(rng() % 1'000'000));
    session->bind(14, static_cast<std::int64_t>(rng() % 100'000));
    check(session->run(), "session");
  }
  // The per-day activity rows the heatmap reads, for the last year.
  check(c.exec("INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at) "
               "SELECT date(started_at / 1000, 'unixepoch', 'localtime'), COUNT(*), "
               "SUM(tokens_in + tokens_out + cache_read_tokens + cache_creation_tokens), "
               "MIN(project_id), 1 FROM sessions "
               "WHERE started_at >= (strftime('%s', 'now') - 365 * 86400) * 1000 GROUP BY 1"),
        "daily_activity");
  for (const auto& [name, sql] : indexes) check(c.exec(sql), "create index");
  check(c.exec("COMMIT"), "commit");
  check(c.exec("PRAGMA cache_size = -2000"), "cache size");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double timeval_ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// Runs kelpa-invoke with HOME pointed at the generated home; output goes to /dev/null.
Timing time_process(const std::string& invoke, const std::string& home, const std::string& name,
                    const std::string& args) {
  std::vector<std::string> env_strings = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                                          "PATH=/usr/bin:/bin"};
  if (const char* tz = std::getenv("TZ")) env_strings.push_back(std::string("TZ=") + tz);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {invoke, name, args};
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, invoke.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", invoke.c_str());
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Timing elapsed{ms_since(t0), timeval_ms(usage.ru_utime) + timeval_ms(usage.ru_stime)};
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", name.c_str(), status);
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  int sessions = 100'000;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sessions" && i + 1 < argc) {
      sessions = std::max(SESSIONS_PER_PROJECT, std::atoi(argv[++i]));
    } else {
      positional.push_back(arg);
    }
  }
  const int projects = sessions / SESSIONS_PER_PROJECT;
  const int runs = !positional.empty() ? std::max(1, std::atoi(positional[0].c_str())) : 9;
  std::string invoke = positional.size() > 1
                           ? positional[1]
                           : (std::filesystem::path(argv[0]).parent_path() / "kelpa-invoke").string();
  const bool large = sessions > 100'000;
  const double list_aim = large ? 50 : 16;
  const double chart_aim = large ? 150 : 50;

  // KELPA_BENCH_HOME=dir reads a cache kept by an earlier run of the same size instead.
  const char* reused = std::getenv("KELPA_BENCH_HOME");
  char tmpl[] = "/tmp/kelpa-bench-XXXXXX";
  if (!reused && !mkdtemp(tmpl)) return 1;
  const std::string home = reused ? reused : tmpl;
  kelpa::app::Paths paths{home, home + "/.local/share/" + std::string(kelpa::app::IDENTIFIER),
                                home + "/.local/share/" + std::string(kelpa::app::IDENTIFIER) + "/cache.db"};
  auto state = kelpa::app::bootstrap_from_paths(paths);
  if (!state) {
    std::fprintf(stderr, "bootstrap: %s\n", state.error().display().c_str());
    return 1;
  }
  // As the window program reads the cache, unless KELPA_BENCH_MAPPED_BYTES says otherwise.
  const char* mapped_env = std::getenv("KELPA_BENCH_MAPPED_BYTES");
  const std::int64_t mapped_bytes = mapped_env ? std::atoll(mapped_env) : kelpa::app::CACHE_MAPPED_BYTES;
  if (auto mapped = state->pool->map_file_for_reads(mapped_bytes); !mapped) {
    std::fprintf(stderr, "mapping: %s\n", mapped.error().display().c_str());
    return 1;
  }
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
  auto t_gen = Clock::now();
  auto gen = state->pool->with_connection([&](kelpa::store::Connection& c) -> kelpa::Result<bool> {
    if (!reused) generate(c, now_ms, projects, sessions);
    return true;
  });
  if (!gen) return 1;
  std::printf("%s %d projects and %d sessions over two years in %.0f ms (cache in %s)\n",
              reused ? "reused" : "generated", projects, sessions, ms_since(t_gen), home.c_str());

  const std::string pid = project_id(7);
  const std::string project_arg = R"("projectId":")" + pid + R"(")";
  struct Query {
    std::string name;
    std::string args;
    double aim_ms;
    bool whole_process = false;  // also timed as a kelpa-invoke process
  };
  std::vector<Query> queries = {
      {"get_portfolio", "{}", list_aim, true},
      {"get_portfolio_heatmap", R"({"days":90})", chart_aim, true},
      {"get_project", "{" + project_arg + "}", list_aim, true},
      {"get_project_milestones", "{" + project_arg + "}", list_aim, true},
      {"get_project_phase_panel", "{" + project_arg + "}", list_aim, true},
  };
  // Every sort key the session lists offer, each way.
  const char* const SORTS[] = {"startedAt", "source",    "durationMs", "messageCount",
                               "tokensIn",  "tokensOut", "tokenTotal"};
  const char* const DIRECTIONS[] = {"desc", "asc"};
  for (const char* sort : SORTS) {
    for (const char* dir : DIRECTIONS) {
      queries.push_back({"list_project_sessions",
                         "{" + project_arg + R"(,"sort":")" + sort + R"(","direction":")" + dir +
                             R"("})",
                         list_aim, std::string(sort) == "tokenTotal" && std::string(dir) == "desc"});
    }
  }
  for (const char* range : {"30d", "all"}) {
    queries.push_back({"get_project_chart_data",
                       "{" + project_arg + R"(,"range":")" + range + R"("})", chart_aim,
                       std::string(range) == "all"});
  }
  // The session browser's filters: none, its date presets (the page opens on 7 days), one of
  // each other kind, and several at once.
  const auto days_ago = [&](int days) { return std::to_string(now_ms - days * DAY_MS); };
  const std::vector<std::string> FILTERS = {
      "{}",
      R"({"startedAfter":)" + days_ago(7) + "}",
      R"({"startedAfter":)" + days_ago(90) + "}",
      R"({"source":"codex"})",
      "{" + project_arg + "}",
      R"({"durationMinMs":3600000})",
      R"({"tokensMin":1000000})",
      R"({"unmatchedOnly":true})",
      R"({"source":"claude","startedAfter":)" + days_ago(90) +
          R"(,"durationMaxMs":3600000,"tokensMin":500000})",
  };
  for (const std::string& filters : FILTERS) {
    for (const char* sort : SORTS) {
      for (const char* dir : DIRECTIONS) {
        queries.push_back({"list_global_sessions",
                           R"({"filters":)" + filters + R"(,"sort":")" + sort +
                               R"(","direction":")" + dir + R"("})",
                           list_aim, filters == "{}" && std::string(sort) == "startedAt" &&
                                   std::string(dir) == "desc"});
      }
    }
  }
  // Deep pages: the last page of everything, and page 3 of a filtered duration sort.
  const std::string last_page = std::to_string(sessions / 100);
  queries.push_back({"list_global_sessions",
                     R"({"filters":{},"sort":"tokenTotal","page":)" + last_page + "}", list_aim});
  queries.push_back({"list_global_sessions",
                     R"({"filters":{},"sort":"startedAt","direction":"asc","page":)" + last_page +
                         "}",
                     list_aim});
  queries.push_back(
      {"list_global_sessions",
       R"({"filters":{"source":"codex","tokensMin":100000},"sort":"durationMs","page":3})",
       list_aim, true});
  for (const std::string& filters : FILTERS) {
    queries.push_back({"get_global_chart_data", R"({"filters":)" + filters + "}", chart_aim,
                       filters == "{}"});
  }

  // KELPA_BENCH_ONLY=text keeps the rows whose command or arguments contain the text.
  const char* only = std::getenv("KELPA_BENCH_ONLY");
  QuietApp app;
  kelpa::commands::CommandContext ctx{*state, app};
  std::printf("\nmedians of %d runs; wall / cpu in ms; process times for the marked rows only\n"
              "%-24s %4s %17s %17s %6s  %s\n",
              runs, "command", "aim", "query", "process", "result", "arguments");
  int over = 0;
  double worst_ratio = 0;
  // The slowest row of each kind: the session lists, the charts, the portfolio.
  struct Slowest {
    const char* kind;
    double aim_ms;
    double ms = -1;
    std::string row;
  };
  Slowest slowest[] = {{"list", list_aim, -1, ""}, {"chart", chart_aim, -1, ""}, {"portfolio", list_aim, -1, ""}};
  auto kind_of = [&](const std::string& name) -> Slowest* {
    if (name.rfind("list_", 0) == 0) return &slowest[0];
    if (name.find("chart") != std::string::npos || name == "get_portfolio_heatmap") {
      return &slowest[1];
    }
    if (name == "get_portfolio") return &slowest[2];
    return nullptr;
  };
  for (const auto& q : queries) {
    if (only && q.name.find(only) == std::string::npos && q.args.find(only) == std::string::npos) {
      continue;
    }
    Json args = Json::parse(q.args);
    std::vector<double> in_process, in_process_cpu;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
      const double cpu0 = process_cpu_ms();
      auto t0 = Clock::now();
      kelpa::commands::CommandReply reply = kelpa::commands::invoke_command(q.name, args, ctx, {});
      std::string out = reply.value.dump();
      in_process.push_back(ms_since(t0));
      in_process_cpu.push_back(process_cpu_ms() - cpu0);
      ok = ok && reply.ok;
      if (!reply.ok && i == 0) std::fprintf(stderr, "%s: %s\n", q.name.c_str(), out.c_str());
    }
    char process[40] = "                -";
    if (q.whole_process) {
      std::vector<double> whole, whole_cpu;
      for (int i = 0; i < runs; ++i) {
        Timing t = time_process(invoke, home, q.name, q.args);
        whole.push_back(t.wall_ms);
        whole_cpu.push_back(t.cpu_ms);
      }
      std::snprintf(process, sizeof process, "%8.2f /%7.2f", median(whole), median(whole_cpu));
    }
    const double med = median(in_process);
    if (Slowest* k = kind_of(q.name); k && med > k->ms) {
      k->ms = med;
      k->row = q.name + " " + q.args;
    }
    worst_ratio = std::max(worst_ratio, med / q.aim_ms);
    if (med > q.aim_ms) ++over;
    const std::string& shown = q.args;
    std::printf("%-24s %4.0f %8.2f /%7.2f %17s %6s  %s%s\n", q.name.c_str(), q.aim_ms, med,
                median(in_process_cpu), process, ok ? "ok" : "ERROR", shown.c_str(),
                med > q.aim_ms ? "  OVER AIM" : "");
  }
  std::printf("\n%d over their aim; the slowest at %.0f%% of its aim\n", over, worst_ratio * 100);
  std::printf("\nslowest at %d sessions, %d projects (median of %d, in-process wall ms):\n",
              sessions, projects, runs);
  for (const Slowest& k : slowest) {
    if (k.ms < 0) continue;
    std::printf("  %-9s %8.2f ms  aim %4.0f ms  %-6s  %s\n", k.kind, k.ms, k.aim_ms,
                k.ms <= k.aim_ms ? "meets" : "misses", k.row.c_str());
  }
  // KELPA_BENCH_KEEP=1 leaves the generated cache for a look with the sqlite3 shell.
  if (const char* keep = std::getenv("KELPA_BENCH_KEEP"); reused || (keep && std::string(keep) == "1")) {
    std::printf("cache kept in %s\n", home.c_str());
  } else {
    std::filesystem::remove_all(home);
  }
  return 0;
}
