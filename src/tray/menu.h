// The tray's words: menu actions and the ids that name them, the routes they open, the tooltip
// and the menu labels. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/model.h"

namespace kelpa::tray::menu {

// Menu-item ids. "overview" and "project_detail:{id}" mark information lines that never act.
inline constexpr std::string_view ID_SHOW_DASHBOARD = "show_dashboard";
inline constexpr std::string_view ID_PREFERENCES = "preferences";
inline constexpr std::string_view ID_QUIT = "quit";
inline constexpr std::string_view ID_OVERVIEW = "overview";
inline constexpr std::string_view PREFIX_PROJECT = "project:";
inline constexpr std::string_view PREFIX_COPY_NEXT = "copy_next:";
inline constexpr std::string_view PREFIX_PROJECT_DETAIL = "project_detail:";

}  // namespace kelpa::tray::menu

namespace kelpa::tray {

struct TrayMenuAction {
  enum class Kind { ShowDashboard, Preferences, Quit, OpenProject, CopyNextCommand };
  Kind kind;
  std::string project_id;  // set for OpenProject and CopyNextCommand only

  static TrayMenuAction show_dashboard() { return {Kind::ShowDashboard, {}}; }
  static TrayMenuAction preferences() { return {Kind::Preferences, {}}; }
  static TrayMenuAction quit() { return {Kind::Quit, {}}; }
  static TrayMenuAction open_project(std::string id) { return {Kind::OpenProject, std::move(id)}; }
  static TrayMenuAction copy_next_command(std::string id) {
    return {Kind::CopyNextCommand, std::move(id)};
  }

  // "/", "/settings" or "/project/{id}" (id unescaped); none for Quit and CopyNextCommand.
  std::optional<std::string> navigation_route() const;

  bool operator==(const TrayMenuAction&) const = default;
};

// One entry of the tray menu, independent of any toolkit; the platform layer turns it into
// its native form.
struct MenuEntry {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  std::vector<MenuEntry> children;  // Submenu only

  static MenuEntry item(std::string id, std::string text, bool enabled) {
    return {Kind::Item, std::move(id), std::move(text), enabled, {}};
  }
  static MenuEntry separator() { return {Kind::Separator, {}, {}, true, {}}; }

  bool operator==(const MenuEntry&) const = default;
};

using NativeMenu = std::vector<MenuEntry>;

}  // namespace kelpa::tray

namespace kelpa::tray::menu {

// Exact, case-sensitive, untrimmed. A project id must be non-empty and hold no ':'.
std::optional<TrayMenuAction> parse_menu_action(std::string_view id);

// The percentage clamped to 0..100, rounded half away from zero, NaN as 0: "50" for 49.5.
std::string percent_text(double pct);

// The number of full cells (0..10) of a detail line.
std::uint32_t filled_cells(double pct);

// "{count} active projects" and "{name} {pct}%" for the first three bars, joined by " · ".
std::string format_tooltip(const std::vector<model::TrayProjectBar>& bars);

// "{name} · {pct}%"
std::string project_menu_label(const model::TrayProjectBar& bar);

// "{cells} {pct}% · recent activity" or "… · no activity".
std::string project_detail_label(const model::TrayProjectBar& bar);

// "{count} active projects · avg {avg}%"
std::string portfolio_summary_label(std::uint64_t count, double average);

inline constexpr std::string_view STARTUP_TOOLTIP = "0 active projects";
inline constexpr std::string_view STARTUP_SUMMARY = "0 active projects · avg 0%";

}  // namespace kelpa::tray::menu
