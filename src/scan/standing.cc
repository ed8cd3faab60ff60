#include "scan/standing.h"

#include <algorithm>
#include <unordered_map>

#include "core/text.h"
#include "parser/roadmap.h"
#include "scan/standing/leftovers.h"
#include "scan/standing/milestone_choice.h"
#include "scan/standing/milestone_list.h"
#include "scan/standing/milestones.h"
#include "scan/standing/next_command.h"
#include "scan/standing/phase_choice.h"
#include "scan/standing/phases.h"
#include "scan/standing/placement.h"
#include "scan/standing/plan_folders.h"
#include "scan/standing/progress.h"
#include "scan/standing/state_words.h"

namespace kelpa::scan {

namespace {

namespace outline = parser::outline;
using outline::Status;
using namespace standing;  // the conventions, each in a file of its own

class Assessment {
 public:
  Assessment(const StandingFiles& files, const std::vector<parser::PlanDocument>& plans)
      : files_(files), plans_(plans) {}

  Standing run() {
    build_catalogue();
    choose_current_milestone();
    build_phases();
    attach_plans();
    drop_leftovers_before_shipped();
    if (chosen_first_open_) pass_finished_milestones();
    // Every named milestone shipped, and phases that none of them holds still open: the work
    // is a milestone the folder does not name yet, and those phases are it.
    if (all_shipped_) {
      const bool open_work = std::any_of(phases_.begin(), phases_.end(), [&](const Phase& p) {
        return !p.milestone && !p.backlog && !done(p);
      });
      if (open_work) current_.reset();
    }
    return settle();
  }

 private:
  // ---- The milestones every file names ----

  void build_catalogue() {
    if (files_.roadmap) {
      for (const outline::MilestoneMention& m : files_.roadmap->milestones) {
        mention_index_.push_back(catalogue_.merge(m, rank_of(m.kind)));
      }
    }
    if (files_.milestones) {
      for (outline::MilestoneMention m : files_.milestones->milestones) {
        if (!m.version) continue;  // MILESTONES.md's entries all carry their version
        m.status = Status::shipped;
        catalogue_.merge(m, HISTORY);
      }
    }
  }

  void choose_current_milestone() {
    std::optional<outline::MilestoneMention> own;
    if (files_.state) {
      const StateMilestone named = find_state_milestone(catalogue_, state_milestone_references(*files_.state));
      if (named.at) {
        current_ = named.at;
        note(named.ground);
      } else if (named.own) {
        current_ = catalogue_.merge(*named.own, STATE);
        note("milestone: STATE.md's own, which no other file names");
      }
    }
    state_named_ = current_.has_value();
    // Milestones in version order; the roadmap's sections follow their milestones.
    const std::vector<std::size_t> moved = catalogue_.sort_by_version();
    for (std::size_t& i : mention_index_) i = moved[i];
    if (current_) current_ = moved[*current_];
    if (current_) {
      if (const std::optional<std::size_t> later = later_begun_milestone(catalogue_.items(), *current_)) {
        current_ = later;
        note("milestone: STATE.md's is shipped and a later one begun or shipped: the latest such");
      }
      return;
    }
    const std::optional<MilestoneByStatus> by_status = milestone_by_status(catalogue_.items());
    if (!by_status) return;
    current_ = by_status->at;
    switch (by_status->how) {
      case MilestoneByStatus::How::in_progress: note("milestone: the one the files mark in progress"); break;
      case MilestoneByStatus::How::first_open:
        chosen_first_open_ = true;
        note("milestone: the first not shipped");
        break;
      case MilestoneByStatus::How::last_shipped:
        all_shipped_ = true;
        note("milestone: the last of milestones all shipped");
        break;
    }
  }

  // ---- The phases the roadmap lists, each under its milestone ----

