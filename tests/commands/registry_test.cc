// The command table: one entry per name, each with its access, and the program's table.
#include "commands/registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kelpa::commands {
namespace {

// Stands in where invoke_service requires desktop services. The bodies in these tests never call
// it, so the answers only have to compile.
class NoDesktop : public DesktopServices {
 public:
  Result<void> write_clipboard_text(const std::string&) override { return {}; }
  Result<void> open_url(const std::string&) override { return {}; }
  Result<void> reveal_item(const std::string&) override { return {}; }
  bool main_window_visible() override { return false; }
  bool main_window_focused() override { return false; }
  AppError restart_process() override { return AppError::io("no"); }
  updater::Updater* updater() override { return nullptr; }
};

// Answers with a fixed number and ignores its arguments, so the number in a reply tells which of
// several bodies ran.
ServiceBody answering(int value) {
  return [value](const Args&, DesktopServices&) { return CommandReply::success(value); };
}

TEST(CommandTable, RefusesANameAddedTwiceAndKeepsTheFirst) {
  CommandTable table;
  table.add_service("plugin:app|version", Access::Page, answering(1));
  // The three attempts cover the same access, another access, and an application command in place
  // of a service. Both kinds share one set of names, so each attempt must throw.
  EXPECT_THROW(table.add_service("plugin:app|version", Access::Page, answering(2)), std::logic_error);
  EXPECT_THROW(table.add_service("plugin:app|version", Access::Program, answering(3)), std::logic_error);
  EXPECT_THROW(table.add("plugin:app|version", Access::Page,
                         [](const Args&, CommandContext&) { return CommandReply::success(4); }),
               std::logic_error);
  EXPECT_EQ(table.size(), 1u);
  NoDesktop desktop;
  // Throwing is not enough: the entry must also be left as it was. The answer 1 comes from the
  // first body, and the access checked below is still Page although one attempt asked for Program.
  auto reply = invoke_service(table, "plugin:app|version", Json::object(), desktop, {});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, 1);
  EXPECT_EQ(table.find("plugin:app|version")->access, Access::Page);
}

