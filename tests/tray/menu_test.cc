/*
 * Checks the text side of the tray: menu ids parsed into actions, the route an action leads to,
 * and the percent, cell, tooltip and label strings. Most cases pair an input with its exact
 * output, so a change of rounding, separator or wording fails a comparison. Bars come from one
 * small helper and go straight to the formatting functions; the tests share no state.
 */
#include "tray/menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelpa::tray {
namespace {

using menu::parse_menu_action;
using model::TrayProjectBar;

// The braces matter: their initialisers run left to right, so the id is built from the name before
// the name is moved away.
TrayProjectBar bar(std::string name, double pct, std::optional<std::int64_t> activity = {}) {
  return TrayProjectBar{activity, "id-" + name, std::move(name), pct};
}

TEST(TrayMenu, ParsesMenuIds) {
  struct Case {
    std::string id;
    std::optional<TrayMenuAction> action;
  };
  // After a prefix the rest must be non-empty and hold no further colon. Case and spaces count. An
  // unknown project id still parses, because no project list is consulted at this stage.
  const Case cases[] = {
      {"show_dashboard", TrayMenuAction::show_dashboard()},
      {"preferences", TrayMenuAction::preferences()},
      {"quit", TrayMenuAction::quit()},
      {"project:alpha-1a2b", TrayMenuAction::open_project("alpha-1a2b")},
      {"copy_next:alpha-1a2b", TrayMenuAction::copy_next_command("alpha-1a2b")},
      {"project:unknown-id", TrayMenuAction::open_project("unknown-id")},
      {"project:", std::nullopt},
      {"copy_next:", std::nullopt},
      {"project:a:b", std::nullopt},
      {"copy_next:a:b", std::nullopt},
      {"Quit", std::nullopt},
      {" quit", std::nullopt},
      {"quit ", std::nullopt},
      {"overview", std::nullopt},
      {"project_detail:alpha", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_menu_action(c.id), c.action) << c.id;
}

TEST(TrayMenu, Routes) {
  EXPECT_EQ(TrayMenuAction::show_dashboard().navigation_route(), "/");
  EXPECT_EQ(TrayMenuAction::preferences().navigation_route(), "/settings");
  // The id enters the route as it stands: the space is not encoded and %2F is not decoded.
  EXPECT_EQ(TrayMenuAction::open_project("a b%2F").navigation_route(), "/project/a b%2F");
  EXPECT_EQ(TrayMenuAction::quit().navigation_route(), std::nullopt);
  EXPECT_EQ(TrayMenuAction::copy_next_command("x").navigation_route(), std::nullopt);
}

TEST(TrayMenu, PercentRuleAndCells) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double pct;
    const char* text;
    std::uint32_t cells;
  };
  // Text and cells round separately from the raw value, halves upwards. So 4.9 prints "5" but
  // fills no cell (0.49 of one), while 5 fills one (0.5). Values outside 0..100 are clamped, and
  // NaN counts as 0.
  const Case cases[] = {
      {49.5, "50", 5}, {0.4, "0", 0},    {0.5, "1", 0},     {-3, "0", 0},    {250, "100", 10},
      {nan, "0", 0},   {4.9, "5", 0},    {5, "5", 1},       {15, "15", 2},   {25, "25", 3},
      {45, "45", 5},   {94.9, "95", 9},  {95, "95", 10},    {99.4, "99", 10}, {99.5, "100", 10},
      {100, "100", 10}, {-20, "0", 0},   {-0.0, "0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(menu::percent_text(c.pct), c.text) << c.pct;
    EXPECT_EQ(menu::filled_cells(c.pct), c.cells) << c.pct;
  }
}

TEST(TrayMenu, Tooltip) {
  EXPECT_EQ(menu::format_tooltip({}), "0 active projects");
  EXPECT_EQ(menu::format_tooltip({bar("Alpha", 49.5)}), "1 active projects · Alpha 50%");
  std::vector<TrayProjectBar> five = {bar("A", 10), bar("B · x%", 20), bar("", 30), bar("D", 40),
                                      bar("E", 50)};
  // The count covers all five bars but only the first three are named. The empty name leaves two
  // spaces before its 30%.
  EXPECT_EQ(menu::format_tooltip(five), "5 active projects · A 10% · B · x% 20% ·  30%");
}

TEST(TrayMenu, Labels) {
  EXPECT_EQ(menu::project_menu_label(bar("Alpha", 99.5)), "Alpha · 100%");
  EXPECT_EQ(menu::project_menu_label(bar("", 10)), " · 10%");
  EXPECT_EQ(menu::project_menu_label(bar("50% · done", 150)), "50% · done · 100%");
  // Direction controls of a folder name are left out; other letters, right-to-left ones too, stay.
  EXPECT_EQ(menu::project_menu_label(bar("invoice\u202Efdp.exe", 10)), "invoicefdp.exe · 10%");
  EXPECT_EQ(menu::project_menu_label(bar("\u2067a\u200Fb\u061Cc\u2069", 10)), "abc · 10%");
  EXPECT_EQ(menu::project_menu_label(bar("\u05E9\u05DC\u05D5\u05DD", 10)), "\u05E9\u05DC\u05D5\u05DD · 10%");
  EXPECT_EQ(menu::format_tooltip({bar("x\u202Ey", 10)}), "1 active projects · xy 10%");

  // 25% is 2.5 cells, rounded up to three of the ten.
  EXPECT_EQ(menu::project_detail_label(bar("a", 25)), "███░░░░░░░ 25% · no activity");
  EXPECT_EQ(menu::project_detail_label(bar("a", 99.4, 5)), "██████████ 99% · recent activity");
  EXPECT_EQ(menu::project_detail_label(bar("a", 4.9)), "░░░░░░░░░░ 5% · no activity");
  EXPECT_EQ(menu::project_detail_label(bar("a", -20)), "░░░░░░░░░░ 0% · no activity");
  EXPECT_EQ(menu::project_detail_label(bar("a", 150)), "██████████ 100% · no activity");

  EXPECT_EQ(menu::portfolio_summary_label(0, 0), "0 active projects · avg 0%");
  EXPECT_EQ(menu::portfolio_summary_label(4, 45), "4 active projects · avg 45%");
  EXPECT_EQ(menu::portfolio_summary_label(2, std::nan("")), "2 active projects · avg 0%");
  // Ties the fixed start-up text to the formatter, so that changing one without the other fails
  // here.
  EXPECT_EQ(menu::portfolio_summary_label(0, 0), menu::STARTUP_SUMMARY);
}

}  // namespace
}  // namespace kelpa::tray
