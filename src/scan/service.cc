#include "scan/service.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <future>
#include <system_error>

#include "core/file_read.h"
#include "core/runtime.h"
#include "core/text.h"
#include "parser/config.h"
#include "parser/outline.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "parser/state_facts.h"
#include "scan/persistence.h"
#include "scan/signature.h"

namespace kelpa::scan {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t EXCERPT_MAX_LINES = 20;
constexpr std::size_t EXCERPT_MAX_BYTES = 2048;

parser::ParseIssue io_issue(const fs::path& path, std::string message) {
  return parser::ParseIssue{path_display(path), "io", std::move(message)};
}

bool is_plan_file_name(std::string_view name) {
  constexpr std::string_view SUFFIX = "-PLAN.md";
  return name == "PLAN.md" ||
         (name.size() >= SUFFIX.size() && name.substr(name.size() - SUFFIX.size()) == SUFFIX);
}

std::string summary_name(const std::string& plan_name) {
  if (plan_name == "PLAN.md") return "SUMMARY.md";
  constexpr std::string_view FROM = "-PLAN.md", TO = "-SUMMARY.md";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = plan_name.find(FROM, pos);
    if (hit == std::string::npos) break;
    out.append(plan_name, pos, hit - pos);
    out.append(TO);
    pos = hit + FROM.size();
  }
  out.append(plan_name, pos, std::string::npos);
  return out;
}

void mark_completion(parser::PlanDocument& doc, const fs::path& summary) {
  struct stat st {};
  if (::stat(summary.c_str(), &st) != 0) {
    doc.completed = false;
    return;
  }
  doc.completed = true;
  if (st.st_mtim.tv_sec >= 0) {
    doc.completed_at = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
}

// The names of the folders directly inside `folder`; none when it cannot be listed.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      is_dir = ::stat((folder / e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) out.emplace_back(n);
  }
  ::closedir(dir);
  return out;
}

// The phase folders that milestone archives hold ("milestones/v1.1-phases/01-setup"), each
// with its milestone's version. Only folder names are listed; nothing in them is read.
std::map<std::string, std::string> archived_phase_folders(const fs::path& planning) {
  std::map<std::string, std::string> out;
  constexpr std::string_view SUFFIX = "-phases";
  for (const std::string& archive : folder_names(planning / "milestones")) {
    if (archive.size() <= SUFFIX.size() || archive.compare(archive.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) {
      continue;
    }
    const std::optional<std::string> version = parser::outline::find_version(archive);
    if (!version) continue;
    for (std::string& phase : folder_names(planning / "milestones" / archive)) out.emplace(std::move(phase), *version);
  }
  return out;
}

}  // namespace

std::optional<std::string> read_optional_or_issue(const fs::path& path,
                                                  std::vector<parser::ParseIssue>& issues) {
  std::string bytes;
  FileReadError err;
  if (read_regular_file(path, bytes, err, PLANNING_FILE_MAX_BYTES)) return bytes;
  if (!err.not_found()) issues.push_back(io_issue(path, err.message));
  return std::nullopt;
}

void collect_plan_files_recursive(const fs::path& folder, std::vector<parser::ParseIssue>& issues,
                                  std::vector<parser::PlanDocument>& plans) {
  struct Entry {
    std::string name;
    unsigned char d_type;
  };
  std::vector<Entry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    issues.push_back(io_issue(folder, os_error_text(errno)));
    return;
  }
  while (true) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) issues.push_back(io_issue(folder, os_error_text(errno)));
      break;
    }
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    entries.push_back(Entry{std::string(n), e->d_type});
  }
  ::closedir(dir);

  for (const Entry& entry : entries) {
    fs::path path = folder / entry.name;
    bool is_dir = entry.d_type == DT_DIR;
    if (entry.d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        issues.push_back(io_issue(path, os_error_text(errno)));
        continue;
      }
      is_dir = S_ISDIR(st.st_mode);
    }
    if (is_dir) {
      collect_plan_files_recursive(path, issues, plans);
      continue;
    }
    if (!text::is_valid_utf8(entry.name) || !is_plan_file_name(entry.name)) continue;
    std::string bytes;
    FileReadError err;
    if (!read_regular_file(path, bytes, err, PLANNING_FILE_MAX_BYTES)) {
      issues.push_back(io_issue(path, err.message));
      continue;
    }
    auto parsed = parser::plan::parse_plan(bytes);
    if (!parsed) {
      issues.push_back(parsed.error().issue(path_display(path)));
      continue;
    }
    parser::PlanDocument doc = std::move(parsed).value();
    doc.plan_path = path_display(path);
    mark_completion(doc, folder / summary_name(entry.name));
    plans.push_back(std::move(doc));
  }
}

