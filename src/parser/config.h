#pragma once

// The project configuration from a planning folder's config.json. Every field is optional:
// absent and JSON null both mean "not set". config.json spells the top-level multi-word keys
// in snake case; the stored snapshot spells them in camel case. The nested records accept
// both spellings of their multi-word keys (except "planCheck") and are written in camel case.

#include <optional>
#include <string>
#include <string_view>

#include "parser/json_error.h"

namespace kelpa::parser {

struct WorkflowConfig {
  std::optional<bool> research;
  std::optional<bool> plan_check;
  std::optional<bool> verifier;
  std::optional<bool> auto_advance;
  std::optional<bool> use_worktrees;
  bool operator==(const WorkflowConfig&) const = default;
};

struct GitConfig {
  std::optional<std::string> branching_strategy;
  std::optional<std::string> phase_branch_template;
  std::optional<std::string> milestone_branch_template;
  std::optional<std::string> quick_branch_template;
  bool operator==(const GitConfig&) const = default;
};

struct HooksConfig {
  std::optional<bool> context_warnings;
  std::optional<bool> workflow_guard;
  bool operator==(const HooksConfig&) const = default;
};

struct ProjectConfig {
  std::optional<WorkflowConfig> workflow;
  std::optional<GitConfig> git;
  std::optional<HooksConfig> hooks;
  std::optional<bool> research_enabled;
  std::optional<bool> commit_docs;
  std::optional<bool> parallelization;
  bool operator==(const ProjectConfig&) const = default;

  // The stored form: all six keys, nulls for what is not set.
  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<ProjectConfig> deserialize(std::string_view text);
};

namespace config {

// Reads the bytes of config.json. The error's message is the reader's text with its
// " at line L column C" suffix; no partial configuration is ever returned.
[[nodiscard]] JsonResult<ProjectConfig> read_config_json(std::string_view bytes);

}  // namespace config
}  // namespace kelpa::parser
