/*
 * Settles what a page may ask of the program: which commands are granted, to which window and
 * address, and which addresses may be passed to the opener. refuse_call and refuse_url give back
 * nothing when a request is allowed and otherwise the text of the refusal, so the tables can check
 * the decision and, in two tests, the wording too. The last test ties the list of granted names to
 * the command table it is drawn from.
 */
#include "bridge/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/services.h"

namespace {

using kelpa::bridge::CallSource;
using kelpa::bridge::refuse_call;

constexpr std::string_view APP_PAGE = "kelpa://localhost/";

TEST(permissions, calls_from_the_main_window) {
  struct Case { std::string_view command; bool allowed; };
  // A grant is for a service and its command together: plugin:process|restart passes while
  // plugin:process|exit does not. Names are compared as they stand, so capitals or a trailing
  // space make an unknown command.
  const Case cases[] = {
      // the application commands
      {"get_boot_status", true}, {"get_settings", true}, {"save_settings", true},
      {"scan_projects", true}, {"rebuild_cache", true}, {"index_sessions", true},
      {"clear_session_index", true}, {"get_portfolio", true}, {"get_portfolio_heatmap", true},
      {"get_project", true}, {"get_project_milestones", true}, {"get_project_phase_panel", true},
      {"list_project_sessions", true}, {"get_project_chart_data", true},
      {"list_global_sessions", true}, {"get_global_chart_data", true}, {"get_watcher_status", true},
      // granted services
      {"plugin:clipboard|write_text", true}, {"plugin:opener|open_url", true},
      {"plugin:opener|reveal_item_in_dir", true}, {"plugin:app|version", true},
      {"plugin:process|restart", true}, {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true}, {"plugin:event|listen", true},
      {"plugin:event|unlisten", true}, {"plugin:window|is_visible", true},
      // refused services
      {"plugin:process|exit", false}, {"plugin:clipboard|read_text", false},
      {"plugin:opener|open_path", false}, {"plugin:autostart|enable", false},
      {"plugin:autostart|is_enabled", false}, {"plugin:window|show", false},
      {"plugin:window|hide", false}, {"plugin:window|set_size", false},
      // names that are not commands, near misses included
      {"drop_database", false}, {"get_boot_status ", false}, {"GET_SETTINGS", false}, {"", false},
  };
  for (const auto& c : cases) {
    auto refusal = refuse_call({"main", std::string(APP_PAGE) + "settings"}, c.command);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.command;
    if (refusal) {
      // The wording is the same for a service that is not granted and for a name that does not
      // exist, and it quotes the name as it was received.
      EXPECT_EQ(*refusal, "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(permissions, only_the_main_window_showing_app_content) {
  struct Case { std::string_view label, url; bool allowed; };
  const Case cases[] = {
      {"main", "kelpa://localhost/", true},
      {"main", "kelpa://localhost", true},
      {"main", "kelpa://localhost/project/x-1?tab=sessions#top", true},
      // another window
      {"settings", "kelpa://localhost/", false},
      {"", "kelpa://localhost/", false},
      // content the app did not serve
      {"main", "https://example.com/", false},
      {"main", "http://localhost:1420/", false},
      {"main", "file:///tmp/index.html", false},
      {"main", "about:blank", false},
      {"main", "", false},
      // look-alike origins
      {"main", "kelpa://localhost.evil.com/", false},
      {"main", "kelpa://localhost:8080/", false},
      {"main", "kelpa://localhost@evil.com/", false},
      {"main", "kelpa://evil/", false},
  };
  for (const auto& c : cases) {
    // get_settings is granted to the main window in the test above, so a refusal here can come
    // only from the label or the address.
    auto refusal = refuse_call({std::string(c.label), std::string(c.url)}, "get_settings");
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.label << " " << c.url;
  }
}

TEST(permissions, opener_url_scope) {
  struct Case { std::string_view url; bool allowed; };
  const Case cases[] = {
      {"vscode://file/", true},
      {"vscode://file//Users/me/project", true},
      {"vscode://file/home/me/My%20Project/.planning", true},
      {"vscode://file/../../etc", true},
      {"https://example.com/", false},
      {"mailto:me@example.com", false},
      {"vscode://file", false},
      {"VSCODE://file/x", false},
      {"vscode://files/x", false},
      {"xvscode://file/x", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    auto refusal = kelpa::bridge::refuse_url(c.url);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.url;
    if (refusal) {
      EXPECT_EQ(*refusal, "Not allowed to open url " + std::string(c.url));
    }
  }
}

TEST(permissions, wildcard_matching) {
  using kelpa::bridge::url_pattern_matches;
  struct Case { std::string_view pattern, text; bool match; };
  // A star takes any run of characters, slashes and the empty run included, and the pattern has to
  // cover the whole text. For a*b*c on axxbyyc the stars take xx and yy; on axxbyy no c is left
  // for the end. In *b on aab the star has to take both letters before the b.
  const Case cases[] = {
      {"a*", "a", true},       {"a*", "abc/def", true}, {"*b", "aab", true},
      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false}, {"abc", "abcd", false},
      {"abc", "ab", false},     {"*", "", true},          {"a**b", "ab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_pattern_matches(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace

namespace {

TEST(permissions, the_grant_is_read_from_the_command_table) {
  const auto& table = kelpa::bridge::page_commands();
  auto grant = kelpa::bridge::granted_commands();
  // The number is written out so that granting one more command, or dropping one, cannot pass
  // without a change here.
  EXPECT_EQ(grant.size(), 31u);
  EXPECT_TRUE(std::is_sorted(grant.begin(), grant.end()));
  for (std::string_view name : grant) {
    const kelpa::commands::CommandEntry* entry = table.find(name);
    // Fatal, because the entry is dereferenced on the next line.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->access, kelpa::commands::Access::Page) << name;
  }
}

}  // namespace
