/*
 * Converts the project snapshot and its nested records to and from JSON. Each record has one field
 * table, which its codec hands to both read_record and write_record, so key names and their order
 * are set once for both directions. Macros stamp out the codec declarations, the codec bodies and
 * the public serialize() and deserialize() methods. A new record therefore needs a table and an
 * entry in each of the three macro lists.
 */
#include "parser/records.h"

#include "parser/detail/config_codec.h"
#include "parser/detail/json_codec.h"

namespace kelpa::parser {

using roadmap::RoadmapPhase;
using plan::PlanItem;

namespace detail {

// C++ wants an explicit specialization declared before any use that would instantiate the
// template. These declarations therefore stand above the tables, whose members have types such as
// PhaseIdentity and PlanItem; the bodies follow once the tables exist.
#define KELPA_DECLARE_CODEC(T)                    \
  template <>                                     \
  struct Codec<T> {                               \
    static bool read(JsonReader& r, T& v);        \
    static void write(JsonWriter& w, const T& v); \
  };

KELPA_DECLARE_CODEC(MilestoneIdentity)
KELPA_DECLARE_CODEC(PhaseIdentity)
KELPA_DECLARE_CODEC(RoadmapPhase)
KELPA_DECLARE_CODEC(PlanItem)
KELPA_DECLARE_CODEC(PlanChecklistItem)
KELPA_DECLARE_CODEC(PhasePlan)
KELPA_DECLARE_CODEC(ParseIssue)
KELPA_DECLARE_CODEC(PhaseStanding)
KELPA_DECLARE_CODEC(MilestoneStanding)
KELPA_DECLARE_CODEC(ProjectSnapshot)
#undef KELPA_DECLARE_CODEC

namespace {

// The rules matter when reading, since the writer emits every key whatever its rule. OPT appears
// only on std::optional members, while DEF also marks plain strings, flags and lists.
constexpr auto REQ = FieldRule::required;
constexpr auto OPT = FieldRule::optional;
constexpr auto DEF = FieldRule::defaulted;

// The array size is written by hand: too small fails to compile, while too large can leave an
// empty entry at the end. A member left out of its table is neither written nor read back.
const std::array<Field<MilestoneIdentity>, 2> MILESTONE_FIELDS = {
    field<MilestoneIdentity, &MilestoneIdentity::index>("index", REQ),
    field<MilestoneIdentity, &MilestoneIdentity::name>("name", REQ),
};

const std::array<Field<PhaseIdentity>, 2> PHASE_FIELDS = {
    field<PhaseIdentity, &PhaseIdentity::number>("number", REQ),
    field<PhaseIdentity, &PhaseIdentity::name>("name", REQ),
};

// A phase without milestone or counts still writes all six keys:
// {"number":"3","name":"Auth","completed":true,"milestoneName":null,"completedPlanCount":null,"totalPlanCount":null}.
const std::array<Field<RoadmapPhase>, 6> ROADMAP_PHASE_FIELDS = {
    field<RoadmapPhase, &RoadmapPhase::number>("number", REQ),
    field<RoadmapPhase, &RoadmapPhase::name>("name", REQ),
    field<RoadmapPhase, &RoadmapPhase::completed>("completed", REQ),
    field<RoadmapPhase, &RoadmapPhase::milestone_name>("milestoneName", DEF),
    field<RoadmapPhase, &RoadmapPhase::completed_plan_count>("completedPlanCount", DEF),
    field<RoadmapPhase, &RoadmapPhase::total_plan_count>("totalPlanCount", DEF),
};

const std::array<Field<PlanItem>, 4> PLAN_ITEM_FIELDS = {
    field<PlanItem, &PlanItem::ord>("ord", REQ),
    field<PlanItem, &PlanItem::text>("text", REQ),
    field<PlanItem, &PlanItem::checked>("checked", REQ),
    field<PlanItem, &PlanItem::line_no>("lineNo", REQ),
};

const std::array<Field<PlanChecklistItem>, 2> CHECKLIST_FIELDS = {
    field<PlanChecklistItem, &PlanChecklistItem::label>("label", REQ),
    field<PlanChecklistItem, &PlanChecklistItem::completed>("completed", REQ),
};

// `checklist` and `items` are stored separately and neither is rebuilt from the other here, so
// code that changes one must change both. A text may omit `items` but not `checklist`.
const std::array<Field<PhasePlan>, 8> PHASE_PLAN_FIELDS = {
    field<PhasePlan, &PhasePlan::phase>("phase", REQ),
    field<PhasePlan, &PhasePlan::plan>("plan", REQ),
    field<PhasePlan, &PhasePlan::plan_type>("planType", REQ),
    field<PhasePlan, &PhasePlan::plan_path>("planPath", DEF),
    field<PhasePlan, &PhasePlan::completed>("completed", DEF),
    field<PhasePlan, &PhasePlan::completed_at>("completedAt", DEF),
    field<PhasePlan, &PhasePlan::checklist>("checklist", REQ),
    field<PhasePlan, &PhasePlan::items>("items", DEF),
};

const std::array<Field<ParseIssue>, 3> ISSUE_FIELDS = {
    field<ParseIssue, &ParseIssue::file_path>("filePath", REQ),
    field<ParseIssue, &ParseIssue::kind>("kind", REQ),
    field<ParseIssue, &ParseIssue::message>("message", REQ),
};

// `state` is a plain string, and the table holds no list of accepted words; code that fills the
// record must keep to the three documented ones.
const std::array<Field<PhaseStanding>, 7> PHASE_STANDING_FIELDS = {
    field<PhaseStanding, &PhaseStanding::number>("number", REQ),
    field<PhaseStanding, &PhaseStanding::name>("name", REQ),
    field<PhaseStanding, &PhaseStanding::state>("state", REQ),
    field<PhaseStanding, &PhaseStanding::completed_plan_count>("completedPlanCount", REQ),
    field<PhaseStanding, &PhaseStanding::total_plan_count>("totalPlanCount", REQ),
    field<PhaseStanding, &PhaseStanding::completed_at>("completedAt", DEF),
    field<PhaseStanding, &PhaseStanding::plan_paths>("planPaths", DEF),
};

// Progress here is in hundredths of a percent, unlike the snapshot's whole percent: 42.5% is 4250
// here but 42 in milestoneProgressPct.
const std::array<Field<MilestoneStanding>, 5> MILESTONE_STANDING_FIELDS = {
    field<MilestoneStanding, &MilestoneStanding::name>("name", OPT),
    field<MilestoneStanding, &MilestoneStanding::status>("status", REQ),
    field<MilestoneStanding, &MilestoneStanding::current>("current", REQ),
    field<MilestoneStanding, &MilestoneStanding::progress_basis_points>("progressBasisPoints", REQ),
    field<MilestoneStanding, &MilestoneStanding::phases>("phases", REQ),
};

// Stored snapshots are read through this table, so renaming a key or making a new one REQ would
// turn older texts away. `milestones` is DEF for that reason: a text without it gives an empty
// list. New fields belong at the end, because the array form goes by position.
const std::array<Field<ProjectSnapshot>, 14> SNAPSHOT_FIELDS = {
    field<ProjectSnapshot, &ProjectSnapshot::project_id>("projectId", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::project_name>("projectName", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::root_path>("rootPath", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::planning_path>("planningPath", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::current_milestone>("currentMilestone", OPT),
    field<ProjectSnapshot, &ProjectSnapshot::current_phase>("currentPhase", OPT),
    field<ProjectSnapshot, &ProjectSnapshot::milestone_progress_pct>("milestoneProgressPct", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::roadmap_phases>("roadmapPhases", DEF),
    field<ProjectSnapshot, &ProjectSnapshot::phase_plans>("phasePlans", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::state_excerpt>("stateExcerpt", OPT),
    field<ProjectSnapshot, &ProjectSnapshot::next_command>("nextCommand", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::config>("config", OPT),
    field<ProjectSnapshot, &ProjectSnapshot::parse_issues>("parseIssues", REQ),
    field<ProjectSnapshot, &ProjectSnapshot::milestones>("milestones", DEF),
};

}  // namespace

// NAME must be a string literal, since it is joined to "struct " at compile time: "PlanItem" gives
// the label "struct PlanItem".
#define KELPA_DEFINE_CODEC(T, NAME, FIELDS)                                                  \
  bool Codec<T>::read(JsonReader& r, T& v) { return read_record(r, "struct " NAME, FIELDS, v); } \
  void Codec<T>::write(JsonWriter& w, const T& v) { write_record(w, FIELDS, v); }

KELPA_DEFINE_CODEC(MilestoneIdentity, "MilestoneIdentity", MILESTONE_FIELDS)
KELPA_DEFINE_CODEC(PhaseIdentity, "PhaseIdentity", PHASE_FIELDS)
KELPA_DEFINE_CODEC(RoadmapPhase, "RoadmapPhase", ROADMAP_PHASE_FIELDS)
KELPA_DEFINE_CODEC(PlanItem, "PlanItem", PLAN_ITEM_FIELDS)
KELPA_DEFINE_CODEC(PlanChecklistItem, "PlanChecklistItem", CHECKLIST_FIELDS)
KELPA_DEFINE_CODEC(PhasePlan, "PhasePlan", PHASE_PLAN_FIELDS)
KELPA_DEFINE_CODEC(ParseIssue, "ParseIssue", ISSUE_FIELDS)
KELPA_DEFINE_CODEC(PhaseStanding, "PhaseStanding", PHASE_STANDING_FIELDS)
KELPA_DEFINE_CODEC(MilestoneStanding, "MilestoneStanding", MILESTONE_STANDING_FIELDS)
KELPA_DEFINE_CODEC(ProjectSnapshot, "ProjectSnapshot", SNAPSHOT_FIELDS)
#undef KELPA_DEFINE_CODEC

}  // namespace detail

// Used outside `detail` because a member function must be defined in its class's namespace or one
// that encloses it. The using-declarations at the top let the short names RoadmapPhase and
// PlanItem work here too.
#define KELPA_RECORD_JSON(T)                                                                   \
  std::string T::serialize() const { return detail::write_whole(*this); }                     \
  JsonResult<T> T::deserialize(std::string_view text) { return detail::read_whole<T>(text); }

KELPA_RECORD_JSON(MilestoneIdentity)
KELPA_RECORD_JSON(PhaseIdentity)
KELPA_RECORD_JSON(RoadmapPhase)
KELPA_RECORD_JSON(PlanItem)
KELPA_RECORD_JSON(PlanChecklistItem)
KELPA_RECORD_JSON(PhasePlan)
KELPA_RECORD_JSON(ParseIssue)
KELPA_RECORD_JSON(PhaseStanding)
KELPA_RECORD_JSON(MilestoneStanding)
KELPA_RECORD_JSON(ProjectSnapshot)
#undef KELPA_RECORD_JSON

std::string PlanChecklistItem::serialize(const std::vector<PlanChecklistItem>& list) {
  // Shares write_whole with the single-item form, so entries look as they do inside a PhasePlan:
  // [{"label":"Tests","completed":true}].
  return detail::write_whole(list);
}

// Gives the same array that a snapshot holds under "parseIssues", without the surrounding object.
std::string ParseIssue::serialize(const std::vector<ParseIssue>& list) { return detail::write_whole(list); }

}  // namespace kelpa::parser