  std::optional<std::size_t> best_candidate(const std::vector<std::size_t>& candidates, std::string_view name) const {
    if (candidates.empty()) return std::nullopt;
    std::optional<std::size_t> best;
    std::size_t best_score = 0;
    for (const std::size_t c : candidates) {
      const std::size_t score = shared_words(phases_[c].name, name);
      if (!best || score > best_score) {
        best = c;
        best_score = score;
      }
    }
    if (best_score > 0) return best;
    for (const std::size_t c : candidates) {
      if (current_ && phases_[c].milestone == current_) return c;
    }
    return candidates.back();
  }

  std::vector<std::size_t> with_key(const std::string& key) const {
    const auto it = by_key_.find(key);
    return it == by_key_.end() ? std::vector<std::size_t>{} : it->second;
  }

  // Every phase goes in through here, so that the index by key stays whole.
  std::size_t push_phase(Phase p) {
    by_key_[p.key].push_back(phases_.size());
    phases_.push_back(std::move(p));
    return phases_.size() - 1;
  }

  void add_phase(const outline::PhaseMention& m, std::optional<std::size_t> milestone, bool sectioned) {
    Phase p;
    p.number = m.number;
    p.key = parser::roadmap::phase_key(m.number);
    p.milestone = milestone;
    p.sectioned = sectioned;
    p.order = m.line;
    merge_mention(p, m);
    push_phase(std::move(p));
  }

  // Marks that another listing gives a phase (a table row, STATE.md's table): the phase with
  // its key in the row's milestone, or the one whose name it shares.
  void annotate(const outline::PhaseMention& m) {
    std::vector<std::size_t> candidates = with_key(parser::roadmap::phase_key(m.number));
    if (m.version) {
      std::vector<std::size_t> in_version;
      const std::string key = outline::version_key(*m.version);
      for (const std::size_t c : candidates) {
        const auto& ms = phases_[c].milestone;
        if (ms && catalogue_.items()[*ms].version && outline::version_key(*catalogue_.items()[*ms].version) == key) {
          in_version.push_back(c);
        }
      }
      if (!in_version.empty()) candidates = std::move(in_version);
    }
    if (auto c = best_candidate(candidates, m.name)) merge_mention(phases_[*c], m);
  }

  void build_phases() {
    // Milestones keep their places and ranges from here on; later ones come without ranges.
    spans_ = SpanIndex(catalogue_.items());
    roadmap_milestone_count_ = static_cast<std::size_t>(std::count_if(
        catalogue_.items().begin(), catalogue_.items().end(), [](const Milestone& m) { return m.in_roadmap; }));
    if (!files_.roadmap) return;
    const std::vector<outline::PhaseMention>& mentions = files_.roadmap->phases;
    const bool only_tables = std::all_of(mentions.begin(), mentions.end(), [](const outline::PhaseMention& m) {
      return m.kind == outline::PhaseMention::Kind::table_row;
    });
    const std::vector<bool> taken = section_table_rows(mentions);
    gather_sectioned(mentions, taken);
    gather_unsectioned(mentions, taken, only_tables);
    for (std::size_t i = 0; i < mentions.size(); ++i) {
      if (mentions[i].kind == outline::PhaseMention::Kind::table_row && !only_tables && !taken[i]) annotate(mentions[i]);
    }
    if (files_.state) {
      for (const outline::PhaseMention& m : files_.state->outline.phases) {
        if (m.kind == outline::PhaseMention::Kind::table_row || m.kind == outline::PhaseMention::Kind::checkbox) {
          annotate(outline::PhaseMention{m.kind, m.number, m.name, std::nullopt, std::nullopt, m.done, m.blocked,
                                         false, std::nullopt, m.line});
        }
      }
    }
    place_unsectioned();
  }

