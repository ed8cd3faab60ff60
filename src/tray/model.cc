/*
 * Turns stored project snapshots into tray records and picks the bars to show. Selection copies
 * the projects outside both hidden lists into sortable entries, orders them by the requested key
 * and moves the first ones out as bars. Comparisons return a negative, zero or positive integer,
 * and every sort mode ends in lower-cased name, then id. The input list is left untouched, so
 * callers can still read fields a bar lacks, such as the next command.
 */
#include "tray/model.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <unordered_set>

#include "tray/unicode_lower.h"

namespace kelpa::tray::model {

TrayProject TrayProject::from_snapshot(store::project_repo::StoredProjectSnapshot s) {
  TrayProject p;
  p.last_activity_at = s.last_activity_at;
  p.id = std::move(s.id);
  p.name = std::move(s.name);
  p.next_command = std::move(s.next_command);
  p.milestone_progress_pct = s.milestone_progress_pct;
  return p;
}

std::int64_t total_order_key(double value) {
  // Example: -0.0 has only the sign bit set, which the flip turns into -1, one below the 0 of
  // +0.0.
  auto bits = std::bit_cast<std::int64_t>(value);
  // Negative values order backwards by their bit pattern; flipping all but the sign bit makes
  // the whole range order like signed integers.
  return bits < 0 ? bits ^ 0x7FFFFFFFFFFFFFFFLL : bits;
}

namespace {

struct SortEntry {
  TrayProjectBar bar;
  std::string lower_name;  // computed once per bar, not once per comparison
};

// Byte-wise comparison of UTF-8, which is code-point order; a proper prefix comes first.
int compare_bytes(const std::string& a, const std::string& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_name_then_id(const SortEntry& a, const SortEntry& b) {
  if (int c = compare_bytes(a.lower_name, b.lower_name)) return c;
  return compare_bytes(a.bar.id, b.bar.id);
}

// Negative when a comes first.
int compare(const SortEntry& a, const SortEntry& b, settings::TrayBarSort sort) {
  switch (sort) {
    case settings::TrayBarSort::Name:
      return compare_name_then_id(a, b);
    case settings::TrayBarSort::Progress: {
      // Integer keys give NaN a fixed place, where comparing the doubles directly would break the
      // strict ordering the sort relies on. Larger keys come first, so a positive NaN leads the
      // list.
      auto ka = total_order_key(a.bar.progress_pct), kb = total_order_key(b.bar.progress_pct);
      if (ka != kb) return ka > kb ? -1 : 1;
      return compare_name_then_id(a, b);
    }
    case settings::TrayBarSort::RecentActivity: {
      const auto& ta = a.bar.last_activity_at;
      const auto& tb = b.bar.last_activity_at;
      // Projects with no recorded activity go after those with one; two without it fall through to
      // the name.
      if (ta.has_value() != tb.has_value()) return ta.has_value() ? -1 : 1;
      if (ta && *ta != *tb) return *ta > *tb ? -1 : 1;
      return compare_name_then_id(a, b);
    }
  }
  return compare_name_then_id(a, b);
}

}  // namespace

std::vector<TrayProjectBar> visible_tray_projects(const std::vector<TrayProject>& projects,
                                                  const std::vector<std::string>& hidden_ids,
                                                  const std::vector<std::string>& tray_hidden_ids,
                                                  settings::TrayBarSort sort, std::uint8_t maximum) {
  std::unordered_set<std::string> hidden(hidden_ids.begin(), hidden_ids.end());
  std::unordered_set<std::string> tray_hidden(tray_hidden_ids.begin(), tray_hidden_ids.end());

  std::vector<SortEntry> entries;
  for (const auto& p : projects) {
    if (hidden.count(p.id) || tray_hidden.count(p.id)) continue;
    entries.push_back({TrayProjectBar{p.last_activity_at, p.id, p.name, p.milestone_progress_pct},
                       to_lower_full(p.name)});
  }
  std::stable_sort(entries.begin(), entries.end(), [sort](const SortEntry& a, const SortEntry& b) {
    return compare(a, b, sort) < 0;
  });

  // A maximum of 0 counts as 1, so 0 with five entries keeps one bar; 8 with three entries keeps
  // three.
  std::size_t keep = std::min<std::size_t>(std::max<std::uint8_t>(maximum, 1), entries.size());
  std::vector<TrayProjectBar> bars;
  bars.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) bars.push_back(std::move(entries[i].bar));
  return bars;
}

}  // namespace kelpa::tray::model
