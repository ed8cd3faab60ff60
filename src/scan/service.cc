#include "scan/service.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <future>
#include <system_error>

#include "app/app_state.h"
#include "core/file_read.h"
#include "parser/milestone_match.h"
#include "parser/config.h"
#include "parser/progress.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "parser/text.h"
#include "core/runtime.h"
#include "scan/persistence.h"
#include "core/text.h"

namespace kelpa::scan {

namespace fs = std::filesystem;

namespace {

constexpr const char* DEFAULT_NEXT_COMMAND = "/kelpa-next";
constexpr std::size_t EXCERPT_MAX_LINES = 20;
constexpr std::size_t EXCERPT_MAX_BYTES = 2048;

// The last component as a project's source text, or nothing for "/", a path ending in ".."
// and an empty path.
std::optional<std::string> last_component(const fs::path& root) {
  std::optional<std::string> last;
  for (const fs::path& part : root) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;  // a trailing separator, or a "." the split drops
    if (s == "/") {
      last.reset();
      continue;
    }
    last = s;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// Checks in place: no lossy copy of a whole STATE.md just to compare it.
bool is_valid_utf8(std::string_view s) { return !parser::text::utf8_error(s); }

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

bool status_means_complete(const std::string& status) {
  std::string s = text::ascii_lower(text::trim_white_space(status));
  return s == "complete" || s == "completed" || s.find("milestone achieved") != std::string::npos ||
         s.find("milestone archived") != std::string::npos || s.find("shipped") != std::string::npos;
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string project_slug(std::string_view s) {
  std::string slug;
  slug.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') slug.push_back(static_cast<char>(c - 'A' + 'a'));
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug.push_back(static_cast<char>(c));
      else slug.push_back('-');
      ++i;
      continue;
    }
    // One hyphen per non-ASCII character: skip the whole scalar (the text is valid UTF-8).
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    slug.push_back('-');
    i += len;
  }
  std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "project";
  std::size_t last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

ProjectIdentity infer_project_identity(const scan::PlanningProjectCandidate& candidate) {
  std::optional<std::string> component = last_component(candidate.root_path);
  std::string source = component && is_valid_utf8(*component) ? *component : "project";

  std::error_code ec;
  fs::path canonical = fs::canonical(candidate.root_path, ec);
  std::string hashed = ec ? path_display(candidate.root_path) : path_display(canonical);
  auto low = static_cast<std::uint32_t>(fnv1a_64(hashed) & 0xffffffffULL);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", low);

  std::string name = source;
  for (char& c : name) {
    if (c == '-' || c == '_') c = ' ';
  }
  return ProjectIdentity{project_slug(source) + "-" + hex, std::move(name)};
}

std::optional<std::string> read_optional_or_issue(const fs::path& path,
                                                  std::vector<parser::ParseIssue>& issues) {
  std::string bytes;
  FileReadError err;
  if (read_regular_file(path, bytes, err)) return bytes;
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
    if (!is_valid_utf8(entry.name) || !is_plan_file_name(entry.name)) continue;
    std::string bytes;
    FileReadError err;
    if (!read_regular_file(path, bytes, err)) {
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

ProjectScan parse_candidate_files(const scan::PlanningProjectCandidate& candidate,
                                  const ProjectIdentity& identity) {
  const fs::path& planning = candidate.planning_path;
  std::vector<parser::ParseIssue> issues;

  // ROADMAP.md must exist: even a missing file is an issue.
  std::optional<parser::roadmap::RoadmapDocument> roadmap;
  {
    fs::path path = planning / "ROADMAP.md";
    std::string bytes;
    FileReadError err;
    if (!read_regular_file(path, bytes, err)) {
      issues.push_back(io_issue(path, err.message));
    } else if (auto parsed = parser::roadmap::parse_roadmap(bytes); parsed) {
      roadmap = std::move(parsed).value();
    } else {
      issues.push_back(parsed.error().issue(path_display(path)));
    }
  }

  std::vector<parser::MilestoneIdentity> milestones;
  {
    fs::path path = planning / "MILESTONES.md";
    if (auto bytes = read_optional_or_issue(path, issues)) {
      if (auto parsed = parser::roadmap::parse_milestones(*bytes); parsed) {
        milestones = std::move(parsed).value();
      } else {
        issues.push_back(parsed.error().issue(path_display(path)));
      }
    }
  }

  std::optional<parser::state::StateDocument> state;
  std::optional<std::string> excerpt;
  {
    fs::path path = planning / "STATE.md";
    if (auto bytes = read_optional_or_issue(path, issues)) {
      if (is_valid_utf8(*bytes)) {
        excerpt = parser::state::extract_state_excerpt(*bytes, EXCERPT_MAX_LINES, EXCERPT_MAX_BYTES);
      }
      if (auto parsed = parser::state::parse_state(*bytes); parsed) {
        state = std::move(parsed).value();
      } else {
        issues.push_back(parsed.error().issue(path_display(path)));
      }
    }
  }

  std::optional<parser::ProjectConfig> config;
  {
    fs::path path = planning / "config.json";
    if (auto bytes = read_optional_or_issue(path, issues)) {
      if (auto parsed = parser::config::read_config_json(*bytes); parsed) {
        config = std::move(parsed).value();
      } else {
        issues.push_back(parser::ParseError::from_json(parsed.error()).issue(path_display(path)));
      }
    }
  }

  std::vector<parser::PlanDocument> plan_docs;
  {
    fs::path phases = planning / "phases";
    struct stat st {};
    if (::stat(phases.c_str(), &st) == 0) collect_plan_files_recursive(phases, issues, plan_docs);
  }

  // MILESTONES.md stands in only when ROADMAP.md is missing or unparsable.
  parser::roadmap::RoadmapDocument in_force;
  if (roadmap) in_force = std::move(*roadmap);
  else in_force.milestones = std::move(milestones);

  std::vector<parser::PhasePlan> phase_plans;
  for (const parser::PlanDocument& doc : plan_docs) {
    if (!doc.phase) continue;
    parser::PhasePlan p;
    p.phase = parser::PhaseIdentity{*doc.phase, ""};
    p.plan = doc.plan.value_or("");
    p.plan_type = doc.plan_type.value_or("");
    p.plan_path = doc.plan_path.value_or("");
    p.completed = doc.completed;
    p.completed_at = doc.completed_at;
    p.checklist = doc.checklist;
    p.items = doc.items;
    phase_plans.push_back(std::move(p));
  }

  std::uint8_t derived;
  if (!phase_plans.empty()) {
    std::size_t done = 0;
    for (const auto& p : phase_plans) done += p.completed ? 1 : 0;
    derived = static_cast<std::uint8_t>(std::min<std::size_t>(100, done * 100 / phase_plans.size()));
  } else {
    derived = parser::derive_progress(in_force, plan_docs);
  }

  bool complete = false;
  std::uint8_t progress = derived;
  if (state) {
    if (state->status && status_means_complete(*state->status)) {
      complete = true;
      progress = 100;
    } else if (state->progress && state->progress->percent) {
      progress = *state->progress->percent;
    }
  }

  std::optional<parser::MilestoneIdentity> current_milestone;
  if (state && state->milestone) {
    for (const auto& m : in_force.milestones) {
      if (parser::milestone_match::milestone_names_match(m.name, state->milestone->name)) {
        current_milestone = m;
        break;
      }
    }
    if (!current_milestone) current_milestone = state->milestone;
  } else if (!in_force.milestones.empty()) {
    current_milestone = in_force.milestones.front();
  }

  std::optional<parser::PhaseIdentity> current_phase;
  if (!complete) {
    if (state && state->current_phase) {
      current_phase = state->current_phase;
    } else {
      for (const auto& phase : in_force.phases) {
        if (!phase.completed) {
          current_phase = parser::PhaseIdentity{phase.number, phase.name};
          break;
        }
      }
    }
  }

  ProjectScan scan;
  parser::ProjectSnapshot& s = scan.snapshot;
  s.project_id = identity.id;
  s.project_name = identity.name;
  s.root_path = path_display(candidate.root_path);
  s.planning_path = path_display(candidate.planning_path);
  s.current_milestone = std::move(current_milestone);
  s.current_phase = std::move(current_phase);
  s.milestone_progress_pct = progress;
  s.roadmap_phases = std::move(in_force.phases);
  s.phase_plans = std::move(phase_plans);
  s.state_excerpt = std::move(excerpt);
  s.next_command = state ? state->next_command : DEFAULT_NEXT_COMMAND;
  s.config = std::move(config);
  s.parse_issues = issues;
  scan.issues = std::move(issues);
  return scan;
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

// One candidate's identity and read, started ahead of its turn on the blocking pool.
struct ReadAhead {
  ProjectIdentity identity;
  bool clean = true;  // no parse issue
  // Its failure belongs to the store, and is returned when the loop comes to storing.
  Result<scan::persistence::PreparedScan> prepared;
};

// Reading only looks at the planning folder, so reading the next candidates while the current
// one is stored changes nothing that is stored or sent: the loop still takes the results one
// by one, in discovery order, and a failure still ends it before any later store or message.
// Each job owns its copy of the candidate, so one left running after a failure touches nothing
// of the loop's.
constexpr std::size_t READ_AHEAD = 2;

std::future<Result<ReadAhead>> start_read(const scan::PlanningProjectCandidate& candidate) {
  std::packaged_task<Result<ReadAhead>()> job([candidate]() -> Result<ReadAhead> {
    try {
      ProjectIdentity identity = infer_project_identity(candidate);
      ProjectScan scan = parse_candidate_files(candidate, identity);
      bool clean = scan.issues.empty();
      return ReadAhead{std::move(identity), clean, scan::persistence::prepare_project_scan(std::move(scan))};
    } catch (const std::exception& e) {
      return AppError::io(e.what());
    } catch (...) {
      return AppError::io("Panic");
    }
  });
  std::future<Result<ReadAhead>> result = job.get_future();
  asio::post(Runtime::instance().blocking_pool(), std::move(job));
  return result;
}

}  // namespace

Result<ScanSummary> run_scan(store::Pool& pool, const fs::path& home_dir,
                               const std::vector<fs::path>& roots, const ScanProgress& progress) {
  KELPA_TRY(progress(scan_event::Started{roots.size()}));
  ScanSummary summary;
  for (const fs::path& root : roots) {
    KELPA_TRY(progress(scan_event::RootStarted{path_display(root)}));
    KELPA_ASSIGN_OR_RETURN(
        std::vector<scan::PlanningProjectCandidate> candidates,
        Runtime::instance().blocking([root, home_dir] { return scan::discover_planning_dirs(root, home_dir); }));
    std::deque<std::future<Result<ReadAhead>>> reads;
    std::size_t next_read = 0;
    for (const scan::PlanningProjectCandidate& candidate : candidates) {
      while (next_read < candidates.size() && reads.size() < READ_AHEAD) {
        reads.push_back(start_read(candidates[next_read++]));
      }
      ++summary.discovered_count;
      Result<ReadAhead> read = reads.front().get();
      reads.pop_front();
      if (!read) return std::move(read).error();
      ProjectIdentity identity = std::move(read->identity);
      KELPA_TRY(progress(scan_event::ProjectFound{identity.id, identity.name, path_display(candidate.root_path)}));
      const bool clean = read->clean;
      if (!read->prepared) return std::move(read->prepared).error();
      KELPA_TRY(scan::persistence::persist_prepared_scan(pool, std::move(*read->prepared), candidate, identity));
      if (clean) {
        ++summary.parsed_count;
        KELPA_TRY(progress(scan_event::ProjectParsed{identity.id, identity.name}));
      } else {
        ++summary.error_count;
        KELPA_TRY(progress(scan_event::ProjectParseError{identity.id, identity.name,
                                                         path_display(candidate.planning_path),
                                                         PARSE_ERROR_MESSAGE}));
      }
    }
  }
  KELPA_TRY(progress(scan_event::Finished{summary.discovered_count, summary.parsed_count, summary.error_count}));
  return summary;
}

}  // namespace kelpa::scan
