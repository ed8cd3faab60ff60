/*
 * Decides from strings alone whether a page's call or a URL may go ahead. The router asks
 * refuse_call before it queues a call, and the opener's service body asks refuse_url once that
 * call runs; both answer null to go on, or the text of the refusal.
 */
#include "bridge/permissions.h"

#include <algorithm>
#include <vector>

#include "app/app_config.h"
#include "bridge/services.h"

namespace kelpa::bridge {

namespace {

// The one allow entry of the opener's scope; there is no deny entry.
constexpr std::string_view OPENER_ALLOW = "vscode://file/*";

}  // namespace

std::span<const std::string_view> granted_commands() {
  // The views point at names held by page_commands()'s static table, so that table must keep its
  // entries.
  static const std::vector<std::string_view> grant = page_commands().names(commands::Access::Page);
  return grant;
}

bool is_app_served(std::string_view url) {
  const std::string origin(app::APP_ORIGIN);
  if (!url.starts_with(origin)) return false;
  std::string_view rest = url.substr(origin.size());
  // The origin must end right there: "kelpa://localhost.evil/" or ":8080" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> refuse_call(const CallSource& source, std::string_view command) {
  const auto grant = granted_commands();
  // Works only while names() returns the names sorted.
  bool granted = std::binary_search(grant.begin(), grant.end(), command);
  if (granted && source.window_label == MAIN_WINDOW_LABEL && is_app_served(source.page_url)) {
    return std::nullopt;
  }
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  // Iterative wildcard match with backtracking to the last "*".
  std::size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
  // For pattern "a*bc" and URL "abbc", "c" fails against the second "b"; p returns to just after
  // the star, mark moves from 1 to 2, and "bc" then matches.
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