ProjectScan parse_candidate_files(const scan::PlanningProjectCandidate& candidate) {
  return parse_candidate_files(candidate, infer_project_identity(candidate));
}

PlanningFiles read_planning_files(const scan::PlanningProjectCandidate& candidate) {
  const fs::path& planning = candidate.planning_path;
  PlanningFiles files;
  std::vector<parser::ParseIssue>& issues = files.issues;

  // ROADMAP.md must exist: even a missing file is an issue.
  {
    fs::path path = planning / "ROADMAP.md";
    std::string bytes;
    FileReadError err;
    if (!read_regular_file(path, bytes, err, PLANNING_FILE_MAX_BYTES)) {
      issues.push_back(io_issue(path, err.message));
    } else if (auto parsed = parser::roadmap::parse_roadmap(bytes = parser::state::first_side_of_conflicts(bytes));
               parsed) {
      files.roadmap = std::move(parsed).value();
      files.standing.roadmap = parser::outline::read_outline(bytes);
    } else {
      issues.push_back(parsed.error().issue(path_display(path)));
    }
  }

  {
    fs::path path = planning / "MILESTONES.md";
    if (auto read = read_optional_or_issue(path, issues)) {
      const std::optional<std::string> bytes = parser::state::first_side_of_conflicts(*read);
      if (auto parsed = parser::roadmap::parse_milestones(*bytes); parsed) {
        files.milestones = std::move(parsed).value();
        files.standing.milestones = parser::outline::read_outline(*bytes);
        if (auto named = parser::roadmap::parse_named_milestones(*bytes)) files.named_milestones = std::move(named).value();
      } else {
        issues.push_back(parsed.error().issue(path_display(path)));
      }
    }
  }

  {
    fs::path path = planning / "STATE.md";
    if (auto read = read_optional_or_issue(path, issues)) {
      // A merge conflict committed into a planning file is read on its first side.
      const std::optional<std::string> bytes = parser::state::first_side_of_conflicts(*read);
      if (text::is_valid_utf8(*bytes)) {
        files.state_excerpt = parser::state::extract_state_excerpt(*bytes, EXCERPT_MAX_LINES, EXCERPT_MAX_BYTES);
        files.standing.state = parser::state::read_state_facts(*bytes);
      }
      if (auto parsed = parser::state::parse_state(*bytes); parsed) {
        files.state = std::move(parsed).value();
      } else {
        issues.push_back(parsed.error().issue(path_display(path)));
      }
    }
  }

  {
    fs::path path = planning / "config.json";
    if (auto bytes = read_optional_or_issue(path, issues)) {
      if (auto parsed = parser::config::read_config_json(*bytes); parsed) {
        files.config = std::move(parsed).value();
      } else {
        issues.push_back(parser::ParseError::from_json(parsed.error()).issue(path_display(path)));
      }
    }
  }

  {
    fs::path phases = planning / "phases";
    struct stat st {};
    if (::stat(phases.c_str(), &st) == 0) collect_plan_files_recursive(phases, issues, files.plans);
    files.standing.phases_root = path_display(phases);
  }
  files.standing.archived_folders = archived_phase_folders(planning);

  return files;
}

ProjectScan parse_candidate_files(const scan::PlanningProjectCandidate& candidate,
                                  const ProjectIdentity& identity) {
  return assemble_snapshot(candidate, identity, read_planning_files(candidate));
}

Result<ProjectScan> read_and_parse_candidate(const scan::PlanningProjectCandidate& candidate) {
  scan::PlanningProjectCandidate copy = candidate;
  return Runtime::instance().blocking([&copy]() -> Result<ProjectScan> { return parse_candidate_files(copy); });
}

Json ScanSummary::to_json() const {
  Json j = Json::object();
  j["discoveredCount"] = discovered_count;
  j["parsedCount"] = parsed_count;
  j["errorCount"] = error_count;
  return j;
}

