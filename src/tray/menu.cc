/*
 * Turns menu-item ids into actions, actions into routes, and project progress into the tray's
 * text. An id is compared whole with the fixed ones first and then tried against the two project
 * prefixes; what matches neither gives no action. The labels share their helpers: names pass
 * through shown_name and percentages through percent_text, so the same project reads alike in the
 * tooltip and the menu. Nothing here keeps state between calls.
 */
#include "tray/menu.h"

#include <cmath>
#include <limits>

namespace kelpa::tray {

std::optional<std::string> TrayMenuAction::navigation_route() const {
  switch (kind) {
    case Kind::ShowDashboard: return std::string("/");
    case Kind::Preferences: return std::string("/settings");
    case Kind::OpenProject: return "/project/" + project_id;
    case Kind::Quit:
    case Kind::CopyNextCommand: return std::nullopt;
  }
  // Reached only if kind holds a value outside the enumerators, since each of them returns above.
  return std::nullopt;
}

}  // namespace kelpa::tray

namespace kelpa::tray::menu {
namespace {

constexpr std::string_view SEPARATOR = " · ";

// A project id after a known prefix: non-empty and free of ':'.
std::optional<std::string> project_suffix(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view rest = id.substr(prefix.size());
  // "project:a:b" is refused here, and so is a bare "project:".
  if (rest.empty() || rest.find(':') != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

// A project name without the controls that turn the direction of what follows (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069): a folder name holding U+202E would read reversed
// and turn the percentage after it around too.
std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(name[i + k]); };
    // The length test comes first, so byte(1) never reads past the end of a cut-off sequence. The
    // bytes D8 9C are U+061C in UTF-8; this ++i and the loop's own skip both.
    if (i + 1 < name.size() && byte(0) == 0xD8 && byte(1) == 0x9C) {
      ++i;
      continue;
    }
    // All the other controls are three bytes starting with E2: U+202E is E2 80 AE, which falls in
    // the AA to AE range. Other characters with that lead byte, such as U+2026 (E2 80 A6), are
    // copied unchanged.
    if (i + 2 < name.size() && byte(0) == 0xE2) {
      const unsigned char b1 = byte(1);
      const unsigned char b2 = byte(2);
      const bool marks = b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE));
      const bool isolates = b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9;
      if (marks || isolates) {
        i += 2;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

double clamp_pct(double pct) {
  // NaN is passed on for the callers to turn into 0; infinities are clamped to 0 or 100 below.
  if (std::isnan(pct)) return pct;
  return std::min(std::max(pct, 0.0), 100.0);
}

}  // namespace

std::optional<TrayMenuAction> parse_menu_action(std::string_view id) {
  if (id == ID_SHOW_DASHBOARD) return TrayMenuAction::show_dashboard();
  if (id == ID_PREFERENCES) return TrayMenuAction::preferences();
  if (id == ID_QUIT) return TrayMenuAction::quit();
  // "project_detail:x" does not match here, because PREFIX_PROJECT has its colon right after
  // "project"; the information lines therefore yield no action.
  if (auto p = project_suffix(id, PREFIX_PROJECT)) return TrayMenuAction::open_project(*p);
  if (auto p = project_suffix(id, PREFIX_COPY_NEXT)) return TrayMenuAction::copy_next_command(*p);
  return std::nullopt;
}

std::string percent_text(double pct) {
  double r = std::round(clamp_pct(pct));  // std::round rounds half away from zero
  // Converting NaN to an integer is undefined, so it is tested before the cast.
  long long whole = std::isnan(r) ? 0 : static_cast<long long>(r);
  return std::to_string(whole);
}

std::uint32_t filled_cells(double pct) {
  // Rounds to the nearest cell, so the ends can look empty or full early: 4 gives 0.4 and no cell,
  // 96 gives 9.6 and all ten.
  double cells = std::round(clamp_pct(pct) / 100.0 * 10.0);
  if (std::isnan(cells) || cells < 0) return 0;
  return static_cast<std::uint32_t>(cells);
}

std::string format_tooltip(const std::vector<model::TrayProjectBar>& bars) {
  // Counts all bars, though at most three are named: five bars give "5 active projects" and three
  // names.
  std::string out = std::to_string(bars.size()) + " active projects";
  for (std::size_t i = 0; i < bars.size() && i < 3; ++i) {
    out += SEPARATOR;
    out += shown_name(bars[i].name) + " " + percent_text(bars[i].progress_pct) + "%";
  }
  return out;
}

std::string project_menu_label(const model::TrayProjectBar& bar) {
  return shown_name(bar.name) + std::string(SEPARATOR) + percent_text(bar.progress_pct) + "%";
}

std::string project_detail_label(const model::TrayProjectBar& bar) {
  std::uint32_t full = filled_cells(bar.progress_pct);
  std::string out;
  // Always draws ten cells, full ones first: 37 gives four full and six light, followed by "37%".
  for (std::uint32_t i = 0; i < 10; ++i) out += i < full ? "\u2588" : "\u2591";
  out += " " + percent_text(bar.progress_pct) + "%";
  out += SEPARATOR;
  // Tests only whether a time is present, not how long ago it was.
  out += bar.last_activity_at ? "recent activity" : "no activity";
  return out;
}

// A NaN average reads "avg 0%", and 66.6 reads "avg 67%".
std::string portfolio_summary_label(std::uint64_t count, double average) {
  return std::to_string(count) + " active projects" + std::string(SEPARATOR) + "avg " +
         percent_text(average) + "%";
}

}  // namespace kelpa::tray::menu
