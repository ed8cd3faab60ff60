/*
 * Checks the tray in two halves: snapshots turned into bars, tooltip, icon and menu, and user
 * actions carried out through the TrayHost interface. The first half feeds hand-made snapshots
 * through build() and compares the resulting state or the menu made from it. The second half puts
 * FakeHost and FakeWindow in place of the platform; they record calls, timers and tasks but run
 * none of them, so a test must call a stored function itself before it can check the effect. No
 * test waits for real time or opens a real window.
 */
#include "tray/service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "tray/render.h"

namespace kelpa::tray {
namespace {

using service::build_native_menu;
using service::build_tray_state_from_parts;
using service::TrayServiceState;
using store::project_repo::StoredProjectSnapshot;

StoredProjectSnapshot snapshot(std::string id, std::string name, double pct,
                               std::string next = "/kelpa-next") {
  StoredProjectSnapshot s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.milestone_progress_pct = pct;
  s.next_command = std::move(next);
  return s;
}

std::vector<StoredProjectSnapshot> many(int n) {
  std::vector<StoredProjectSnapshot> out;
  for (int i = 0; i < n; ++i) {
    // Starting at 100 keeps the suffix at three digits for n up to 900, so sorting by name gives
    // the same order as counting. With a bare index, "Project 10" would sort before "Project 2".
    std::string suffix = std::to_string(100 + i);
    out.push_back(snapshot("p" + suffix, "Project " + suffix, 50, "/cmd " + suffix));
  }
  return out;
}

// Unwraps the result so that tests can read fields directly. A failed build is recorded as a test
// failure and gives an empty state, which lets the caller's remaining checks run without touching
// a missing value. The sort defaults to Name, so a test that depends on progress order has to pass
// it.
TrayServiceState build(std::vector<StoredProjectSnapshot> s, std::uint8_t max = 8,
                       std::vector<std::string> hidden = {},
                       std::vector<std::string> tray_hidden = {},
                       TrayBarSort sort = TrayBarSort::Name) {
  auto r = build_tray_state_from_parts(std::move(s), hidden, tray_hidden, sort, max);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : TrayServiceState{};
}

std::uint32_t png_width(const std::vector<std::uint8_t>& png) {
  auto img = render::decode_png(png);
  // An image that does not decode gives 0, a width no test expects, so a broken PNG shows up as a
  // width mismatch.
  return img.ok() ? img->width : 0;
}

TEST(TrayState, EmptyState) {
  // The single project is in the hidden list, so the state must look the same as one with no
  // projects: no bars, no commands and an average of 0 rather than a division by zero.
  auto state = build({snapshot("a", "A", 10)}, 8, {"a"});
  EXPECT_TRUE(state.bars.empty());
  EXPECT_EQ(state.project_count, 0u);
  EXPECT_EQ(state.average_pct, 0);
  EXPECT_EQ(state.tooltip, "0 active projects");
  EXPECT_TRUE(state.next_commands.empty());
  // Even without bars an icon of the smallest width is drawn, both when everything is hidden and
  // when there was no project to begin with.
  EXPECT_EQ(png_width(state.icon_png), 32u);
  EXPECT_EQ(png_width(build({}).icon_png), 32u);
}

TEST(TrayState, FittingTable) {
  // l → icon width and bars shown.
  struct Case {
    int projects;
    std::uint8_t max;
    std::uint32_t width;
    std::size_t shown;
  };
  // Between the limits the width follows 8 * bars + 12: 3 bars give 36, 8 give 76 and 10 give 92.
  // Below that it stays at 32 (2 bars would give 28), above it stops at 96 (11 would give 100). A
  // max of 0 still shows one bar, and a max of 255 with 40 projects shows 16.
  const Case cases[] = {{5, 0, 32, 1},    {1, 8, 32, 1},    {2, 8, 32, 2},     {3, 8, 36, 3},
                        {4, 8, 44, 4},    {20, 8, 76, 8},   {9, 9, 84, 9},     {10, 10, 92, 10},
                        {11, 11, 96, 11}, {13, 13, 96, 13}, {15, 15, 96, 15},  {40, 255, 96, 16}};
  for (const auto& c : cases) {
    auto state = build(many(c.projects), c.max);
    EXPECT_EQ(png_width(state.icon_png), c.width) << c.projects << "/" << int(c.max);
    EXPECT_EQ(state.bars.size(), c.shown) << c.projects << "/" << int(c.max);
    // The count covers the bars shown, not the projects passed in: 20 projects with a max of 8
    // report 8.
    EXPECT_EQ(state.project_count, c.shown);
    EXPECT_EQ(state.next_commands.size(), c.shown);
    EXPECT_TRUE(state.tooltip.starts_with(std::to_string(c.shown) + " active projects"));
  }
}

TEST(TrayState, NextCommandsAndAverage) {
  // Five projects compete for four places, sorted by progress. "cut" has the lowest value and
  // drops out, so its command must be missing from the map below. Two projects share "/same" to
  // show that commands are keyed by project id and not merged by text.
  auto state = build({snapshot("hi", "Hi", 150, "/same"), snapshot("mid1", "Mid1", 40, "/same"),
                      snapshot("mid2", "Mid2", 40, "/other"), snapshot("neg", "Neg", -5),
                      snapshot("cut", "Zed", -10)},
                     4, {}, {}, TrayBarSort::Progress);
  // Values are clamped to 0..100 before averaging: 150 counts as 100 and -5 as 0, so (100 + 40 +
  // 40 + 0) / 4 = 45. The raw values would give 56.25.
  EXPECT_EQ(state.average_pct, 45);
  EXPECT_EQ(state.next_commands,
            (std::unordered_map<std::string, std::string>{
                {"hi", "/same"}, {"mid1", "/same"}, {"mid2", "/other"}, {"neg", "/kelpa-next"}}));
  // The tooltip counts four projects but names the first three, which keeps it short.
  EXPECT_EQ(state.tooltip, "4 active projects · Hi 100% · Mid1 40% · Mid2 40%");

  // A NaN percentage passes through the clamp and the sum, so the average becomes NaN; building
  // the state must still succeed.
  auto with_nan = build({snapshot("a", "A", std::nan("")), snapshot("b", "B", 50)});
  EXPECT_TRUE(std::isnan(with_nan.average_pct));
}

TEST(TrayMenuModel, WithoutStateAndWithBars) {
  using K = MenuEntry::Kind;
  // A null state is allowed and gives the fixed rows with zeros. Both separators stay although no
  // project row stands between them.
  NativeMenu empty = build_native_menu(nullptr);
  ASSERT_EQ(empty.size(), 6u);
  EXPECT_EQ(empty[0], MenuEntry::item("show_dashboard", "Show Dashboard", true));
  EXPECT_EQ(empty[1], MenuEntry::item("preferences", "Preferences", true));
  EXPECT_EQ(empty[2], MenuEntry::item("overview", "0 active projects · avg 0%", false));
  EXPECT_EQ(empty[3].kind, K::Separator);
  EXPECT_EQ(empty[4].kind, K::Separator);
  EXPECT_EQ(empty[5], MenuEntry::item("quit", "Quit", true));

  // "h" is hidden through the tray's own list, the fourth argument, and not through the general
  // one used in EmptyState. The input is out of name order so that the sorted ids below prove the
  // sorting.
  auto state = build({snapshot("b", "Beta", 25), snapshot("a", "Alpha", 99.5),
                      snapshot("c", "Gamma", 0), snapshot("h", "Hidden", 1)},
                     8, {}, {"h"});
  NativeMenu m = build_native_menu(&state);
  // Six fixed rows plus three projects. The projects start at index 4, after the first separator,
  // which pushes the second separator to 7 and Quit to 8.
  ASSERT_EQ(m.size(), 9u);
  // (99.5 + 25 + 0) / 3 is 41.5, which the text rounds to 42. Had the hidden project counted, the
  // average would be about 31.
  EXPECT_EQ(m[2].text, "3 active projects · avg 42%");
  std::vector<std::string> sub_ids;
  for (std::size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(m[i].kind, K::Submenu);
    EXPECT_TRUE(m[i].enabled);
    ASSERT_EQ(m[i].children.size(), 2u);
    // The first child is a disabled line of detail; the second is the one that can be chosen.
    EXPECT_FALSE(m[i].children[0].enabled);
    EXPECT_EQ(m[i].children[1].text, "Copy Next Command");
    sub_ids.push_back(m[i].id);
  }
  EXPECT_EQ(sub_ids, (std::vector<std::string>{"project:a", "project:b", "project:c"}));
  EXPECT_EQ(m[4].text, "Alpha · 100%");
  // Ten cells stand for 100%, so 25% is 2.5 cells and rounds up to three filled ones.
  EXPECT_EQ(m[5].children[0], MenuEntry::item("project_detail:b", "███░░░░░░░ 25% · no activity", false));
  EXPECT_EQ(m[5].children[1].id, "copy_next:b");
  EXPECT_EQ(m[7].kind, K::Separator);
  EXPECT_EQ(m[8].id, "quit");
}

TEST(TrayActions, ResolveAgainstState) {
  auto state = build({snapshot("shown", "S", 10), snapshot("gone", "G", 10)}, 8, {"gone"});
  struct Case {
    const char* id;
    std::optional<TrayMenuAction> action;
  };
  // An id resolves to a project action only if that project is in the current state, so a choice
  // from a menu built before "gone" was hidden has no effect. The detail and overview rows are
  // labels, so their ids give no action even for a project that is shown.
  const Case cases[] = {
      {"show_dashboard", TrayMenuAction::show_dashboard()},
      {"preferences", TrayMenuAction::preferences()},
      {"quit", TrayMenuAction::quit()},
      {"project:shown", TrayMenuAction::open_project("shown")},
      {"copy_next:shown", TrayMenuAction::copy_next_command("shown")},
      {"project:gone", std::nullopt},
      {"copy_next:gone", std::nullopt},
      {"copy_next:nobody", std::nullopt},
      {"project_detail:shown", std::nullopt},
      {"overview", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service::resolve_menu_action(c.id, state), c.action) << c.id;
}

// Queues delayed tasks so the test decides when each wait ends.
struct DelayedRunnerFake {
  // References, so a copy of the runner still fills the test's own queues. They are also what lets
  // the const call operator append. Both containers must outlive the runner.
  std::deque<std::function<void()>>& timers;
  std::vector<std::chrono::milliseconds>& delays;
  void operator()(std::chrono::milliseconds d, std::function<void()> t) const {
    delays.push_back(d);
    timers.push_back(std::move(t));
  }
};

// --- a host fake at the platform seam ---

struct FakeWindow : TrayWindow {
  bool visible = false, focused = false, minimized = false;
  bool fail_queries = false;
  std::vector<std::string> calls;
  Result<bool> is_visible() override {
    // An error here stands for a platform that cannot answer, which is different from answering
    // false.
    if (fail_queries) return AppError::io("no answer");
    return visible;
  }
  Result<bool> is_focused() override {
    if (fail_queries) return AppError::io("no answer");
    return focused;
  }
  // Reports an error although it did its work. The expected call lists still go on to show and
  // focus, which proves that a failed unminimize does not stop the window from being brought
  // forward.
  Result<void> unminimize() override { calls.push_back("unminimize"); minimized = false; return AppError::io("ignored"); }
  Result<void> show() override { calls.push_back("show"); visible = true; return ok(); }
  Result<void> hide() override { calls.push_back("hide"); visible = false; focused = false; return ok(); }
  Result<void> set_focus() override { calls.push_back("focus"); focused = true; return ok(); }
};

struct FakeHost : TrayHost {
  // Null until a test sets it, which makes window("main") report an absent window.
  std::shared_ptr<FakeWindow> main_window;
  std::vector<std::string> created;  // pages of created windows
  std::optional<std::string> create_error;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<std::function<void()>> tasks;

  Result<void> build_tray_item(TrayItemSpec) override { return ok(); }
  std::shared_ptr<TrayItem> tray_item(std::string_view) override { return nullptr; }
  std::optional<AppState> app_state() override { return std::nullopt; }
  std::shared_ptr<TrayWindow> window(std::string_view label) override {
    return label == "main" ? main_window : nullptr;
  }
  // Records the page but leaves main_window null, so the window stays absent and each further show
  // request creates again. One host can therefore try several routes in a row.
  Result<void> create_window(std::string_view label, std::string_view page,
                             std::string_view title) override {
    if (create_error) return AppError::io(*create_error);
    EXPECT_EQ(label, "main");
    EXPECT_EQ(title, "KELPA Dashboard");
    created.emplace_back(page);
    return ok();
  }
  Result<void> emit_to(std::string_view, std::string_view, const Json&) override { return ok(); }
  Result<void> write_clipboard_text(const std::string&) override { return ok(); }
  void exit(int) override {}
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Keeps the task with its delay. It runs when the test calls it, so both the length of the wait
  // and the work after it can be checked.
  void run_after(std::chrono::milliseconds d, std::function<void()> task) override {
    timers.emplace_back(d, std::move(task));
  }
};

TEST(TrayRefresh, BurstsCoalesceIntoOneDelayedRebuild) {
  std::atomic<bool> pending{false};
  std::deque<std::function<void()>> timers;
  std::vector<std::chrono::milliseconds> delays;
  DelayedRunnerFake runner{timers, delays};
  int rebuilds = 0;

  // Ten requests before the wait ends: one task, whose rebuild runs when 250 ms have passed.
  for (int i = 0; i < 10; ++i) service::request_coalesced(pending, runner, [&] { ++rebuilds; });
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)}));
  EXPECT_EQ(rebuilds, 0);
  timers.front()();
  timers.pop_front();
  EXPECT_EQ(rebuilds, 1);
  EXPECT_FALSE(pending.load());

  // A request made while a rebuild reads or applies finds the flag clear and gets its own
  // rebuild after a new wait.
  bool clear_during_rebuild = false;
  int second = 0;
  service::request_coalesced(pending, runner, [&] {
    clear_during_rebuild = !pending.load();
    service::request_coalesced(pending, runner, [&] { ++second; });
  });
  // The running closure is still the front element while its rebuild appends another timer.
  // Appending to a deque leaves references to existing elements valid, whereas a vector could move
  // its elements in the middle of the call. It is popped only after it has returned.
  timers.front()();
  timers.pop_front();
  EXPECT_TRUE(clear_during_rebuild);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(second, 0);
  timers.front()();
  EXPECT_EQ(second, 1);
}