  // Which table rows inside a section are that section's phases.
  std::vector<bool> section_table_rows(const std::vector<outline::PhaseMention>& mentions) const {
    // A section that lists no phase of its own may give them as a table; a progress table of
    // all milestones inside the last section gives only the rows no other milestone's range holds.
    std::vector<bool> listed(files_.roadmap->milestones.size(), false);
    for (const outline::PhaseMention& m : mentions) {
      if (m.milestone && m.kind != outline::PhaseMention::Kind::table_row) listed[*m.milestone] = true;
    }
    std::vector<bool> taken(mentions.size(), false);
    for (std::size_t i = 0; i < mentions.size(); ++i) {
      const outline::PhaseMention& m = mentions[i];
      if (!m.milestone || m.kind != outline::PhaseMention::Kind::table_row || listed[*m.milestone]) continue;
      const std::size_t milestone = mention_index_[*m.milestone];
      const std::optional<std::string>& version = catalogue_.items()[milestone].version;
      if (m.version && (!version || outline::version_key(*m.version) != outline::version_key(*version))) continue;
      if (other_range_holds(m.number, milestone) && !own_range_holds(m.number, milestone)) continue;
      taken[i] = true;
    }
    return taken;
  }

  void gather_sectioned(const std::vector<outline::PhaseMention>& mentions, const std::vector<bool>& taken) {
    // Listed inside a milestone's section: that milestone's phase.
    for (std::size_t i = 0; i < mentions.size(); ++i) {
      const outline::PhaseMention& m = mentions[i];
      if (!m.milestone || (m.kind == outline::PhaseMention::Kind::table_row && !taken[i])) continue;
      const std::size_t milestone = mention_index_[*m.milestone];
      const std::string key = parser::roadmap::phase_key(m.number);
      bool merged = false;
      for (const std::size_t c : with_key(key)) {
        if (phases_[c].milestone == milestone) {
          merge_mention(phases_[c], m);
          merged = true;
          break;
        }
      }
      if (!merged) add_phase(m, milestone, true);
    }
  }

  void gather_unsectioned(const std::vector<outline::PhaseMention>& mentions, const std::vector<bool>& taken,
                          bool only_tables) {
    // Listed outside any section ("## Phase Details"): the same phase when one has its key.
    for (std::size_t i = 0; i < mentions.size(); ++i) {
      const outline::PhaseMention& m = mentions[i];
      if (taken[i]) continue;
      if (m.milestone && !(m.kind == outline::PhaseMention::Kind::table_row && only_tables)) continue;
      if (m.kind == outline::PhaseMention::Kind::table_row && !only_tables) continue;
      const std::vector<std::size_t> candidates = with_key(parser::roadmap::phase_key(m.number));
      std::optional<std::size_t> c = best_candidate(candidates, m.name);
      // Numbering restarts in each milestone: a "Phase 1" of another name, whose number another
      // milestone's range holds, is that milestone's phase 1.
      if (c && !m.name.empty() && !phases_[*c].name.empty() && shared_words(phases_[*c].name, m.name) == 0 &&
          other_range_holds(m.number, phases_[*c].milestone)) {
        c.reset();
      }
      if (c) {
        merge_mention(phases_[*c], m);
        phases_[*c].order = std::min(phases_[*c].order, m.line);
      } else {
        add_phase(m, std::nullopt, false);
      }
    }
  }

  void place_unsectioned() {
    for (Phase& p : phases_) {
      // A phase numbered as the backlog is one still where a milestone's range holds its number.
      if (p.milestone || p.backlog) continue;
      if (!is_backlog_key(p.key) || !spans_.holding(p.number).empty()) place(p);
    }
  }

  bool other_range_holds(std::string_view number, std::optional<std::size_t> milestone) const {
    const std::vector<std::size_t> holding = spans_.holding(number);
    return std::any_of(holding.begin(), holding.end(), [&](std::size_t i) { return !milestone || i != *milestone; });
  }

  bool own_range_holds(std::string_view number, std::size_t milestone) const {
    for (const outline::PhaseSpan& span : catalogue_.items()[milestone].spans) {
      if (outline::span_contains(span, number)) return true;
    }
    return false;
  }

