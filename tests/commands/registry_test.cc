// The command table: one entry per name, each with its access, and the program's table.
#include "commands/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelpa::commands {
namespace {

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

ServiceBody answering(int value) {
  return [value](const Args&, DesktopServices&) { return CommandReply::success(value); };
}

TEST(CommandTable, RefusesANameAddedTwiceAndKeepsTheFirst) {
  CommandTable table;
  table.add_service("plugin:app|version", Access::Page, answering(1));
  EXPECT_THROW(table.add_service("plugin:app|version", Access::Page, answering(2)), std::logic_error);
  EXPECT_THROW(table.add_service("plugin:app|version", Access::Program, answering(3)), std::logic_error);
  EXPECT_THROW(table.add("plugin:app|version", Access::Page,
                         [](const Args&, CommandContext&) { return CommandReply::success(4); }),
               std::logic_error);
  EXPECT_EQ(table.size(), 1u);
  NoDesktop desktop;
  auto reply = invoke_service(table, "plugin:app|version", Json::object(), desktop, {});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, 1);
  EXPECT_EQ(table.find("plugin:app|version")->access, Access::Page);
}

TEST(CommandTable, ListsNamesByAccessAndKeepsApplicationAndServiceBodiesApart) {
  CommandTable table;
  table.add_service("b", Access::Page, answering(1));
  table.add_service("a", Access::Page, answering(2));
  table.add_service("internal", Access::Program, answering(3));
  table.add("c", Access::Page, [](const Args&, CommandContext&) { return CommandReply::success(4); });
  EXPECT_EQ(table.names(Access::Page), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(table.names(Access::Program), (std::vector<std::string_view>{"internal"}));

  // An application command is no service, and the other way round.
  NoDesktop desktop;
  auto reply = invoke_service(table, "c", Json::object(), desktop, {});
  EXPECT_EQ(reply.value, "Command c not found");
  reply = invoke_service(table, "missing", Json::object(), desktop, {});
  EXPECT_EQ(reply.value, "Command missing not found");
}

TEST(CommandTable, TheProgramsTableHoldsEveryApplicationCommandOnce) {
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
    EXPECT_NE(static_cast<bool>(entry->body), static_cast<bool>(entry->service)) << name;
    EXPECT_EQ(static_cast<bool>(entry->service), name.starts_with("plugin:")) << name;
  }
}

}  // namespace
}  // namespace kelpa::commands
