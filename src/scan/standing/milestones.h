// The milestones a planning folder's files name, merged into one catalogue: each with its version,
// name, status and phase ranges, found by version or by any form of its name, and an index of
// their phase ranges. Pure: no file access.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/outline.h"

namespace kelpa::scan::standing {

using Status = parser::outline::Status;

// Where a mention of a milestone comes from, most telling first: a name or status written in
// the roadmap's milestone list beats one in a heading, which beats MILESTONES.md and STATE.md.
enum Rank : int { LISTED = 0, SECTION = 1, LABEL = 2, HISTORY = 3, STATE = 4, NONE = 99 };

struct Milestone {
  std::optional<std::string> version;
  std::string name;
  int name_rank = NONE;
  Status status = Status::unknown;
  int status_rank = NONE;
  std::vector<parser::outline::PhaseSpan> spans;
  bool sectioned = false;   // the roadmap gives it a section of its own
  bool in_roadmap = false;  // the roadmap names it
};

int rank_of(parser::outline::MilestoneMention::Kind kind);

std::string display_name(const Milestone& m);

// The forms under which a milestone's name is recognised: the whole name, and the name after
// a "Milestone 2:" label ("Polish" of "Milestone 2: Polish"), each normalized.
std::vector<std::string> name_forms(std::string_view name);

// The number of a milestone named "Milestone 2: Polish" or "Milestone 2"; nothing otherwise.
std::optional<std::string> milestone_number(std::string_view name);

int compare_versions(std::string_view a, std::string_view b);

// The milestones every file names, merged, with an index by version key and by each form of
// their names, so that finding one costs the same however many a roadmap lists. An item's keys
// change only through merge(), which keeps the index in step.
class Catalogue {
 public:
  const std::vector<Milestone>& items() const { return items_; }

  std::optional<std::size_t> find(const std::optional<std::string>& version, std::string_view name) const {
    if (version) return first_of(by_version_, parser::outline::version_key(*version));
    const std::vector<std::string> forms = name_forms(name);
    if (forms.empty()) return std::nullopt;
    std::optional<std::size_t> best;
    const auto take = [&](std::optional<std::size_t> at) {
      if (at && (!best || *at < *best)) best = at;
    };
    for (const std::string& form : forms) take(first_of(by_form_, form));
    // "Milestone 2" alone names "Milestone 2: Polish".
    if (const std::optional<std::string> number = milestone_number(name); number && forms.size() == 1) {
      take(first_of(by_number_, *number));
    }
    return best;
  }

  std::size_t merge(const parser::outline::MilestoneMention& m, int rank) {
    std::optional<std::size_t> at = find(m.version, m.name);
    if (!at && m.version && !m.name.empty()) {
      // "Milestone 1: PR Fixes" written once with a version and once without.
      if (auto named = find(std::nullopt, m.name); named && !items_[*named].version) at = named;
    }
    if (!at) {
      items_.emplace_back();
      keys_.emplace_back();
      at = items_.size() - 1;
    }
    Milestone& it = items_[*at];
    unindex(*at);
    if (!it.version) it.version = m.version;
    if (!m.name.empty() && (it.name.empty() || rank < it.name_rank)) {
      it.name = m.name;
      it.name_rank = rank;
    }
    index(*at);
    if (m.status != Status::unknown && (it.status == Status::unknown || rank < it.status_rank)) {
      it.status = m.status;
      it.status_rank = rank;
    }
    if (it.spans.empty()) it.spans = m.spans;
    if (rank <= LABEL) it.in_roadmap = true;
    if (rank == SECTION) it.sectioned = true;
    return *at;
  }

