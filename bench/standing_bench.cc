// Times the reading of where a project stands over generated planning folders whose roadmap or
// MILESTONES.md lists many milestones, in the shapes real ones take (a milestone list with
// phase ranges and the phases below it, a section per milestone, a MILESTONES.md history). The
// time should grow with the size of the files: doubling the milestones should about double it.
// Prints the median of the passes for each shape and size.
//
//   build/kelpa-bench-standing [PASSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "parser/outline.h"
#include "parser/state_facts.h"
#include "scan/standing.h"

namespace {

using kelpa::scan::StandingFiles;

std::string version(std::size_t i) { return "v" + std::to_string(i / 100) + "." + std::to_string(i % 100); }

// "- ✅ **v0.1 Step 1** — Phases 3-4 (shipped)" for each, then every phase as a check box.
std::string milestone_list(std::size_t n) {
  std::string out = "# Roadmap\n\n## Milestones\n\n";
  for (std::size_t i = 0; i < n; ++i) {
    const bool shipped = i + 1 < n;
    out += std::string("- ") + (shipped ? "✅" : "🚧") + " **" + version(i) + " Step " + std::to_string(i) + "** — Phases " +
           std::to_string(2 * i + 1) + "-" + std::to_string(2 * i + 2) + (shipped ? " (shipped)\n" : " (in progress)\n");
  }
  out += "\n## Phases\n\n";
  for (std::size_t i = 0; i < 2 * n; ++i) {
    out += std::string("- [") + (i + 2 < 2 * n ? "x" : " ") + "] **Phase " + std::to_string(i + 1) + ": P" +
           std::to_string(i) + "**\n";
  }
  return out;
}

// "## v0.1 Step 1" with its phase for each; the first half shipped.
std::string sections(std::size_t n) {
  std::string out = "# Roadmap\n\n";
  for (std::size_t i = 0; i < n; ++i) {
    const bool shipped = i < n / 2;
    out += "## " + version(i) + " Step " + std::to_string(i) + (shipped ? " (shipped)\n" : "\n");
    out += std::string("- [") + (shipped ? "x" : " ") + "] Phase " + std::to_string(i + 1) + ": P" + std::to_string(i) + "\n\n";
  }
  return out;
}

std::string history(std::size_t n) {
  std::string out = "# Milestones\n\n";
  for (std::size_t i = 0; i < n; ++i) {
    out += "## " + version(i) + " Step " + std::to_string(i) + " (Shipped: 2026-01-01)\n\n**Phases completed:** " +
           std::to_string(i + 1) + "\n\n";
  }
  return out;
}

struct Shape {
  const char* name;
  std::optional<std::string> (*roadmap)(std::size_t);
  std::optional<std::string> (*milestones)(std::size_t);
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Shape shapes[] = {
      {"milestone list with ranges", [](std::size_t n) -> std::optional<std::string> { return milestone_list(n); },
       [](std::size_t) -> std::optional<std::string> { return std::nullopt; }},
      {"a section per milestone", [](std::size_t n) -> std::optional<std::string> { return sections(n); },
       [](std::size_t) -> std::optional<std::string> { return std::nullopt; }},
      {"MILESTONES.md history", [](std::size_t n) -> std::optional<std::string> { return "- [ ] Phase " + std::to_string(n + 1) + ": X\n"; },
       [](std::size_t n) -> std::optional<std::string> { return history(n); }},
  };
  for (const Shape& shape : shapes) {
    for (const std::size_t n : {2500u, 5000u, 10000u}) {
      const std::optional<std::string> roadmap = shape.roadmap(n);
      const std::optional<std::string> milestones = shape.milestones(n);
      const std::string state = "Milestone: " + version(n / 2) + "\nPhase: " + std::to_string(n / 2 + 1) + "\n";
      std::vector<double> seconds;
      std::size_t shown = 0;
      for (int pass = 0; pass < passes; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        StandingFiles files;
        if (roadmap) files.roadmap = kelpa::parser::outline::read_outline(*roadmap);
        if (milestones) files.milestones = kelpa::parser::outline::read_outline(*milestones);
        files.state = kelpa::parser::state::read_state_facts(state);
        const kelpa::scan::Standing s = kelpa::scan::assess_standing(files, {});
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        shown = s.milestones.size();
      }
      const std::size_t bytes = (roadmap ? roadmap->size() : 0) + (milestones ? milestones->size() : 0);
      std::printf("%-28s %6zu milestones %8zu bytes: median %.3f s (%zu milestones shown)\n", shape.name, n, bytes,
                  median(seconds), shown);
    }
  }
  return 0;
}
