// Times the file watcher on a throw-away home with 200 projects and 2,000 session logs: how
// long one watcher generation takes to start (roots, inotify watches on every folder, tasks),
// then the delay from appending one line to a watched log until its "session:new" event, and
// from editing one STATE.md until its "project:updated" event. Both delays include the 500 ms
// debounce, so the aim for each is under 600 ms; the aim for a start is under 200 ms.
//
// Then two append storms on 200 of the logs, one line a second each and then one every 200 ms
// (never quiet for the debounce): how long each line takes from its write until the cache
// holds it (its session's message count), read every 50 ms while the storm goes on. The aim
// is every line within 2 s, during the storm.
//
//   build/kelpa-bench-watcher [RUNS] [STORM_SECONDS]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "core/app_handle.h"
#include "app/bootstrap.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "platform/inotify_watcher.h"
#include "store/pool.h"
#include "watcher/service.h"

namespace {

namespace fs = std::filesystem;
using kelpa::Json;
using Clock = std::chrono::steady_clock;

constexpr int PROJECTS = 200;
constexpr int LOGS_PER_PROJECT = 10;
constexpr double START_AIM_MS = 200;
constexpr double DELAY_AIM_MS = 600;
// The storm takes log i % PROJECTS, i / PROJECTS, so 200 logs are log 0 of each project; a value
// above PROJECTS * LOGS_PER_PROJECT would name logs that generate did not write.
constexpr int STORM_LOGS = 200;
constexpr double STORM_AIM_S = 2.0;

// Keeps every event with the moment it arrived, and wakes whoever waits for one.
class TimedApp : public kelpa::AppHandle {
 public:
  struct Seen {
    std::string name;
    Json payload;
    Clock::time_point at;
  };

  // The arrival time is taken under the lock, so seen_ stays in order of arrival. The lock is
  // released before notify_all so that a woken waiter can take it without blocking on this thread.
  kelpa::Result<void> emit(std::string_view event, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back({std::string(event), payload, Clock::now()});
    }
    changed_.notify_all();
    return {};
  }
  // The target is dropped: an event sent to one window is recorded just like a broadcast.
  kelpa::Result<void> emit_to(std::string_view, std::string_view event, const Json& payload) override {
    return emit(event, payload);
  }
  void request_tray_refresh() override {}
  bool runs_watcher() const override { return true; }

  // Call this before each measurement. wait_for searches from the oldest event, so one left from
  // an earlier run would be matched and give a time before the new start.
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

  // The arrival time of the first event with this name (and id, when given), or nothing.
  std::optional<Clock::time_point> wait_for(const std::string& name, const std::string& id,
                                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> hit;
    // The predicate runs once before sleeping, so an event that came between the write and this
    // call is still found. The result is the recorded arrival, not the wake-up, so a slow wake-up
    // adds nothing to a delay. On a timeout hit stays empty.
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& s : seen_) {
        if (s.name != name) continue;
        // An empty id matches any payload; otherwise only an object whose "id" is equal counts,
        // and the type is tested before value is called.
        if (!id.empty() && !(s.payload.is_object() && s.payload.value("id", "") == id)) continue;
        hit = s.at;
        return true;
      }
      return false;
    });
    return hit;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void append(const fs::path& p, const std::string& text) {
  // The temporary stream closes at the end of the statement, which flushes the line to the file
  // before the caller reads the clock again.
  std::ofstream(p, std::ios::app | std::ios::binary) << text;
}

std::string iso_now() {
  const std::time_t t = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return buf;
}

// The session id must be the stem of the file that log_path names, as every caller here arranges.
// JSON escapes a line feed inside the text, so one call adds exactly one line.
std::string log_line(const std::string& session, const fs::path& cwd, const std::string& text) {
  Json line = {{"type", "user"},
               {"sessionId", session},
               {"cwd", cwd.string()},
               {"timestamp", iso_now()},
               {"message", {{"role", "user"}, {"content", text}}}};
  return line.dump() + "\n";
}

fs::path project_root(const fs::path& home, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "p%03d", i);
  return home / "Documents" / name;
}

// Project 7, log 3 gives .claude/projects/-Documents-p007/s7-3.jsonl under the home; the folder
// part uses the padded name, the file part the plain number.
fs::path log_path(const fs::path& home, int project, int log) {
  return home / ".claude/projects" / ("-Documents-" + project_root(home, project).filename().string()) /
         ("s" + std::to_string(project) + "-" + std::to_string(log) + ".jsonl");
}

