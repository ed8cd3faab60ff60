// The scan of planning folders: reading one candidate into its snapshot, and the loop over the
// scan roots that the scan commands share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/json.h"
#include "parser/plan.h"
#include "parser/records.h"
#include "scan/discovery.h"
#include "scan/identity.h"
#include "scan/snapshot.h"

namespace kelpa::store {
class Pool;
}

namespace kelpa::scan {

// Reads the planning files of the candidate, each file once and whole; read and parse failures
// become issues. Blocking.
PlanningFiles read_planning_files(const scan::PlanningProjectCandidate& candidate);

// Reads the planning files of the candidate and assembles its snapshot. Read and parse
// failures become issues; it cannot fail. Blocking.
ProjectScan parse_candidate_files(const scan::PlanningProjectCandidate& candidate);
// The same with the candidate's identity already derived.
ProjectScan parse_candidate_files(const scan::PlanningProjectCandidate& candidate,
                                  const ProjectIdentity& identity);

// parse_candidate_files as one job on the blocking pool; Io when the job does not complete.
// Any thread but a blocking-pool one.
[[nodiscard]] Result<ProjectScan> read_and_parse_candidate(
    const scan::PlanningProjectCandidate& candidate);

// The whole file, or nothing: silently when it does not exist, after an "io" issue for any
// other failure (a folder, a FIFO or a device included).
std::optional<std::string> read_optional_or_issue(const std::filesystem::path& path,
                                                  std::vector<parser::ParseIssue>& issues);

// Walks a phases folder depth first for plan files ("PLAN.md", "*-PLAN.md"), parses each and
// marks it complete when its summary sibling exists.
void collect_plan_files_recursive(const std::filesystem::path& folder,
                                  std::vector<parser::ParseIssue>& issues,
                                  std::vector<parser::PlanDocument>& plans);

// The counts of one scan run.
struct ScanSummary {
  std::uint64_t discovered_count = 0;
  std::uint64_t parsed_count = 0;
  std::uint64_t error_count = 0;

  bool operator==(const ScanSummary&) const = default;
  // {"discoveredCount","parsedCount","errorCount"}
  Json to_json() const;
};

// Delivers one progress message; an error ends the run.
using ScanProgress = std::function<Result<void>(const ScanEvent&)>;

inline constexpr const char* PARSE_ERROR_MESSAGE = "One or more planning files could not be parsed";

// The scan loop: for each root in order, discovery, then per candidate the identity,
// "projectFound", the read, the store and "projectParsed" or "projectParseError"; "finished"
// at the end. A folder whose signature equals the one stored with its project when it was last
// read clean is not read again: its stored snapshot stands, and only the times a store would
// write are written. The first failure ends the run. Any thread but a blocking-pool one.
[[nodiscard]] Result<ScanSummary> run_scan(store::Pool& pool, const std::filesystem::path& home_dir,
                                             const std::vector<std::filesystem::path>& roots,
                                             const ScanProgress& progress);

// The wall clock in nanoseconds that the loop takes planning-folder signatures against: a
// folder changed shortly before it is not trusted to be unchanged later.
using SignatureClock = std::function<std::int64_t()>;

// The same loop against another clock (a test's, standing later than its fixtures).
[[nodiscard]] Result<ScanSummary> run_scan(store::Pool& pool, const std::filesystem::path& home_dir,
                                           const std::vector<std::filesystem::path>& roots,
                                           const ScanProgress& progress, const SignatureClock& clock);

// Reads one candidate for the loop; a reader that throws fails the run with Io. Called on the
// blocking pool, possibly while the loop stores an earlier candidate, and possibly after the
// run has ended on a failure: it must own everything it touches.
using CandidateReader = std::function<ProjectScan(const scan::PlanningProjectCandidate&, const ProjectIdentity&)>;

// The same loop with another reader than parse_candidate_files, which reads every folder and
// keeps no signature.
[[nodiscard]] Result<ScanSummary> run_scan(store::Pool& pool, const std::filesystem::path& home_dir,
                                           const std::vector<std::filesystem::path>& roots,
                                           const ScanProgress& progress, const CandidateReader& reader);

}  // namespace kelpa::scan