  bool holds_key(std::size_t milestone, const std::string& key) const {
    const auto it = by_key_.find(key);
    if (it == by_key_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](std::size_t i) { return phases_[i].milestone == milestone; });
  }

  void place(Phase& p) const {
    p.milestone = milestone_for(p.number, p.table_version, p.key);
    p.placed_by_default = p.milestone && p.milestone == current_ && !holds_by_file(*p.milestone, p);
  }

  bool holds_by_file(std::size_t milestone, const Phase& p) const {
    return own_range_holds(p.number, milestone) || (p.table_version && catalogue_.find(p.table_version, {}) == milestone);
  }

  std::optional<std::size_t> milestone_for(std::string_view number, const std::optional<std::string>& table_version,
                                           const std::string& key) const {
    PlacementFacts f;
    f.holding = spans_.holding(number);
    for (const std::size_t i : f.holding) {
      if (key.empty() || !holds_key(i, key)) f.free.push_back(i);
    }
    if (f.holding.empty() && table_version) f.named_by_table = catalogue_.find(table_version, {});
    f.current = current_;
    f.state_named = state_named_;
    // Reading every shipped range costs a pass over the milestones: only where it can decide.
    const std::vector<Milestone>& items = catalogue_.items();
    if (f.holding.empty() && !f.named_by_table && current_ && items[*current_].spans.empty() && !items[*current_].sectioned) {
      f.older_than_shipped = older_than_shipped(items, number);
    }
    f.roadmap_milestones = roadmap_milestone_count_;
    return standing::milestone_for(catalogue_.items(), f);
  }

  void drop_leftovers_before_shipped() {
    for (const std::size_t i : leftovers_before_shipped(catalogue_.items(), phases_)) phases_[i].milestone.reset();
  }

  // A milestone without a status word whose phases the files show all done is finished, not
  // the open one: the first milestone not shipped is the first with work left. Phases placed
  // in it only for want of anything else go along to the one chosen.
  void pass_finished_milestones() {
    const std::vector<std::vector<std::size_t>> held = phases_by_milestone();
    std::vector<bool> finished(held.size(), false);
    for (std::size_t m = 0; m < held.size(); ++m) {
      bool any = false, all = true;
      for (const std::size_t i : held[m]) {
        const Phase& p = phases_[i];
        if (p.placed_by_default) continue;
        if (!done(p)) {
          all = false;
          break;
        }
        any = true;
      }
      finished[m] = any && all;
    }
    const std::size_t at = first_with_work_left(catalogue_.items(), *current_, finished);
    if (at == *current_) return;
    note("milestone: passed milestones whose phases are all done to the first with work left");
    for (Phase& p : phases_) {
      if (p.placed_by_default && p.milestone == current_) p.milestone = at;
    }
    current_ = at;
  }

  // ---- Plans, each to its phase ----

  std::optional<std::string> folder_of(const parser::PlanDocument& plan) const {
    if (!plan.plan_path) return std::nullopt;
    return plan_phase_folder(*plan.plan_path, files_.phases_root);
  }

  std::optional<std::size_t> milestone_of_version(const std::string& version) {
    if (auto at = catalogue_.find(version, {})) return at;
    outline::MilestoneMention m;
    m.version = version;
    m.status = Status::shipped;
    return catalogue_.merge(m, HISTORY);
  }