  // Orders milestones by version when every one has a version; returns where each went.
  std::vector<std::size_t> sort_by_version() {
    std::vector<std::size_t> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool all_versions =
        std::all_of(items_.begin(), items_.end(), [](const Milestone& m) { return m.version.has_value(); });
    if (all_versions) {
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare_versions(*items_[a].version, *items_[b].version) < 0;
      });
    }
    std::vector<Milestone> sorted;
    std::vector<std::size_t> moved(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      moved[order[i]] = i;
      sorted.push_back(std::move(items_[order[i]]));
    }
    items_ = std::move(sorted);
    by_version_.clear();
    by_form_.clear();
    by_number_.clear();
    keys_.assign(items_.size(), {});
    for (std::size_t i = 0; i < items_.size(); ++i) index(i);
    return moved;
  }

 private:
  using Index = std::unordered_map<std::string, std::set<std::size_t>>;

  // What an item is found by: its version key, the forms of its name and of the name shown,
  // and its "Milestone N" number.
  struct Keys {
    std::optional<std::string> version;
    std::vector<std::string> forms;
    std::vector<std::string> numbers;
  };

  static std::optional<std::size_t> first_of(const Index& index, const std::string& key) {
    const auto it = index.find(key);
    if (it == index.end() || it->second.empty()) return std::nullopt;
    return *it->second.begin();
  }

  void index(std::size_t i) {
    const Milestone& m = items_[i];
    Keys& k = keys_[i];
    if (m.version) {
      k.version = parser::outline::version_key(*m.version);
      by_version_[*k.version].insert(i);
    }
    const std::string shown = display_name(m);
    for (const std::string_view name : {std::string_view(m.name), std::string_view(shown)}) {
      for (std::string& form : name_forms(name)) {
        if (std::find(k.forms.begin(), k.forms.end(), form) == k.forms.end()) k.forms.push_back(std::move(form));
      }
      if (auto number = milestone_number(name);
          number && std::find(k.numbers.begin(), k.numbers.end(), *number) == k.numbers.end()) {
        k.numbers.push_back(std::move(*number));
      }
    }
    for (const std::string& form : k.forms) by_form_[form].insert(i);
    for (const std::string& number : k.numbers) by_number_[number].insert(i);
  }

  void unindex(std::size_t i) {
    Keys& k = keys_[i];
    if (k.version) by_version_[*k.version].erase(i);
    for (const std::string& form : k.forms) by_form_[form].erase(i);
    for (const std::string& number : k.numbers) by_number_[number].erase(i);
    k = Keys{};
  }

  std::vector<Milestone> items_;
  std::vector<Keys> keys_;  // by item, what it is indexed under
  Index by_version_;
  Index by_form_;
  Index by_number_;
};

// The milestones whose phase ranges hold a number, found without reading every range: ranges in
// order of their first phase, each with the highest leading number of the ranges up to it.
class SpanIndex {
 public:
  SpanIndex() = default;
  explicit SpanIndex(const std::vector<Milestone>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (const parser::outline::PhaseSpan& span : items[i].spans) entries_.push_back({span, i, lead(span.first), lead(span.last)});
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return parser::outline::compare_phase_numbers(a.span.first, b.span.first) < 0;
    });
    std::uint64_t reach = 0;
    for (Entry& e : entries_) e.reach = reach = std::max(reach, e.last_lead);
  }

  // Each milestone once, in catalogue order.
  std::vector<std::size_t> holding(std::string_view number) const {
    std::vector<std::size_t> out;
    const std::uint64_t n = lead(number);
    auto it = std::upper_bound(entries_.begin(), entries_.end(), number, [](std::string_view x, const Entry& e) {
      return parser::outline::compare_phase_numbers(x, e.span.first) < 0;
    });
    // A range reaches a number only when its last phase's leading number is at least the number's.
    while (it != entries_.begin()) {
      --it;
      if (it->reach < n) break;
      if (parser::outline::span_contains(it->span, number)) out.push_back(it->milestone);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  struct Entry {
    parser::outline::PhaseSpan span;
    std::size_t milestone = 0;
    std::uint64_t first_lead = 0;
    std::uint64_t last_lead = 0;
    std::uint64_t reach = 0;
  };

  // The leading whole number of a phase number as the outline compares them ("12" of "12.1",
  // "2" of "2A", "3" of "PHASE-3"; 0 when it starts with no digit).
  static std::uint64_t lead(std::string_view number) {
    if (const std::size_t hyphen = number.find('-'); hyphen != std::string_view::npos) {
      const bool letters = std::all_of(number.begin(), number.begin() + static_cast<std::ptrdiff_t>(hyphen),
                                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
      if (letters) number.remove_prefix(hyphen + 1);
    }
    std::uint64_t v = 0;
    std::from_chars(number.data(), number.data() + number.size(), v);
    return v;
  }

  std::vector<Entry> entries_;
};

}  // namespace kelpa::scan::standing