TEST(TrayRefresh, GlobalFlagGoesThroughTheHostTimer) {
  auto host = std::make_shared<FakeHost>();
  service::request_tray_refresh(host);
  service::request_tray_refresh(host);
  ASSERT_EQ(host->timers.size(), 1u);
  EXPECT_EQ(host->timers[0].first, std::chrono::milliseconds(250));
  EXPECT_TRUE(service::TRAY_REFRESH_PENDING.load());
  // Running the timer also clears the flag, which is shared by the whole process. If it stayed
  // set, a later request in the same run would queue nothing.
  host->timers[0].second();  // no state registered: ends without effect
  EXPECT_FALSE(service::TRAY_REFRESH_PENDING.load());
}

TEST(TrayActions, LeftReleaseTogglesAndNothingElseDoes) {
  auto host = std::make_shared<FakeHost>();
  host->main_window = std::make_shared<FakeWindow>();
  auto& w = *host->main_window;
  using E = TrayEvent;

  // Each event differs from a left-button release in one respect: the button, the press state or
  // the kind of event.
  for (E e : {E{E::Kind::Click, E::Button::Right, E::ButtonState::Up},
              E{E::Kind::Click, E::Button::Middle, E::ButtonState::Up},
              E{E::Kind::Click, E::Button::Left, E::ButtonState::Down},
              E{E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up},
              E{E::Kind::Enter, E::Button::Left, E::ButtonState::Up},
              E{E::Kind::Move, E::Button::Left, E::ButtonState::Up},
              E{E::Kind::Leave, E::Button::Left, E::ButtonState::Up}})
    service::handle_tray_event(host, e);
  EXPECT_TRUE(w.calls.empty());

  const E left_up{E::Kind::Click, E::Button::Left, E::ButtonState::Up};
  service::handle_tray_event(host, left_up);  // hidden → shown and focused
  EXPECT_EQ(w.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  w.calls.clear();
  service::handle_tray_event(host, left_up);  // visible and focused → hidden
  EXPECT_EQ(w.calls, (std::vector<std::string>{"hide"}));
  w.calls.clear();

  w.visible = true;  // visible behind another window: brought forward, not hidden
  w.focused = false;
  service::handle_tray_event(host, left_up);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  w.calls.clear();

  // The window is in fact visible and focused after the previous step, so working queries would
  // lead to "hide". Only the failed answers explain why it is shown again.
  w.fail_queries = true;  // unanswered questions count as not visible
  service::handle_tray_event(host, left_up);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST(TrayActions, ShowCreatesAnAbsentWindowAtTheRoutePage) {
  auto host = std::make_shared<FakeHost>();
  EXPECT_TRUE(service::show_dashboard_window(*host, std::nullopt).ok());
  EXPECT_TRUE(service::show_dashboard_window(*host, "/settings").ok());
  EXPECT_TRUE(service::show_dashboard_window(*host, "//project/a-1").ok());
  EXPECT_TRUE(service::show_dashboard_window(*host, "/").ok());
  // Without a route the page is index.html. Otherwise the leading slashes are removed, however
  // many there are: "//project/a-1" gives "project/a-1", and "/" leaves an empty page name.
  EXPECT_EQ(host->created, (std::vector<std::string>{"index.html", "settings", "project/a-1", ""}));

  host->create_error = "no display";
  auto r = service::show_dashboard_window(*host, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), AppError::io("no display"));

  // The toggle hands no error back to its caller, so the line on stderr is the evidence that the
  // failure was noticed.
  testing::internal::CaptureStderr();
  service::toggle_dashboard_window(host);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "failed to show dashboard from tray toggle: no display\n");

  // An existing window is brought forward and the route is not used.
  host->main_window = std::make_shared<FakeWindow>();
  EXPECT_TRUE(service::show_dashboard_window(*host, "/settings").ok());
  EXPECT_EQ(host->main_window->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST(TrayActions, MenuChoiceRunsInATask) {
  auto host = std::make_shared<FakeHost>();
  service::dispatch_menu_action(host, "quit");
  // The choice is only queued at this point; nothing has acted on it until the stored task is
  // called.
  EXPECT_EQ(host->tasks.size(), 1u);
  host->tasks[0]();  // no state registered: ends without effect
}

}  // namespace
}  // namespace kelpa::tray