  void attach_plans() {
    std::map<std::string, std::size_t> folder_phases;  // phases known only from their folder
    plan_phase_.assign(plans_.size(), std::nullopt);
    for (std::size_t i = 0; i < plans_.size(); ++i) {
      const parser::PlanDocument& plan = plans_[i];
      const std::optional<std::string> folder = folder_of(plan);
      const std::string value = plan.phase.value_or(folder.value_or(""));
      std::optional<std::string> key = slug_phase_key(value);
      if (!key && folder) key = slug_phase_key(*folder);
      if (!key) continue;
      std::optional<std::size_t> archived;
      if (folder) {
        if (auto it = files_.archived_folders.find(*folder); it != files_.archived_folders.end()) {
          archived = milestone_of_version(it->second);
        }
      }
      std::vector<std::size_t> candidates = with_key(*key);
      if (archived) {
        std::erase_if(candidates, [&](std::size_t c) { return phases_[c].milestone != archived; });
      }
      const std::string slug = folder.value_or(value);
      std::optional<std::size_t> phase = best_candidate(candidates, name_from_slug(slug));
      if (!phase) {
        // Each folder is a phase of its own: a milestone that numbers its phases anew beside an
        // earlier one has two "01-…" folders.
        const std::string folder_key = folder.value_or(*key);
        if (auto it = folder_phases.find(folder_key); it != folder_phases.end()) {
          phase = it->second;
        } else {
          Phase p;
          const std::string_view s = slug;
          p.number = std::string(s.substr(0, s.find('-')));
          p.key = *key;
          p.name = name_from_slug(slug);
          p.backlog = is_backlog_key(*key);
          p.order = FOLDER_ORDER;
          if (archived) p.milestone = archived;
          else if (!p.backlog) place(p);
          phase = push_phase(std::move(p));
          folder_phases.emplace(folder_key, *phase);
        }
      }
      phases_[*phase].plans.push_back(i);
      plan_phase_[i] = parser::PhaseIdentity{phases_[*phase].number, phases_[*phase].name};
    }
  }

  // ---- What it all comes to ----

  bool shipped_milestone(const Phase& p) const {
    return p.milestone && catalogue_.items()[*p.milestone].status == Status::shipped;
  }

  bool done(const Phase& p) const { return phase_done(p, shipped_milestone(p), plans_); }

