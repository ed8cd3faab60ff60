/*
 * Converts the project configuration from and to JSON through field tables that pair each key with
 * a member. There are two ways in: read_config_json reads config.json into ConfigInput and copies
 * the result into a ProjectConfig, while deserialize reads the stored form straight into
 * ProjectConfig, the form that serialize writes. The two top-level tables differ in their keys,
 * but both ways share the codecs of the nested workflow, git and hooks records.
 */
#include "parser/config.h"

#include "parser/detail/config_codec.h"

namespace kelpa::parser {

namespace {

using detail::field;
using detail::FieldRule;
constexpr auto SET = FieldRule::defaulted;  // every configuration field may be left out

// "parallelization" in config.json: a boolean, or the object that the planning tool's current
// template writes ({"enabled": true, "plan_level": true, ...}), which stands for its "enabled".
struct ParallelizationInput {
  // Stays empty for null, for a missing key and for an object without "enabled".
  std::optional<bool> enabled;
};

}  // namespace

namespace detail {
// Has to precede the field tables: the entry for `parallelization` refers to both read and write
// of this codec, so both must exist for it to compile.
template <>
struct Codec<ParallelizationInput> {
  static bool read(JsonReader& r, ParallelizationInput& v);
  // config.json is only read; the stored form keeps the plain switch.
  static void write(JsonWriter& w, const ParallelizationInput& v) { Codec<std::optional<bool>>::write(w, v.enabled); }
};
}  // namespace detail

namespace {

// The top level of config.json, with its snake-case keys.
struct ConfigInput {
  std::optional<WorkflowConfig> workflow;
  std::optional<GitConfig> git;
  std::optional<HooksConfig> hooks;
  std::optional<bool> research_enabled;
  std::optional<bool> commit_docs;
  ParallelizationInput parallelization;
};

const std::array<detail::Field<ParallelizationInput>, 1> PARALLELIZATION_FIELDS = {
    field<ParallelizationInput, &ParallelizationInput::enabled>("enabled", SET),
};

// The order is part of the format, since a record may also come as an array whose values are
// matched by position. The last argument is a second spelling accepted on reading only. Both
// spellings in one object fail as a duplicate field, because they lead to the same entry.
const std::array<detail::Field<WorkflowConfig>, 5> WORKFLOW_FIELDS = {
    field<WorkflowConfig, &WorkflowConfig::research>("research", SET),
    // "plan_check" is deliberately not an accepted spelling.
    field<WorkflowConfig, &WorkflowConfig::plan_check>("planCheck", SET),
    field<WorkflowConfig, &WorkflowConfig::verifier>("verifier", SET),
    field<WorkflowConfig, &WorkflowConfig::auto_advance>("autoAdvance", SET, "auto_advance"),
    field<WorkflowConfig, &WorkflowConfig::use_worktrees>("useWorktrees", SET, "use_worktrees"),
};

// The array size must equal the number of entries: a spare slot would hold null function pointers,
// which write_record would call.
const std::array<detail::Field<GitConfig>, 4> GIT_FIELDS = {
    field<GitConfig, &GitConfig::branching_strategy>("branchingStrategy", SET, "branching_strategy"),
    field<GitConfig, &GitConfig::phase_branch_template>("phaseBranchTemplate", SET, "phase_branch_template"),
    field<GitConfig, &GitConfig::milestone_branch_template>("milestoneBranchTemplate", SET,
                                                            "milestone_branch_template"),
    field<GitConfig, &GitConfig::quick_branch_template>("quickBranchTemplate", SET, "quick_branch_template"),
};

const std::array<detail::Field<HooksConfig>, 2> HOOKS_FIELDS = {
    field<HooksConfig, &HooksConfig::context_warnings>("contextWarnings", SET, "context_warnings"),
    field<HooksConfig, &HooksConfig::workflow_guard>("workflowGuard", SET, "workflow_guard"),
};

// A snake-case key such as "commit_docs" is unknown at this level: it is skipped without an error
// and the field stays unset.
const std::array<detail::Field<ProjectConfig>, 6> PROJECT_CONFIG_FIELDS = {
    field<ProjectConfig, &ProjectConfig::workflow>("workflow", SET),
    field<ProjectConfig, &ProjectConfig::git>("git", SET),
    field<ProjectConfig, &ProjectConfig::hooks>("hooks", SET),
    field<ProjectConfig, &ProjectConfig::research_enabled>("researchEnabled", SET),
    field<ProjectConfig, &ProjectConfig::commit_docs>("commitDocs", SET),
    field<ProjectConfig, &ProjectConfig::parallelization>("parallelization", SET),
};

// The reverse of the stored table: here "commitDocs" is the unknown key that is skipped.
const std::array<detail::Field<ConfigInput>, 6> CONFIG_INPUT_FIELDS = {
    field<ConfigInput, &ConfigInput::workflow>("workflow", SET),
    field<ConfigInput, &ConfigInput::git>("git", SET),
    field<ConfigInput, &ConfigInput::hooks>("hooks", SET),
    field<ConfigInput, &ConfigInput::research_enabled>("research_enabled", SET),
    field<ConfigInput, &ConfigInput::commit_docs>("commit_docs", SET),
    field<ConfigInput, &ConfigInput::parallelization>("parallelization", SET),
};

}  // namespace

namespace detail {

// The name serves only error messages.
bool Codec<WorkflowConfig>::read(JsonReader& r, WorkflowConfig& v) {
  return read_record(r, "struct WorkflowConfig", WORKFLOW_FIELDS, v);
}
void Codec<WorkflowConfig>::write(JsonWriter& w, const WorkflowConfig& v) { write_record(w, WORKFLOW_FIELDS, v); }

bool Codec<GitConfig>::read(JsonReader& r, GitConfig& v) { return read_record(r, "struct GitConfig", GIT_FIELDS, v); }
void Codec<GitConfig>::write(JsonWriter& w, const GitConfig& v) { write_record(w, GIT_FIELDS, v); }

bool Codec<HooksConfig>::read(JsonReader& r, HooksConfig& v) {
  return read_record(r, "struct HooksConfig", HOOKS_FIELDS, v);
}
void Codec<HooksConfig>::write(JsonWriter& w, const HooksConfig& v) { write_record(w, HOOKS_FIELDS, v); }

bool Codec<ProjectConfig>::read(JsonReader& r, ProjectConfig& v) {
  return read_record(r, "struct ProjectConfig", PROJECT_CONFIG_FIELDS, v);
}
void Codec<ProjectConfig>::write(JsonWriter& w, const ProjectConfig& v) { write_record(w, PROJECT_CONFIG_FIELDS, v); }

// Null and booleans as for any switch; an object by its "enabled" key (its other keys are
// skipped); any other value fails as a switch does.
bool Codec<ParallelizationInput>::read(JsonReader& r, ParallelizationInput& v) {
  // {"enabled": false, "plan_level": true} gives false, and {} leaves the switch unset. An array
  // goes to the switch reader below, not to the field table.
  if (r.peek_token() == '{') return read_record(r, "struct Parallelization", PARALLELIZATION_FIELDS, v);
  return Codec<std::optional<bool>>::read(r, v.enabled);
}

// Only read is needed, as no field table has a ConfigInput member and it is not written.
template <>
struct Codec<ConfigInput> {
  static bool read(JsonReader& r, ConfigInput& v) { return read_record(r, "struct ConfigInput", CONFIG_INPUT_FIELDS, v); }
};

}  // namespace detail

std::string ProjectConfig::serialize() const { return detail::write_whole(*this); }

// For text in the stored form; the bytes of config.json belong in config::read_config_json, whose
// top-level keys differ.
JsonResult<ProjectConfig> ProjectConfig::deserialize(std::string_view text) {
  return detail::read_whole<ProjectConfig>(text);
}

namespace config {

JsonResult<ProjectConfig> read_config_json(std::string_view bytes) {
  auto input = detail::read_whole<ConfigInput>(bytes);
  if (!input) return std::move(input).error();
  ConfigInput& in = *input;
  // Each member is copied by hand, so a new one must be added here as well as to both top-level
  // tables; the compiler does not notice if it is left out.
  ProjectConfig out;
  out.workflow = std::move(in.workflow);
  out.git = std::move(in.git);
  out.hooks = std::move(in.hooks);
  out.research_enabled = in.research_enabled;
  out.commit_docs = in.commit_docs;
  // From here on the object form and the plain switch look the same, and serialize writes a plain
  // switch for either.
  out.parallelization = in.parallelization.enabled;
  return out;
}

}  // namespace config
}  // namespace kelpa::parser