void generate(const fs::path& home) {
  for (int i = 0; i < PROJECTS; ++i) {
    const fs::path planning = project_root(home, i) / ".planning";
    write_file(planning / "ROADMAP.md", "# Roadmap\n\n## Phase 1: Build\n\n## Phase 2: Ship\n");
    write_file(planning / "STATE.md", "# State\n\nPhase: 1 of 2\nStatus: building\n");
    write_file(planning / "phases/01-build/01-01-PLAN.md", "# Plan\n\n- [x] one\n- [ ] two\n");
    for (int j = 0; j < LOGS_PER_PROJECT; ++j) {
      const std::string session = "s" + std::to_string(i) + "-" + std::to_string(j);
      // Each log starts with one line, so a session already has content before the benchmark
      // appends to it.
      write_file(log_path(home, i, j), log_line(session, project_root(home, i), "start"));
    }
  }
}

class QuietChannel : public kelpa::commands::Channel {
 public:
  kelpa::Result<void> send(const Json&) override { return {}; }
};

// The channel argument only satisfies the command's input: whatever it names, the resolver hands
// out a channel that discards progress. A failed command ends the program, since the later timings
// need the filled cache.
void run_command(kelpa::commands::CommandContext& ctx, const char* name) {
  kelpa::commands::ChannelResolver channels = [](const Json&) { return std::make_shared<QuietChannel>(); };
  kelpa::commands::CommandReply reply = kelpa::commands::invoke_command(name, Json{{"onEvent", "__CHANNEL__:0"}}, ctx, channels);
  if (!reply.ok) {
    std::fprintf(stderr, "%s: %s\n", name, reply.value.dump().c_str());
    std::exit(1);
  }
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
  return v.empty() ? 0 : v[v.size() / 2];
}

// The aim is judged on the median alone, and runs without an event are not in v but counted in
// misses. OVER AIM here is only printed; main's exit status looks at the misses and the storms.
void report(const char* what, const std::vector<double>& v, double aim, int misses) {
  std::printf("%-34s median %7.1f ms  max %7.1f ms  aim < %.0f ms%s", what, median(v),
              v.empty() ? 0 : *std::max_element(v.begin(), v.end()), aim, median(v) < aim ? "" : "  OVER AIM");
  if (misses) std::printf("  (%d without an event)", misses);
  std::printf("\n");
}

// User and system time of all threads of the process since it started, so a caller must take the
// difference of two readings.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The offset 8 skips "Threads:", and atoi skips the white space after it.
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// The stored message count of every session, by its log's path.
std::map<std::string, std::int64_t> stored_counts(kelpa::store::Pool& pool) {
  auto rows = pool.with_connection([](kelpa::store::Connection& c) -> kelpa::Result<std::map<std::string, std::int64_t>> {
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT source_path, message_count FROM sessions"));
    std::map<std::string, std::int64_t> out;
    while (true) {
      KELPA_ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) return out;
      out[st.column_text(0)] = st.column_int64(1);
    }
  });
  // A failed read gives an empty map. In the storm's checker that counts as no progress, and a
  // later pass catches up.
  return rows ? std::move(rows).value() : std::map<std::string, std::int64_t>{};
}