  void sort_phases(std::vector<std::size_t>& list) const {
    std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
      const Phase& x = phases_[a];
      const Phase& y = phases_[b];
      if (x.order != y.order) return x.order < y.order;
      return x.order == FOLDER_ORDER && outline::compare_phase_numbers(x.number, y.number) < 0;
    });
  }

  // Each milestone's phases, as phases_of() gives them, all in one pass over the phases.
  std::vector<std::vector<std::size_t>> phases_by_milestone() const {
    std::vector<std::vector<std::size_t>> out(catalogue_.items().size());
    for (std::size_t i = 0; i < phases_.size(); ++i) {
      if (phases_[i].milestone && !phases_[i].backlog) out[*phases_[i].milestone].push_back(i);
    }
    for (std::vector<std::size_t>& list : out) sort_phases(list);
    return out;
  }

  std::vector<std::size_t> phases_of(std::optional<std::size_t> milestone) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < phases_.size(); ++i) {
      const Phase& p = phases_[i];
      if (p.milestone == milestone && !p.backlog) out.push_back(i);
    }
    sort_phases(out);
    return out;
  }

  std::uint64_t progress_of(const std::vector<std::size_t>& phases) const {
    std::vector<double> fractions;
    fractions.reserve(phases.size());
    for (const std::size_t i : phases) fractions.push_back(phase_fraction(phases_[i], shipped_milestone(phases_[i]), plans_));
    return average_progress(fractions);
  }

  bool state_says_complete() const {
    if (!files_.state) return false;
    const std::optional<std::string> version =
        current_ ? catalogue_.items()[*current_].version : std::optional<std::string>();
    const std::optional<std::string> number =
        current_ ? milestone_number(catalogue_.items()[*current_].name) : std::optional<std::string>();
    return state_closes_milestone(*files_.state, version, number);
  }

  NextPhases state_named_next_phases() const {
    return files_.state ? next_phases_named(*files_.state) : NextPhases{};
  }

  bool listed_anywhere(const StatedPhase& stated) const {
    return std::any_of(phases_.begin(), phases_.end(), [&](const Phase& p) { return names_phase(stated, p.key); });
  }

  // The name the files list the phase STATE.md names under, an open milestone's first.
  std::optional<std::string> listed_name(const StatedPhase& stated) const {
    std::optional<std::string> name;
    for (const Phase& p : phases_) {
      if (!names_phase(stated, p.key) || p.name.empty()) continue;
      const bool shipped = p.milestone && catalogue_.items()[*p.milestone].status == Status::shipped;
      if (!shipped) return p.name;
      if (!name) name = p.name;
    }
    return name;
  }

  // A phase STATE.md still names after its milestone shipped is that milestone's, not work in hand.
  bool listed_in_closed_milestone(const StatedPhase& stated) const {
    return std::any_of(phases_.begin(), phases_.end(), [&](const Phase& p) {
      return names_phase(stated, p.key) && p.milestone && catalogue_.items()[*p.milestone].status == Status::shipped;
    });
  }

  std::optional<std::size_t> choose_current_phase(const std::vector<std::size_t>& list,
                                                  const std::optional<StatedPhase>& stated) const {
    std::vector<PhaseView> views;
    views.reserve(list.size());
    for (const std::size_t i : list) {
      const Phase& p = phases_[i];
      views.push_back({p.number, p.key, done(p), p.blocked, !p.plans.empty() || p.done_mark});
    }
    const PhaseChoice choice = choose_phase(views, stated, stated && listed_anywhere(*stated), state_named_next_phases());
    if (!choice.at) return std::nullopt;
    note(choice.ground);
    return list[*choice.at];
  }

  // The current milestone's progress in basis points: whole when complete, else its phases'
  // else what stands in for phases; an unfinished one never rounds up to 100 %.
  std::uint64_t progress_figure(bool complete, bool closed, const std::vector<std::size_t>& current_list) const {
    std::uint64_t bp = 0;
    // The plans' own figures speak for the current milestone only where no plan belongs to a
    // phase: plans of other milestones' phases say nothing of one that has none yet.
    const bool plans_have_phases =
        std::any_of(plan_phase_.begin(), plan_phase_.end(), [](const auto& p) { return p.has_value(); });
    if (complete) {
      bp = WHOLE;
      note(closed ? "progress: a closed milestone is 100 %" : "progress: every phase done");
    } else if (!current_list.empty()) {
      bp = progress_of(current_list);
      note("progress: the current milestone's phases, a partly done one by its share of plans");
    } else if (files_.state) {
      note("progress: the milestone has no phases; STATE.md's counts, the plans' figures or its percent");
      bp = progress_without_phases(&*files_.state, files_.derived_percent, plans_have_phases);
    } else {
      bp = progress_without_phases(nullptr, files_.derived_percent, plans_have_phases);
    }
    if (!complete) bp = std::min(bp, MOST_UNFINISHED);
    return bp;
  }

  std::vector<parser::MilestoneStanding> milestone_list(const std::vector<std::vector<std::size_t>>& held,
                                                        const std::vector<std::size_t>& current_list,
                                                        std::optional<std::size_t> phase, bool closed,
                                                        std::uint64_t progress) const {
    std::vector<ShownPhase> shown(phases_.size());
    for (std::size_t i = 0; i < phases_.size(); ++i) {
      const Phase& p = phases_[i];
      shown[i] = ShownPhase{shown_phase(p, done(p), plans_), done(p), phase_fraction(p, shipped_milestone(p), plans_)};
    }
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < phases_.size(); ++i) {
      const Phase& p = phases_[i];
      if (!p.milestone || p.backlog) {
        if (std::find(current_list.begin(), current_list.end(), i) == current_list.end()) rest.push_back(i);
      }
    }
    sort_phases(rest);
    return list_milestones(ListFacts{catalogue_.items(), held, shown, current_, current_list, rest, phase, closed, progress});
  }

  Standing settle() const {
    Standing out;
    out.plan_phases = plan_phase_;
    const std::vector<Milestone>& items = catalogue_.items();
    const std::vector<std::vector<std::size_t>> held = phases_by_milestone();
    const std::vector<std::size_t> current_list = current_ ? held[*current_] : phases_of(std::nullopt);
    const bool files_complete =
        !current_list.empty() &&
        std::all_of(current_list.begin(), current_list.end(), [&](std::size_t i) { return done(phases_[i]); });
    const std::optional<bool> counts = files_.state ? counts_say_complete(files_.state->counts) : std::nullopt;
    const bool shipped = current_ && items[*current_].status == Status::shipped;
    // "Between milestones" beside a milestone the roadmap plans and nothing of it done names
    // the next milestone, not a finished one.
    const bool not_begun = current_ && items[*current_].status == Status::planned &&
                           std::none_of(current_list.begin(), current_list.end(), [&](std::size_t i) { return done(phases_[i]); });
    // Only the folder's words or archive close a milestone; every phase being done makes it
    // 100 % but leaves the last phase in hand until the milestone is closed.
    const bool closed = milestone_closed(shipped, state_says_complete(), not_begun, counts);
    out.complete = closed || files_complete || counts.value_or(false);

    note(shipped ? "closed: the files mark the milestone shipped"
         : closed ? "closed: STATE.md's words close the milestone"
                  : "open: neither the folder's words nor its archive close the milestone");
    std::optional<std::size_t> phase;
    if (!closed) {
      const std::optional<StatedPhase> stated = files_.state ? state_phase(*files_.state) : std::nullopt;
      phase = choose_current_phase(current_list, stated);
      if (phase) {
        out.current_phase = parser::PhaseIdentity{phases_[*phase].number, phases_[*phase].name};
      } else if (stated && !listed_in_closed_milestone(*stated)) {
        // A phase STATE.md names outside the milestone's own list stands as STATE.md numbers it,
        // under the roadmap's name for that number where it has one.
        out.current_phase = parser::PhaseIdentity{stated->number, listed_name(*stated).value_or(stated->name)};
        note("phase: as STATE.md numbers it, outside the milestone's own list");
      }
    }

    out.progress_basis_points = progress_figure(out.complete, closed, current_list);
    out.progress_pct = whole_percent(out.progress_basis_points);

    if (current_) out.current_milestone = parser::MilestoneIdentity{*current_ + 1, display_name(items[*current_])};

    out.milestones = milestone_list(held, current_list, phase, closed, out.progress_basis_points);

    note(files_.state && files_.state->next_command ? "next command: STATE.md's own"
                                                    : "next command: built from the current phase, else the default");
    out.next_command = next_command(files_.state ? files_.state->next_command : std::nullopt, out.current_phase);
    out.grounds = grounds_;
    return out;
  }

  // Which convention decided each figure, in the order they were decided: for a developer's
  // tool, never shown or stored.
  void note(std::string why) const { grounds_.push_back(std::move(why)); }

  const StandingFiles& files_;
  const std::vector<parser::PlanDocument>& plans_;
  mutable std::vector<std::string> grounds_;
  Catalogue catalogue_;
  std::vector<std::size_t> mention_index_;  // roadmap milestone mention -> catalogue entry
  std::optional<std::size_t> current_;
  bool state_named_ = false;  // STATE.md names the current milestone
  bool all_shipped_ = false;  // chosen as the last of milestones that are all shipped
  bool chosen_first_open_ = false;  // chosen as the first milestone not shipped
  std::vector<Phase> phases_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key_;  // phase key -> phases, in order
  SpanIndex spans_;
  std::size_t roadmap_milestone_count_ = 0;
  std::vector<std::optional<parser::PhaseIdentity>> plan_phase_;
};

}  // namespace

Standing assess_standing(const StandingFiles& files, const std::vector<parser::PlanDocument>& plans) {
  return Assessment(files, plans).run();
}

}  // namespace kelpa::scan
