#pragma once

// Plan files (PLAN.md, *-PLAN.md): the front-matter phase, plan and type, the task blocks,
// and the check-box items with their line numbers. Front matter is read leniently: YAML
// that does not parse falls back to reading its raw lines, and never raises an issue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "parser/parse_error.h"
#include "parser/records.h"

namespace kelpa::parser {

struct PlanTask {
  std::string name;                 // never empty
  std::optional<std::string> done;  // the task's <done> element, trimmed and non-empty
  bool has_done = false;            // done.has_value()
  bool operator==(const PlanTask&) const = default;
};

struct PlanDocument {
  std::vector<PlanTask> tasks;
  std::vector<PlanChecklistItem> checklist;  // one per item, same order
  std::vector<plan::PlanItem> items;
  std::optional<std::string> phase;
  std::optional<std::string> plan;
  std::optional<std::string> plan_type;
  // Left unset by the parser; the scan fills them in.
  std::optional<std::string> plan_path;
  bool completed = false;
  std::optional<std::int64_t> completed_at;
  bool operator==(const PlanDocument&) const = default;
};

namespace plan {

// Fails only on bytes that are not UTF-8.
[[nodiscard]] Parsed<PlanDocument> parse_plan(std::string_view bytes);

// A front-matter value as text: strings unchanged, numbers in decimal, booleans as
// "true"/"false", lists and mappings in a readable flow form; null gives nothing.
[[nodiscard]] std::optional<std::string> string_or_number(const YAML::Node& value);

// Chooses between the typed value of `key` and its raw front-matter line, so that a
// zero-padded number such as "03" keeps its zero.
[[nodiscard]] std::optional<std::string> frontmatter_value(const std::optional<std::string>& typed,
                                                         std::string_view raw_frontmatter, std::string_view key);

// The trimmed, non-empty content of the first <tag>…</tag> element in `text`.
[[nodiscard]] std::optional<std::string> tag_value(std::string_view text, std::string_view tag);

// The check-box lines of the whole text, front matter included, numbered from line 1.
[[nodiscard]] Parsed<std::vector<PlanItem>> parse_plan_items_with_lines(std::string_view bytes);

}  // namespace plan
}  // namespace kelpa::parser