// Appends `rate` lines a second to each of STORM_LOGS logs for `seconds`, and times every line
// from its write until the cache holds it.
bool storm(kelpa::store::Pool& pool, const fs::path& home, double rate, double seconds) {
  std::vector<fs::path> logs;
  for (int i = 0; i < STORM_LOGS; ++i) logs.push_back(log_path(home, i % PROJECTS, i / PROJECTS));
  // Taken before the first write, because the storm counts lines as growth over this base: a log
  // at 12 messages with a base of 10 has 2 of its storm lines stored.
  const auto base = stored_counts(pool);
  std::mutex mu;
  // Entry k of seen[i] belongs to entry k of written[i]. This pairing relies on the message count
  // rising by one for each appended line, in order.
  std::vector<std::vector<Clock::time_point>> written(logs.size()), seen(logs.size());
  std::atomic<bool> stop{false};
  std::thread checker([&] {
    while (!stop) {
      // The query runs outside the lock so that the writer is not held up by it. The time is taken
      // after the query, so a latency is rounded up by at most about one pause plus one query.
      const auto counts = stored_counts(pool);
      const auto now = Clock::now();
      {
        std::lock_guard lock(mu);
        for (std::size_t i = 0; i < logs.size(); ++i) {
          auto have = counts.count(logs[i].string()) ? counts.at(logs[i].string()) : 0;
          auto was = base.count(logs[i].string()) ? base.at(logs[i].string()) : 0;
          // With base 1, count 4, three lines written and one seen, two entries are added with the
          // same time. The cap at written[i].size() covers a line stored before its write time is
          // noted; it also keeps seen no longer than written, so the unsigned subtraction further
          // down cannot wrap.
          while (seen[i].size() < std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(0, have - was)),
                                                        written[i].size())) {
            seen[i].push_back(now);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const double cpu0 = cpu_seconds();
  int threads = 0;
  const auto t0 = Clock::now();
  const auto period = std::chrono::duration<double>(1.0 / rate);
  for (int n = 0; Clock::now() - t0 < std::chrono::duration<double>(seconds); ++n) {
    for (std::size_t i = 0; i < logs.size(); ++i) {
      // Each write has a fixed moment counted from t0, so delays do not add up, and the logs are
      // spread over the period: at one line a second, log 50 of 200 is written at n + 0.25 s. When
      // the writer is behind, this returns at once.
      std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                             period * n + period * (static_cast<double>(i) / static_cast<double>(logs.size()))));
      const int project = static_cast<int>(i) % PROJECTS, log = static_cast<int>(i) / PROJECTS;
      append(logs[i], log_line("s" + std::to_string(project) + "-" + std::to_string(log), project_root(home, project),
                               "storm " + std::to_string(n)));
      std::lock_guard lock(mu);
      // Noted after the append has returned, so the latency leaves out the time of the write
      // itself.
      written[i].push_back(Clock::now());
    }
    threads = std::max(threads, thread_count());
  }
  const auto end = Clock::now();
  // Read before the wait below, so that the processor time covers the same span as end - t0.
  const double cpu = cpu_seconds() - cpu0;
  // The last lines, written just before the end, are given the aim's time to arrive.
  for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
    std::size_t missing = 0;
    {
      std::lock_guard lock(mu);
      for (std::size_t i = 0; i < logs.size(); ++i) missing += written[i].size() - seen[i].size();
    }
    // The wait ends as soon as every written line has been seen, and after 30 s at the latest.
    if (missing == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop = true;
  // After the join no other thread touches written or seen, so the rest reads them without the
  // lock.
  checker.join();
  std::vector<double> latencies;
  int lost = 0, late = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    for (std::size_t k = 0; k < written[i].size(); ++k) {
      if (k >= seen[i].size()) {
        ++lost;
        continue;
      }
      latencies.push_back(std::chrono::duration<double>(seen[i][k] - written[i][k]).count());
      // Late means written more than 2 s before the end yet seen after it. With the end at 30 s, a
      // line written at 27.5 s and seen at 30.4 s counts; one written at 28.5 s does not.
      if (seen[i][k] > end && written[i][k] < end - std::chrono::duration<double>(STORM_AIM_S)) ++late;
    }
  }
  std::sort(latencies.begin(), latencies.end());
  const double worst = latencies.empty() ? 0 : latencies.back();
  // For 6,000 sorted latencies this is index 5,940; the index stays below the size for any
  // non-empty list.
  const double p99 = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  std::printf("storm: %d logs, %.0f lines/s each, %.0f s: %zu lines\n", STORM_LOGS, rate, seconds,
              latencies.size() + static_cast<std::size_t>(lost));
  std::printf("  line write -> cache: worst %.2f s, 99th %.2f s, median %.2f s  aim <= %.0f s%s\n", worst, p99,
              latencies.empty() ? 0 : latencies[latencies.size() / 2], STORM_AIM_S,
              worst <= STORM_AIM_S && lost == 0 ? "" : "  OVER AIM");
  std::printf("  lines still missing %.0f s after their write when the storm ended: %d; never in the cache: %d\n",
              STORM_AIM_S, late, lost);
  std::printf("  this process (watcher and the storm's own writer and reader): %.2f cores, %d threads at most\n",
              cpu / std::chrono::duration<double>(end - t0).count(), threads);
  return worst <= STORM_AIM_S && lost == 0 && late == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to one run; the storm time has a floor of
  // one second likewise.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const double storm_seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 30;
  char tmpl[] = "/tmp/kelpa-bench-watcher-XXXXXX";
  // mkdtemp writes the final name into tmpl, which therefore has to be a writable array.
  if (!mkdtemp(tmpl)) return 1;
  const fs::path home = tmpl;
  auto t_gen = Clock::now();
  generate(home);
  std::printf("generated %d projects and %d session logs in %.0f ms (home %s)\n", PROJECTS,
              PROJECTS * LOGS_PER_PROJECT, ms_between(t_gen, Clock::now()), home.c_str());

  // The cache lies inside the temporary home, so removing the home at the end removes it too.
  const fs::path data = home / ".local/share" / kelpa::app::IDENTIFIER;
  kelpa::app::Paths paths{home, data, data / "cache.db"};
  auto state = kelpa::app::bootstrap_from_paths(paths);
  if (!state) {
    std::fprintf(stderr, "bootstrap: %s\n", state.error().display().c_str());
    return 1;
  }
  TimedApp app;
  kelpa::commands::CommandContext ctx{*state, app};
  // Both commands fill the cache before the first watcher starts, so the generated files are
  // already known when the measurements begin.
  run_command(ctx, "scan_projects");
  run_command(ctx, "index_sessions");

  // Each start replaces the previous generation, as a settings save does.
  std::vector<double> starts;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto started = kelpa::watcher::service::start_watcher_service(app, state->watcher_context(), kelpa::platform::make_inotify_watcher);
    starts.push_back(ms_between(t0, Clock::now()));
    if (!started) {
      std::fprintf(stderr, "start: %s\n", started.error().display().c_str());
      return 1;
    }
  }
  const auto status = state->watcher->status();
  const auto polled = std::count_if(status.roots.begin(), status.roots.end(),
                                    [](const auto& r) { return r.mode != kelpa::watcher::WatcherMode::Native; });
  std::printf("%zu watch roots, %ld polled\n", status.roots.size(), static_cast<long>(polled));
  // Let the first polling pass (which finds nothing new) and any start-up noise settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  std::vector<double> appends, edits;
  int append_misses = 0, edit_misses = 0;
  for (int i = 0; i < runs; ++i) {
    // 37 shares no factor with 200, so up to 200 runs each touch a different project: 0, 37, 74,
    // 111, 148, 185, 22.
    const int project = (i * 37) % PROJECTS;
    app.clear();
    auto t0 = Clock::now();
    append(log_path(home, project, i % LOGS_PER_PROJECT),
           log_line("s" + std::to_string(project) + "-" + std::to_string(i % LOGS_PER_PROJECT),
                    project_root(home, project), "more " + std::to_string(i)));
    // No id is given: the first session:new after the clear is taken as this append's, since the
    // benchmark writes to no other log meanwhile.
    if (auto at = app.wait_for("session:new", "", std::chrono::seconds(5))) {
      appends.push_back(ms_between(t0, *at));
    } else {
      ++append_misses;
    }
    // Let the activity rebuild that follows finish before the next measurement.
    app.wait_for("daily_activity_updated", "", std::chrono::seconds(5));
  }
  for (int i = 0; i < runs; ++i) {
    // The same scheme with another step and start: 11, 64, 117, 170, 23.
    const int project = (i * 53 + 11) % PROJECTS;
    app.clear();
    auto t0 = Clock::now();
    append(project_root(home, project) / ".planning/STATE.md", "Status: edit " + std::to_string(i) + "\n");
    if (auto at = app.wait_for("project:updated", "", std::chrono::seconds(5))) {
      edits.push_back(ms_between(t0, *at));
    } else {
      ++edit_misses;
    }
  }

  std::printf("\n%d runs each\n", runs);
  report("start a watcher generation", starts, START_AIM_MS, 0);
  report("log append -> session:new", appends, DELAY_AIM_MS, append_misses);
  report("STATE.md edit -> project:updated", edits, DELAY_AIM_MS, edit_misses);
  std::printf("\n");
  bool storms_ok = storm(*state->pool, home, 1, storm_seconds);
  // Five lines a second leave 200 ms between writes to a log. The compound assignment runs this
  // storm even when the first one failed, and storm takes a new base for it.
  storms_ok &= storm(*state->pool, home, 5, storm_seconds);
  // The supervisor is dropped before its folders are deleted and before app, which it was started
  // with, goes out of scope.
  state->watcher->replace_supervisor(nullptr);
  fs::remove_all(home);
  return append_misses || edit_misses || !storms_ok ? 1 : 0;
}