namespace {

// What reading one candidate ahead of its turn gives the loop.
struct ReadAhead {
  bool clean = true;  // no parse issue
  // Its failure belongs to the store, and is returned when the loop comes to storing.
  Result<scan::persistence::PreparedScan> prepared;
  // Set when the folder has the signature stored for the project: nothing was read, and
  // `prepared` holds nothing; the stored snapshot is what a read would give.
  std::optional<scan::persistence::UnchangedProject> unchanged;
};

// The signatures stored when the run began, by project id; shared by the read jobs.
using KnownSignatures = std::unordered_map<std::string, store::project_repo::StoredPlanningSignature>;

// One candidate taken ahead of its turn: its identity is known as soon as the job has derived
// it, and its read after that.
struct PendingCandidate {
  std::future<Result<ProjectIdentity>> identity;
  std::future<Result<ReadAhead>> read;
};

// Reading only looks at the planning folder, so reading the next candidates while the current
// one is stored changes nothing that is stored or sent: the loop still takes the results one
// by one, in discovery order, announces each candidate before it waits for its read, and a
// failure still ends it before any later store or message. Each job owns its copies of the
// candidate and the reader, so one left running after a failure touches nothing of the loop's.
constexpr std::size_t READ_AHEAD = 8;

template <class T>
void set_failure(std::promise<Result<T>>& promise, AppError error) {
  promise.set_value(Result<T>(std::move(error)));
}

PendingCandidate start_read(const scan::PlanningProjectCandidate& candidate, const CandidateReader& reader,
                            std::shared_ptr<const KnownSignatures> known, const SignatureClock& clock) {
  auto identity = std::make_shared<std::promise<Result<ProjectIdentity>>>();
  auto read = std::make_shared<std::promise<Result<ReadAhead>>>();
  PendingCandidate pending{identity->get_future(), read->get_future()};
  Runtime::instance().spawn_blocking([candidate, reader, identity, read, known = std::move(known), clock]() noexcept {
    std::optional<ProjectIdentity> id;
    try {
      id = infer_project_identity(candidate);
    } catch (const std::exception& e) {
      set_failure(*identity, AppError::io(e.what()));
      set_failure(*read, AppError::io(e.what()));
      return;
    } catch (...) {
      set_failure(*identity, AppError::io("Panic"));
      set_failure(*read, AppError::io("Panic"));
      return;
    }
    identity->set_value(*id);
    try {
      // Taken before the read: a change made while the folder is read then differs from it.
      std::optional<std::string> signature;
      if (known) signature = planning_signature(candidate, clock());
      if (signature) {
        if (auto stored = known->find(id->id); stored != known->end() && stored->second.signature == *signature) {
          ReadAhead same{true, AppError::io("not read"), std::nullopt};
          same.unchanged = scan::persistence::UnchangedProject{id->id, stored->second.stamped_plans};
          read->set_value(std::move(same));
          return;
        }
      }
      ProjectScan scan = reader(candidate, *id);
      bool clean = scan.issues.empty();
      auto prepared = scan::persistence::prepare_project_scan(std::move(scan));
      if (prepared && clean) prepared->signature = std::move(signature);
      read->set_value(ReadAhead{clean, std::move(prepared), std::nullopt});
    } catch (const std::exception& e) {
      set_failure(*read, AppError::io(e.what()));
    } catch (...) {
      set_failure(*read, AppError::io("Panic"));
    }
  });
  return pending;
}

ProjectScan read_candidate(const scan::PlanningProjectCandidate& candidate, const ProjectIdentity& identity) {
  return parse_candidate_files(candidate, identity);
}

}  // namespace

