#pragma once

// The structure of a planning overview file as its reader sees it: the milestones it names,
// with their status and the phases they cover, the phases it lists with the milestone section
// each stands in and what marks them done, and the rows of its phase tables. ROADMAP.md is
// read whole; MILESTONES.md and STATE.md give their milestone headings, check boxes and
// tables the same way. Unlike parse_roadmap(), this reads raw lines: heading levels,
// <details> blocks and table cells survive, which is where the planning tool writes which
// phase belongs to which milestone. Every mention is reported as written; merging mentions of
// one milestone or one phase across files is the scan's business. Pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/roadmap.h"

namespace kelpa::parser::outline {

enum class Status : std::uint8_t { unknown, shipped, in_progress, planned };

// Phases first..last, inclusive, numbers as written ("4.1"); first == last for one phase.
struct PhaseSpan {
  std::string first;
  std::string last;
  bool operator==(const PhaseSpan&) const = default;
};

struct MilestoneMention {
  enum class Kind : std::uint8_t {
    listed,   // a bullet of a milestone list ("- ✅ **v1.0 MVP** — Phases 1-6 (shipped …)")
    label,    // a "Milestone: v1.0 Release" line
    heading,  // a milestone heading, which opens a section
    summary,  // the <summary> of a folded <details> block, which opens a section
  };
  Kind kind = Kind::listed;
  std::optional<std::string> version;  // "v1.1"; the first version the text writes
  // The name without the version and without trailing status or phase-range remarks
  // ("Polish & Ship"); the whole label when the version does not open it ("RAG Pipeline
  // (v1)"); empty when the text names only a version.
  std::string name;
  Status status = Status::unknown;
  std::vector<PhaseSpan> spans;
  std::size_t line = 0;  // 1-based
  bool operator==(const MilestoneMention&) const = default;
};

struct PhaseMention {
  enum class Kind : std::uint8_t {
    checkbox,  // "- [x] Phase 3: Search"
    heading,   // "### Phase 3: Search"
    bullet,    // "- Phase 3: Search (2 plans)"
    table_row  // "| 3. Search | v1.1 | 2/2 | Complete |"
  };
  Kind kind = Kind::checkbox;
  std::string number;
  std::string name;
  std::optional<std::size_t> milestone;  // index of the milestone whose section holds it
  std::optional<std::string> version;    // a table row's milestone cell
  bool done = false;     // a ticked box, a done mark, a "Status: Complete" line or table cell
  bool blocked = false;  // a "Blocked" status
  bool backlog = false;  // listed under a backlog heading
  std::optional<roadmap::PlanCount> plans;
  // The plan bullets listed under a phase heading ("- [x] 03-01-PLAN.md — …"): ticked, all.
  std::uint64_t ticked_plan_bullets = 0;
  std::uint64_t plan_bullets = 0;
  std::size_t line = 0;
  bool operator==(const PhaseMention&) const = default;
};

struct Outline {
  std::vector<MilestoneMention> milestones;  // document order
  std::vector<PhaseMention> phases;          // document order
  bool operator==(const Outline&) const = default;
};

// Precondition: `text` is valid UTF-8.
[[nodiscard]] Outline read_outline(std::string_view text);

// ---- Vocabulary shared with the scan ----

// The first version a text writes: "v" and a number, with optional ".number" parts
// ("v1.2.0"), not glued to a letter, digit or dot before it; written with a lower-case "v".
[[nodiscard]] std::optional<std::string> find_version(std::string_view text);
// The key under which "v1", "v1.0" and "V1.0.0" meet: "1".
[[nodiscard]] std::string version_key(std::string_view version);
// Orders phase numbers as the planning tool counts them: "2" < "2.1" < "2A" < "3" < "10".
// Leading zeros and letter case do not count; a prefix such as "P-" is ignored.
[[nodiscard]] int compare_phase_numbers(std::string_view a, std::string_view b);
[[nodiscard]] bool span_contains(const PhaseSpan& span, std::string_view number);
// Inline Markdown reduced to its text: emphasis markers, code-span backticks and HTML tags
// dropped, links and images reduced to their text, white space trimmed.
[[nodiscard]] std::string plain_inline(std::string_view text);
// What a status text says of the work it describes ("Shipped 2026-03-02", "In Progress").
[[nodiscard]] Status status_of_words(std::string_view text);

}  // namespace kelpa::parser::outline
