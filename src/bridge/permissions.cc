#include "bridge/permissions.h"

#include <algorithm>
#include <array>

#include "app/app_config.h"

namespace kelpa::bridge {

namespace {

constexpr std::array<std::string_view, 30> GRANTED = {
    "clear_session_index",
    "get_boot_status",
    "get_global_chart_data",
    "get_portfolio",
    "get_portfolio_heatmap",
    "get_project",
    "get_project_chart_data",
    "get_project_milestones",
    "get_project_phase_panel",
    "get_settings",
    "get_watcher_status",
    "index_sessions",
    "list_global_sessions",
    "list_project_sessions",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:clipboard|write_text",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:window|is_focused",
    "plugin:window|is_visible",
    "rebuild_cache",
    "save_settings",
    "scan_projects",
};

constexpr auto sorted_grant() {
  auto out = GRANTED;
  std::sort(out.begin(), out.end());
  return out;
}

// Sorted for binary search.
constexpr auto GRANT = sorted_grant();

// The one allow entry of the opener's scope; there is no deny entry.
constexpr std::string_view OPENER_ALLOW = "vscode://file/*";

}  // namespace

std::span<const std::string_view> granted_commands() { return GRANT; }

bool is_app_served(std::string_view url) {
  const std::string origin(app::APP_ORIGIN);
  if (!url.starts_with(origin)) return false;
  std::string_view rest = url.substr(origin.size());
  // The origin must end right there: "kelpa://localhost.evil/" or ":8080" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> refuse_call(const CallSource& source, std::string_view command) {
  bool granted = std::binary_search(GRANT.begin(), GRANT.end(), command);
  if (granted && source.window_label == MAIN_WINDOW_LABEL && is_app_served(source.page_url)) {
    return std::nullopt;
  }
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  // Iterative wildcard match with backtracking to the last "*".
  std::size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
  while (u < url.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = u;
    } else if (p < pattern.size() && pattern[p] == url[u]) {
      ++p;
      ++u;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      u = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> refuse_url(std::string_view url) {
  if (url_pattern_matches(OPENER_ALLOW, url)) return std::nullopt;
  return "Not allowed to open url " + std::string(url);
}

}  // namespace kelpa::bridge
