// Times the read step of the session index alone (open, read from offset 0, split into lines,
// parse, fold) over every .jsonl file below a folder, on one thread, without the database or
// the matcher: the part of a first index run that grows with the bytes. Logs under a ".codex"
// folder are read as Codex logs, all others as Claude Code logs. Prints MB/s and CPU time per
// pass; with --dump FILE it also writes every file's folded session and read end, one line per
// file, so that two builds can be compared byte for byte.
//
//   build/kelpa-bench-log_scan DIR [PASSES] [--dump FILE]
//   (DIR: for example a home made by bench/gen_session_logs.py)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sessions/file_indexer.h"

namespace {

namespace fs = std::filesystem;
using kelpa::sessions::SessionSource;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <class T>
std::string text(const std::optional<T>& v) {
  if (!v) return "-";
  if constexpr (std::is_same_v<T, std::string>) {
    return *v;
  } else {
    return std::to_string(*v);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [PASSES] [--dump FILE]\n", argv[0]);
    return 2;
  }
  int passes = 3;
  std::optional<std::string> dump_path;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dump" && i + 1 < argc) {
      dump_path = argv[++i];
    } else {
      passes = std::max(1, std::atoi(argv[i]));
    }
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(argv[1])) {
    if (e.is_regular_file() && e.path().extension() == ".jsonl") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::uintmax_t bytes = 0;
  for (const auto& f : files) bytes += fs::file_size(f);

  std::ofstream dump;
  if (dump_path) dump.open(*dump_path, std::ios::binary);
  std::printf("%zu files, %.1f MB\n", files.size(), static_cast<double>(bytes) / 1048576);
  for (int pass = 0; pass < passes; ++pass) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    std::int64_t messages = 0;
    for (const auto& f : files) {
      const SessionSource source =
          f.string().find("/.codex/") != std::string::npos ? SessionSource::Codex : SessionSource::Claude;
      auto read = kelpa::sessions::file_indexer::stream_session_file(source, f, std::nullopt);
      if (!read.ok()) {
        std::fprintf(stderr, "%s: %s\n", f.c_str(), read.error().message().c_str());
        return 1;
      }
      const auto& s = read->delta.session;
      messages += s.message_count;
      if (dump && pass == 0) {
        dump << s.id << '|' << text(s.source_session_id) << '|' << text(s.cwd) << '|' << text(s.started_at) << '|'
             << text(s.ended_at) << '|' << text(s.duration_ms) << '|' << s.message_count << '|' << text(s.tokens_in)
             << '|' << text(s.tokens_out) << '|' << text(s.model) << '|' << text(s.index_error) << '|'
             << (read->status.kind == kelpa::sessions::StreamFileStatus::Kind::LivePartial ? "partial" : "complete")
             << '|' << read->status.offset << '\n';
      }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpu_seconds() - cpu0;
    std::printf("pass %d: %7.1f ms wall  %7.1f ms CPU  %6.0f MB/s  (%lld messages)\n", pass + 1, wall * 1e3,
                cpu * 1e3, static_cast<double>(bytes) / 1048576 / wall, static_cast<long long>(messages));
  }
  return 0;
}