namespace {

// Projects found unchanged have their times written in groups, one transaction each: a
// transaction per project would cost more than finding them unchanged.
constexpr std::size_t UNCHANGED_BATCH = 4096;

// The loop; signatures are compared and kept (against `clock`) only with the program's own
// reader, the one that gives what a stored signature stands for.
Result<ScanSummary> scan_roots(store::Pool& pool, const fs::path& home_dir, const std::vector<fs::path>& roots,
                               const ScanProgress& progress, const CandidateReader& reader,
                               const SignatureClock* clock) {
  KELPA_TRY(progress(scan_event::Started{roots.size()}));
  std::shared_ptr<const KnownSignatures> known;
  if (clock) {
    KELPA_ASSIGN_OR_RETURN(KnownSignatures loaded, pool.with_connection([](store::Connection& conn) {
      return store::project_repo::load_planning_signatures(conn);
    }));
    known = std::make_shared<const KnownSignatures>(std::move(loaded));
  }
  std::vector<scan::persistence::UnchangedProject> unchanged;
  ScanSummary summary;
  std::uint64_t projects_total = 0;
  auto scan_root = [&](const fs::path& root) -> Result<void> {
    KELPA_TRY(progress(scan_event::RootStarted{path_display(root)}));
    KELPA_ASSIGN_OR_RETURN(
        std::vector<scan::PlanningProjectCandidate> candidates,
        Runtime::instance().blocking([root, home_dir] { return scan::discover_planning_dirs(root, home_dir); }));
    // In path order rather than the walk's, so a long run's "Found ..." names move along
    // alphabetically instead of jumping about.
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.root_path < b.root_path; });
    projects_total += candidates.size();
    // Only the planning folders' paths are held through the run, and a candidate is made again
    // when its turn comes: as path objects, which keep each of their parts, ten thousand
    // candidates are ten megabytes.
    std::vector<std::string> planning_paths;
    planning_paths.reserve(candidates.size());
    for (const scan::PlanningProjectCandidate& c : candidates) planning_paths.push_back(c.planning_path.native());
    std::vector<scan::PlanningProjectCandidate>().swap(candidates);
    auto candidate_at = [&](std::size_t i) {
      fs::path planning(planning_paths[i]);
      return scan::PlanningProjectCandidate{planning.parent_path(), planning};  // as discovery makes it
    };
    std::deque<PendingCandidate> pending;
    std::size_t next_read = 0;
    for (std::size_t at = 0; at < planning_paths.size(); ++at) {
      const scan::PlanningProjectCandidate candidate = candidate_at(at);
      while (next_read < planning_paths.size() && pending.size() < READ_AHEAD) {
        pending.push_back(start_read(candidate_at(next_read++), reader, known, clock ? *clock : SignatureClock()));
      }
      ++summary.discovered_count;
      PendingCandidate taken = std::move(pending.front());
      pending.pop_front();
      KELPA_ASSIGN_OR_RETURN(ProjectIdentity identity, taken.identity.get());
      KELPA_TRY(progress(
          scan_event::ProjectFound{identity.id, identity.name, path_display(candidate.root_path), projects_total}));
      KELPA_ASSIGN_OR_RETURN(ReadAhead read, taken.read.get());
      if (read.unchanged) {
        unchanged.push_back(std::move(*read.unchanged));
        if (unchanged.size() >= UNCHANGED_BATCH) {
          KELPA_TRY(scan::persistence::touch_unchanged_projects(pool, unchanged));
          unchanged.clear();
        }
        ++summary.parsed_count;
        KELPA_TRY(progress(scan_event::ProjectParsed{identity.id, identity.name}));
        continue;
      }
      const bool clean = read.clean;
      if (!read.prepared) return std::move(read.prepared).error();
      // The first issue, for the page's alert: the prepared scan is moved into the store below.
      std::optional<parser::ParseIssue> first_issue;
      if (!read.prepared->issues.empty()) first_issue = read.prepared->issues.front();
      KELPA_TRY(scan::persistence::persist_prepared_scan(pool, std::move(*read.prepared), candidate, identity));
      if (clean) {
        ++summary.parsed_count;
        KELPA_TRY(progress(scan_event::ProjectParsed{identity.id, identity.name}));
      } else {
        ++summary.error_count;
        scan_event::ProjectParseError event;
        event.project_id = identity.id;
        event.project_name = identity.name;
        event.file_path = path_display(candidate.planning_path);
        event.message = PARSE_ERROR_MESSAGE;
        if (first_issue) {
          event.issue_file_path = first_issue->file_path;
          event.issue_kind = first_issue->kind;
          event.issue_message = first_issue->message;
        }
        KELPA_TRY(progress(std::move(event)));
      }
    }
    return {};
  };
  for (const fs::path& root : roots) {
    Result<void> scanned = scan_root(root);
    // The projects already announced as read keep their times, also when the run ends here.
    Result<void> touched = scan::persistence::touch_unchanged_projects(pool, unchanged);
    unchanged.clear();
    KELPA_TRY(std::move(scanned));
    KELPA_TRY(std::move(touched));
  }
  KELPA_TRY(progress(scan_event::Finished{summary.discovered_count, summary.parsed_count, summary.error_count}));
  return summary;
}

}  // namespace

Result<ScanSummary> run_scan(store::Pool& pool, const fs::path& home_dir, const std::vector<fs::path>& roots,
                             const ScanProgress& progress) {
  static const SignatureClock wall_clock = signature_clock_ns;
  return scan_roots(pool, home_dir, roots, progress, read_candidate, &wall_clock);
}

Result<ScanSummary> run_scan(store::Pool& pool, const fs::path& home_dir, const std::vector<fs::path>& roots,
                             const ScanProgress& progress, const SignatureClock& clock) {
  return scan_roots(pool, home_dir, roots, progress, read_candidate, &clock);
}

Result<ScanSummary> run_scan(store::Pool& pool, const fs::path& home_dir, const std::vector<fs::path>& roots,
                             const ScanProgress& progress, const CandidateReader& reader) {
  return scan_roots(pool, home_dir, roots, progress, reader, nullptr);
}

}  // namespace kelpa::scan
