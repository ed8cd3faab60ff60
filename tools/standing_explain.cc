// Prints, for one planning folder, what its files state or show (the facts the reading weighs,
// each with its file and line) and where the project stands by them: the milestones with their
// phases, the current milestone and phase, the progress figure and the next command. A
// developer's aid for mending the reading; it reads the folder and writes nothing.
//
// usage: kelpa-standing PROJECT_FOLDER   (the folder that holds .planning)

#include <cstdio>
#include <filesystem>
#include <string>

#include "parser/outline.h"
#include "parser/progress.h"
#include "parser/state_facts.h"
#include "scan/discovery.h"
#include "scan/service.h"
#include "scan/snapshot.h"

namespace {

namespace outline = kelpa::parser::outline;

// An unknown status breaks out of the switch to the shared return, so it prints "-", the same mark
// the listing uses for a missing version. With no default label, a compiler that checks switches
// over enumerations can point out a newly added status.
const char* status_name(outline::Status s) {
  switch (s) {
    case outline::Status::shipped: return "shipped";
    case outline::Status::in_progress: return "in progress";
    case outline::Status::planned: return "planned";
    case outline::Status::unknown: break;
  }
  return "-";
}

// Each listed kind returns from its own case, so "?" is reached only by a value that has no case
// here.
const char* milestone_kind(outline::MilestoneMention::Kind k) {
  switch (k) {
    case outline::MilestoneMention::Kind::listed: return "listed";
    case outline::MilestoneMention::Kind::label: return "label";
    case outline::MilestoneMention::Kind::heading: return "heading";
    case outline::MilestoneMention::Kind::summary: return "summary";
  }
  return "?";
}

const char* phase_kind(outline::PhaseMention::Kind k) {
  switch (k) {
    case outline::PhaseMention::Kind::checkbox: return "checkbox";
    case outline::PhaseMention::Kind::heading: return "heading";
    case outline::PhaseMention::Kind::bullet: return "bullet";
    case outline::PhaseMention::Kind::table_row: return "table row";
  }
  return "?";
}

// The file argument is only the label in front of each line number; nothing is opened here, so the
// caller must pass the name that belongs to the outline. Optional facts are appended piece by
// piece, and the newline comes last, so each mention stays on one line of output.
void print_outline(const char* file, const outline::Outline& o) {
  for (const auto& m : o.milestones) {
    std::printf("  %s:%zu milestone (%s) version=%s name=\"%s\" status=%s spans=", file, m.line, milestone_kind(m.kind),
                m.version.value_or("-").c_str(), m.name.c_str(), status_name(m.status));
    // Each span carries its own trailing space, and a milestone without spans ends in a bare
    // "spans=".
    for (const auto& s : m.spans) std::printf("%s-%s ", s.first.c_str(), s.last.c_str());
    std::printf("\n");
  }
  for (const auto& p : o.phases) {
    std::printf("  %s:%zu phase (%s) %s \"%s\"%s%s%s", file, p.line, phase_kind(p.kind), p.number.c_str(), p.name.c_str(),
                p.done ? " done" : "", p.blocked ? " blocked" : "", p.backlog ? " backlog" : "");
    // The test is for presence, not for the number, so a stored 0 still prints as #0.
    if (p.milestone) std::printf(" in-milestone#%zu", *p.milestone);
    if (p.version) std::printf(" version=%s", p.version->c_str());
    if (p.plans) {
      // A missing completed count prints as "?", which keeps "not stated" apart from zero:
      // plans=?/4 against plans=0/4. The temporary string from to_string lives until the printf
      // call ends, so its pointer is still valid there.
      std::printf(" plans=%s/%llu", p.plans->completed ? std::to_string(*p.plans->completed).c_str() : "?",
                  static_cast<unsigned long long>(p.plans->total));
    }
    // Here the test is on a plain count: no bullets, no output. Three ticked out of five prints
    // plan-bullets=3/5.
    if (p.plan_bullets) {
      std::printf(" plan-bullets=%llu/%llu", static_cast<unsigned long long>(p.ticked_plan_bullets),
                  static_cast<unsigned long long>(p.plan_bullets));
    }
    std::printf("\n");
  }
}

// An absent value prints nothing, while a present but empty one prints as "", so the two can be
// told apart in the listing.
void print_optional(const char* label, const std::optional<std::string>& v) {
  if (v) std::printf("  STATE.md %s: \"%s\"\n", label, v->c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROJECT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const kelpa::scan::PlanningProjectCandidate candidate{root, root / ".planning"};
  // A plain file named .planning is refused as well, since only a directory passes.
  if (!std::filesystem::is_directory(candidate.planning_path)) {
    std::fprintf(stderr, "%s has no .planning folder\n", argv[1]);
    return 2;
  }
  kelpa::scan::PlanningFiles files = kelpa::scan::read_planning_files(candidate);

  std::printf("Evidence\n");
  // Each reading is tested before it is dereferenced; one that is absent simply adds no lines to
  // the evidence.
  if (files.standing.roadmap) print_outline("ROADMAP.md", *files.standing.roadmap);
  if (files.standing.milestones) print_outline("MILESTONES.md", *files.standing.milestones);
  if (const auto& s = files.standing.state) {
    print_optional("milestone line", s->milestone_line);
    print_optional("focus line", s->focus_line);
    print_optional("front matter milestone", s->fm_milestone);
    print_optional("front matter milestone_name", s->fm_milestone_name);
    print_optional("phase line", s->phase_line);
    for (const auto& status : s->statuses) std::printf("  STATE.md status: \"%s\"\n", status.c_str());
    // Absent counts show as "?" rather than 0, so three completed phases with no total print as
    // phases 3/?.
    const auto count = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("?"); };
    std::printf("  STATE.md counts: phases %s/%s plans %s/%s\n", count(s->counts.completed_phases).c_str(),
                count(s->counts.total_phases).c_str(), count(s->counts.completed_plans).c_str(),
                count(s->counts.total_plans).c_str());
    // The brace conversion widens the value to the unsigned that %u expects, and would not compile
    // if it could lose digits.
    if (s->stated_percent) std::printf("  STATE.md percent: %u\n", unsigned{*s->stated_percent});
    print_optional("next command", s->next_command);
    print_outline("STATE.md", s->outline);
  }
  for (const auto& [folder, version] : files.standing.archived_folders) {
    std::printf("  archive: %s in %s\n", folder.c_str(), version.c_str());
  }
  for (const auto& plan : files.plans) {
    std::printf("  plan %s phase=%s%s\n", plan.plan_path.value_or("?").c_str(), plan.phase.value_or("-").c_str(),
                plan.completed ? " summarised" : "");
  }
  for (const auto& issue : files.issues) std::printf("  issue: %s %s\n", issue.file_path.c_str(), issue.message.c_str());

  // As the scan does: the plans' own figures stand in where the roadmap has no check boxes.
  if (files.plans.size() > 0) {
    // Without a roadmap a default document takes its place, so the test and the derivation below
    // have something to read.
    const kelpa::parser::roadmap::RoadmapDocument in_force = files.roadmap.value_or(kelpa::parser::roadmap::RoadmapDocument{});
    // This has to happen before assess_standing receives files.standing, or the assessment would
    // run without the derived figure. When the roadmap has check boxes, derived_percent stays as
    // it was read.
    if (in_force.checkbox_total == 0) files.standing.derived_percent = kelpa::parser::derive_progress(in_force, files.plans);
  }
  const kelpa::scan::Standing s = kelpa::scan::assess_standing(files.standing, files.plans);
  std::printf("\nStanding\n");
  for (const auto& m : s.milestones) {
    // Progress is held in hundredths of a percent, so 6250 prints as 62.50 %.
    std::printf("  %s%s [%s, %.2f %%]:", m.name.value_or("(no milestone)").c_str(), m.current ? " (current)" : "",
                m.status.c_str(), static_cast<double>(m.progress_basis_points) / 100.0);
    for (const auto& p : m.phases) {
      // The mark after the number gives the state: + for done, * for current, - for anything else.
      // Phases 1 done, 2 current and 3 planned read as 1+ 2* 3-.
      std::printf(" %s%s", p.number.c_str(), p.state == "done" ? "+" : p.state == "current" ? "*" : "-");
    }
    std::printf("\n");
  }
  std::printf("  milestone: %s\n", s.current_milestone ? s.current_milestone->name.c_str() : "-");
  // The joined number and name form a temporary that lasts until printf returns, so its c_str can
  // be passed directly.
  std::printf("  phase: %s\n", s.current_phase ? (s.current_phase->number + " " + s.current_phase->name).c_str() : "-");
  std::printf("  progress: %u %%\n", unsigned{s.progress_pct});
  std::printf("  next command: %s\n", s.next_command.c_str());
  std::printf("\nDecided by\n");
  for (const std::string& why : s.grounds) std::printf("  %s\n", why.c_str());
  return 0;
}