TEST(CommandTable, ListsNamesByAccessAndKeepsApplicationAndServiceBodiesApart) {
  CommandTable table;
  // Added out of order on purpose: names come back sorted, with application commands and services
  // mixed and filtered by access alone.
  table.add_service("b", Access::Page, answering(1));
  table.add_service("a", Access::Page, answering(2));
  table.add_service("internal", Access::Program, answering(3));
  table.add("c", Access::Page, [](const Args&, CommandContext&) { return CommandReply::success(4); });
  EXPECT_EQ(table.names(Access::Page), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(table.names(Access::Program), (std::vector<std::string_view>{"internal"}));

  // An application command is no service, and the other way round.
  NoDesktop desktop;
  // The name c is in the table, but with an application body. It gets the same answer as a name
  // that does not exist.
  auto reply = invoke_service(table, "c", Json::object(), desktop, {});
  EXPECT_EQ(reply.value, "Command c not found");
  reply = invoke_service(table, "missing", Json::object(), desktop, {});
  EXPECT_EQ(reply.value, "Command missing not found");
}

TEST(CommandTable, TheProgramsTableHoldsEveryApplicationCommandOnce) {
  // Kept in sorted order, because it is compared directly with what names returns. A new command
  // needs a line here at its sorted place.
  const std::vector<std::string_view> expected = {
      "clear_session_index",   "get_boot_status",         "get_global_chart_data",
      "get_portfolio",         "get_portfolio_heatmap",   "get_project",
      "get_project_chart_data", "get_project_milestones", "get_project_phase_panel",
      "get_settings",          "get_watcher_status",      "index_sessions",
      "list_global_sessions",  "list_project_sessions",   "plugin:updater|check",
      "plugin:updater|download_and_install", "plugin:updater|last_check", "rebuild_cache", "save_settings",
      "scan_projects",
  };
  const CommandTable& table = command_table();
  EXPECT_EQ(table.names(Access::Page), expected);
  EXPECT_TRUE(table.names(Access::Program).empty());
  for (std::string_view name : expected) {
    const CommandEntry* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    // Exactly one of the two is set: the check fails when both are present and when neither is.
    // The next one ties services to the plugin: prefix, so an application command must not use it.
    EXPECT_NE(static_cast<bool>(entry->body), static_cast<bool>(entry->service)) << name;
    EXPECT_EQ(static_cast<bool>(entry->service), name.starts_with("plugin:")) << name;
  }
}

// The runner's help is written beside the table: a command added without it, or help left for
// a command that is gone, fails here.
TEST(CommandHelp, DescribesEveryApplicationCommandAndNoOther) {
  std::vector<std::string_view> application;
  for (std::string_view name : command_table().names(Access::Page)) {
    // Keeps application commands only. The three updater entries are services and have no help, as
    // the last check confirms.
    if (command_table().find(name)->body) application.push_back(name);
  }
  std::vector<std::string_view> described;
  // Taken by reference, because the address is compared below: the lookup must return the entry in
  // the list itself, not a copy.
  for (const CommandHelp& help : command_help()) {
    described.push_back(help.name);
    EXPECT_EQ(find_command_help(help.name), &help);
    EXPECT_FALSE(help.summary.empty()) << help.name;
    // The usage prints a command and its arguments on one line, which a line break in the
    // arguments would split.
    EXPECT_EQ(help.arguments.find('\n'), std::string_view::npos) << help.name;
    // An example exactly where the command takes arguments, and one that is an object.
    EXPECT_EQ(help.example.empty(), help.arguments == "{}") << help.name;
    if (!help.example.empty()) {
      EXPECT_TRUE(Json::parse(help.example).is_object()) << help.name;
    }
  }
  // The order counts too, so the help must be written in the sorted order of the names.
  EXPECT_EQ(described, application);
  EXPECT_EQ(find_command_help("plugin:updater|check"), nullptr);
}

TEST(CommandHelp, TheUsageListsEachCommandWithItsArgumentsOnOneLine) {
  const std::string usage = runner_usage("kelpa");
  EXPECT_TRUE(usage.starts_with("usage: kelpa COMMAND [ARGS_JSON]\n")) << usage;
  std::istringstream lines(usage);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  for (const CommandHelp& help : command_help()) {
    // The space after the name matters: without it, get_project would also match the line for
    // get_project_milestones.
    const std::string start = "  " + std::string(help.name) + " ";
    bool listed = false;
    for (const std::string& line : all) {
      if (line.starts_with(start) && line.ends_with(" " + std::string(help.arguments))) listed = true;
    }
    EXPECT_TRUE(listed) << help.name;
  }
  EXPECT_NE(usage.find("\n  kelpa scan_projects\n"), std::string::npos) << usage;
  // The program's name must come from the argument throughout, examples included, so the other
  // program's name may not appear.
  EXPECT_EQ(usage.find("kelpa-invoke"), std::string::npos);
  EXPECT_NE(runner_usage("kelpa-invoke").find("usage: kelpa-invoke COMMAND"), std::string::npos);
}

TEST(CommandHelp, OneCommandsUsageSpellsOutTheWordsItsShapeUses) {
  const std::string sessions = command_usage(*find_command_help("list_global_sessions"), "kelpa");
  EXPECT_TRUE(sessions.starts_with("usage: kelpa list_global_sessions ARGS_JSON\n")) << sessions;
  EXPECT_NE(sessions.find("\n  FILTERS: {\"source\"?: \"claude\" | \"codex\""), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("\n  SORT: \"startedAt\""), std::string::npos) << sessions;
  // Only the words that this command's shape uses are explained; SETTINGS belongs to
  // save_settings.
  EXPECT_EQ(sessions.find("SETTINGS"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("\n  kelpa list_global_sessions '{\"filters\": "), std::string::npos) << sessions;

  const std::string settings = command_usage(*find_command_help("save_settings"), "kelpa-invoke");
  EXPECT_NE(settings.find("\n  SETTINGS: {\"scanRoots\": [string]"), std::string::npos) << settings;
  const std::string scan = command_usage(*find_command_help("scan_projects"), "kelpa");
  // Without arguments the first line ends at the command's name, while the shape is still shown as
  // an empty object.
  EXPECT_TRUE(scan.starts_with("usage: kelpa scan_projects\n")) << scan;
  EXPECT_NE(scan.find("ARGS_JSON: {}\n"), std::string::npos) << scan;
}

TEST(CommandHelp, SuggestsTheNearestNameOnlyWhenOneIsNear) {
  // A single word is accepted only if it points to one command: heatmap occurs in one name, but
  // sessions occurs in index_sessions, list_global_sessions and list_project_sessions, so nothing
  // is suggested. For get_project_chart the longer get_project_chart_data wins, although
  // get_project is also a beginning of what was typed.
  const struct {
    const char* typed;
    std::optional<std::string_view> suggested;
  } cases[] = {
      // Typing slips: a swap, a letter missing or extra, another case or a dash.
      {"scna_projects", "scan_projects"},
      {"get_projet", "get_project"},
      {"get_settingss", "get_settings"},
      {"Get_Settings", "get_settings"},
      {"scan-projects", "scan_projects"},
      {"get_project_chart", "get_project_chart_data"},
      // One word of one name.
      {"heatmap", "get_portfolio_heatmap"},
      {"milestones", "get_project_milestones"},
      // Nothing near, or a word of several names.
      {"xyzzy", std::nullopt},
      {"sessions", std::nullopt},
      {"get", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_command_name(c.typed), c.suggested) << c.typed;
}

}  // namespace
}  // namespace kelpa::commands
