// Times small write transactions on a cache file opened as the program opens it (through the
// file layer of store/backed_shm_vfs.h, in write-ahead-log mode, synchronous NORMAL): WRITES
// single-row commits (2,000 unless given), the shape of a settings save or of one log file's
// index state, where the layer's own work per commit weighs most. Prints the median of RUNS
// runs (5 unless given) in microseconds per commit.
//
//   build/kelpa-bench-small_writes [RUNS] [WRITES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/db.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int writes = argc > 2 ? std::atoi(argv[2]) : 2000;
  char tmpl[] = "/tmp/kelpa-bench-writes-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::filesystem::path dir = tmpl;
  std::vector<double> per_commit_us;
  for (int run = 0; run < runs; ++run) {
    const auto path = dir / ("cache-" + std::to_string(run) + ".db");
    auto conn = kelpa::store::Connection::open(path);
    if (!conn || !conn->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                             "CREATE TABLE state (k INTEGER PRIMARY KEY, v INTEGER)")) {
      std::fprintf(stderr, "cannot set up %s\n", path.c_str());
      return 1;
    }
    auto st = conn->prepare("INSERT OR REPLACE INTO state (k, v) VALUES (?1, ?2)");
    if (!st) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < writes; ++i) {
      st->reset();
      st->bind_all(static_cast<std::int64_t>(i % 64), static_cast<std::int64_t>(i));
      if (!st->run()) {
        std::fprintf(stderr, "write %d failed\n", i);
        return 1;
      }
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    per_commit_us.push_back(took.count() / writes);
  }
  std::sort(per_commit_us.begin(), per_commit_us.end());
  std::printf("small writes: %d commits x %d runs, median %.2f us per commit (min %.2f, max %.2f)\n", writes, runs,
              per_commit_us[per_commit_us.size() / 2], per_commit_us.front(), per_commit_us.back());
  std::filesystem::remove_all(dir);
  return 0;
}
