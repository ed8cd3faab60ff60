// The permission gate: which calls the page may make. A fixed grant, to the "main" window only
// and only while it shows content the app serves itself; the opener may only open VS Code file
// URLs. Pure decisions, no toolkit, so they can be checked without a display.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpa::bridge {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Who is calling: the window's label and the URL of the page it shows at the time of the call.
struct CallSource {
  std::string window_label;
  std::string page_url;
};

// Every command the page may call: the commands of the page's table granted to it (the 17
// application commands and the granted service commands). Sorted.
std::span<const std::string_view> granted_commands();

// True when the URL lies on the app's own origin ("kelpa://localhost/...").
bool is_app_served(std::string_view page_url);

// Null when the call may go ahead; otherwise "Command {command} not allowed by ACL".
std::optional<std::string> refuse_call(const CallSource& source, std::string_view command);

// Whole-string match, case-sensitive, "*" standing for any run of characters.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// The opener's URL scope: null when the URL may be opened, else the refusal text.
std::optional<std::string> refuse_url(std::string_view url);

}  // namespace kelpa::bridge
