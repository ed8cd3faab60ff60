// The scan loop's messages around each candidate's read: every candidate is announced before
// the loop waits for its read, so a read that fails still leaves its "projectFound" behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/service.h"
#include "store/pool.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
namespace scan = kelpa::scan;
using kelpa::ScanEvent;

namespace {

class ScanLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"alpha", "beta", "gamma"}) {
      home_.write(std::string("Documents/") + name + "/.planning/ROADMAP.md", "# Roadmap\n\n- [ ] Phase 1: Go\n");
    }
    pool_ = kelpa::testing::fresh_pool(home_);
  }

  // Runs the loop over ~/Documents and returns the messages as "event name" lines.
  kelpa::Result<scan::ScanSummary> scan(const scan::CandidateReader& reader) {
    scan::ScanProgress progress = [this](const ScanEvent& event) -> kelpa::Result<void> {
      kelpa::Json j = kelpa::event_json(event);
      std::string line = j["event"].get<std::string>();
      if (j["data"].contains("project_name")) line += " " + j["data"]["project_name"].get<std::string>();
      std::lock_guard lock(mu_);
      trace_.push_back(line);
      return {};
    };
    return scan::run_scan(*pool_, home_.path(), {home_ / "Documents"}, progress, reader);
  }

  // The project names in the loop's order: the paths of what discovery found, sorted.
  std::vector<std::string> loop_order() {
    auto found = kelpa::scan::discover_planning_dirs(home_ / "Documents", home_.path());
    if (!found) throw std::runtime_error(found.error().display());
    std::sort(found->begin(), found->end(), [](const auto& a, const auto& b) { return a.root_path < b.root_path; });
    std::vector<std::string> names;
    for (const auto& c : *found) names.push_back(c.root_path.filename().string());
    return names;
  }

  std::vector<std::string> trace() {
    std::lock_guard lock(mu_);
    return trace_;
  }

  kelpa::testing::TempHome home_;
  std::shared_ptr<kelpa::store::Pool> pool_;
  std::mutex mu_;
  std::vector<std::string> trace_;
};

// Fails the read of the named project and reads every other one as the scan commands do. Owns
// its state, since reads started ahead may still run when the loop has given up.
scan::CandidateReader failing_on(std::string name) {
  return [name](const kelpa::scan::PlanningProjectCandidate& candidate,
                const scan::ProjectIdentity& identity) -> scan::ProjectScan {
    if (identity.name == name) throw std::runtime_error("cannot read " + name);
    return scan::parse_candidate_files(candidate, identity);
  };
}

TEST_F(ScanLoop, FailedReadIsAnnouncedFirstAndEndsTheRun) {
  // The second of three fails; the third may already be read ahead by then.
  const std::vector<std::string> order = loop_order();
  ASSERT_EQ(order.size(), 3u);
  auto result = scan(failing_on(order[1]));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_json().dump(), R"({"kind":"io","message":"cannot read )" + order[1] + R"("})");
  EXPECT_EQ(trace(), (std::vector<std::string>{"started", "rootStarted", "projectFound " + order[0],
                                               "projectParsed " + order[0], "projectFound " + order[1]}));
  auto stored = pool_->with_connection([](kelpa::store::Connection& c) -> kelpa::Result<std::vector<std::string>> {
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT name FROM projects ORDER BY name"));
    std::vector<std::string> names;
    while (true) {
      KELPA_ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) break;
      names.push_back(st.column_text(0));
    }
    return names;
  });
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, std::vector<std::string>{order[0]});
}

TEST_F(ScanLoop, EveryProjectIsAnnouncedBeforeItsResult) {
  const std::vector<std::string> order = loop_order();
  auto result = scan(failing_on(""));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->to_json().dump(), R"({"discoveredCount":3,"parsedCount":3,"errorCount":0})");
  std::vector<std::string> expected = {"started", "rootStarted"};
  for (const std::string& name : order) {
    expected.push_back("projectFound " + name);
    expected.push_back("projectParsed " + name);
  }
  expected.push_back("finished");
  EXPECT_EQ(trace(), expected);
}

}  // namespace
