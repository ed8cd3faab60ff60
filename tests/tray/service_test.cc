/*
 * Checks the tray service from stored projects to what the user sees and clicks. The first tests
 * build a state and its native menu from plain snapshots and resolve menu ids against it. The next
 * use a fake host, window and tray item that record calls and queue delayed work, so a test
 * decides when that work runs. The last group gives the same fake host a real cache database in a
 * temporary directory and follows set-up, refresh and menu choices through it. Refresh requests
 * share one process-wide flag, so a test that sets it must also run the queued timer.
 */
#include "tray/service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "app/bootstrap.h"
#include "tray/render.h"
#include "support/temp_home.h"

#include <filesystem>
#include <tuple>
#include <unistd.h>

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

// Numbers from 100 keep the suffixes at equal length, so sorting by name gives the order of
// creation.
std::vector<StoredProjectSnapshot> many(int n) {
  std::vector<StoredProjectSnapshot> out;
  for (int i = 0; i < n; ++i) {
    std::string suffix = std::to_string(100 + i);
    out.push_back(snapshot("p" + suffix, "Project " + suffix, 50, "/cmd " + suffix));
  }
  return out;
}

TrayServiceState build(std::vector<StoredProjectSnapshot> s, std::uint8_t max = 8,
                       std::vector<std::string> hidden = {},
                       std::vector<std::string> tray_hidden = {},
                       settings::TrayBarSort sort = settings::TrayBarSort::Name) {
  // A failed build is reported and then replaced by an empty state, so that the caller's own
  // checks can still run.
  auto r = build_tray_state_from_parts(std::move(s), hidden, tray_hidden, sort, max);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : TrayServiceState{};
}

std::uint32_t png_width(const std::vector<std::uint8_t>& png) {
  auto img = render::decode_png(png);
  // An image that does not decode gives 0, which matches none of the expected widths.
  return img.ok() ? img->width : 0;
}

TEST(TrayState, EmptyState) {
  // The one project is hidden, so this must look the same as having none: the average is 0 and not
  // the result of dividing by zero.
  auto state = build({snapshot("a", "A", 10)}, 8, {"a"});
  EXPECT_TRUE(state.bars.empty());
  EXPECT_EQ(state.project_count, 0u);
  EXPECT_EQ(state.average_pct, 0);
  EXPECT_EQ(state.tooltip, "0 active projects");
  EXPECT_TRUE(state.next_commands.empty());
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
  // The icon widens by 8 px per bar, from 36 at three bars to 92 at ten, and stays within 32..96.
  // Eleven bars would need 100 and get 96. With 40 projects and a maximum of 255, the 96 px hold
  // just 16 bars, and that limit cuts the list. A maximum of 0 still shows one bar.
  const Case cases[] = {{5, 0, 32, 1},    {1, 8, 32, 1},    {2, 8, 32, 2},     {3, 8, 36, 3},
                        {4, 8, 44, 4},    {20, 8, 76, 8},   {9, 9, 84, 9},     {10, 10, 92, 10},
                        {11, 11, 96, 11}, {13, 13, 96, 13}, {15, 15, 96, 15},  {40, 255, 96, 16}};
  for (const auto& c : cases) {
    auto state = build(many(c.projects), c.max);
    EXPECT_EQ(png_width(state.icon_png), c.width) << c.projects << "/" << int(c.max);
    EXPECT_EQ(state.bars.size(), c.shown) << c.projects << "/" << int(c.max);
    // The count, the commands and the tooltip follow the bars that are shown, not the projects
    // that were passed in.
    EXPECT_EQ(state.project_count, c.shown);
    EXPECT_EQ(state.next_commands.size(), c.shown);
    EXPECT_TRUE(state.tooltip.starts_with(std::to_string(c.shown) + " active projects"));
  }
}

TEST(TrayState, NextCommandsAndAverage) {
  auto state = build({snapshot("hi", "Hi", 150, "/same"), snapshot("mid1", "Mid1", 40, "/same"),
                      snapshot("mid2", "Mid2", 40, "/other"), snapshot("neg", "Neg", -5),
                      snapshot("cut", "Zed", -10)},
                     4, {}, {}, settings::TrayBarSort::Progress);
  // Each value is limited to 0..100 before averaging: 100 + 40 + 40 + 0 is 180, and a quarter of
  // that is 45. "cut" has the lowest progress, falls outside the maximum of 4 and does not count.
  EXPECT_EQ(state.average_pct, 45);
  // Commands are keyed by project id, so two projects may share the same command.
  EXPECT_EQ(state.next_commands,
            (std::unordered_map<std::string, std::string>{
                {"hi", "/same"}, {"mid1", "/same"}, {"mid2", "/other"}, {"neg", "/kelpa-next"}}));
  EXPECT_EQ(state.tooltip, "4 active projects · Hi 100% · Mid1 40% · Mid2 40%");

  auto with_nan = build({snapshot("a", "A", std::nan("")), snapshot("b", "B", 50)});
  // The state keeps NaN as its average, and only the summary label turns it into 0%. NaN is
  // unequal to itself, hence isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(with_nan.average_pct));
}

TEST(TrayMenuModel, WithoutStateAndWithBars) {
  using K = MenuEntry::Kind;
  NativeMenu empty = build_native_menu(nullptr);
  // ASSERT stops the test here, as the lines below index into the menu. Six entries are the fixed
  // part; projects go between the two separators.
  ASSERT_EQ(empty.size(), 6u);
  EXPECT_EQ(empty[0], MenuEntry::item("show_dashboard", "Show Dashboard", true));
  EXPECT_EQ(empty[1], MenuEntry::item("preferences", "Preferences", true));
  EXPECT_EQ(empty[2], MenuEntry::item("overview", "0 active projects · avg 0%", false));
  EXPECT_EQ(empty[3].kind, K::Separator);
  EXPECT_EQ(empty[4].kind, K::Separator);
  EXPECT_EQ(empty[5], MenuEntry::item("quit", "Quit", true));

  auto state = build({snapshot("b", "Beta", 25), snapshot("a", "Alpha", 99.5),
                      snapshot("c", "Gamma", 0), snapshot("h", "Hidden", 1)},
                     8, {}, {"h"});
  NativeMenu m = build_native_menu(&state);
  ASSERT_EQ(m.size(), 9u);
  // 99.5 + 25 + 0 is 124.5, a third of which is 41.5 and rounds to 42. The hidden project is in
  // neither the sum nor the count.
  EXPECT_EQ(m[2].text, "3 active projects · avg 42%");
  std::vector<std::string> sub_ids;
  // Entries 4 to 6 are the projects, in name order although Beta was passed in first.
  for (std::size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(m[i].kind, K::Submenu);
    EXPECT_TRUE(m[i].enabled);
    ASSERT_EQ(m[i].children.size(), 2u);
    // The first child only shows the progress and cannot be chosen; the second carries the command
    // action.
    EXPECT_FALSE(m[i].children[0].enabled);
    EXPECT_EQ(m[i].children[1].text, "Copy Next Command");
    sub_ids.push_back(m[i].id);
  }
  EXPECT_EQ(sub_ids, (std::vector<std::string>{"project:a", "project:b", "project:c"}));
  EXPECT_EQ(m[4].text, "Alpha · 100%");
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
  // Ids such as "project:gone" parse well but must also name a project shown in this state. The
  // entries that are mere text, "overview" and the detail line, give no action either way.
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
  // References keep the recording in the test's own queues even if the runner is copied, and allow
  // the const call operator to add to them.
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
  // Makes both questions fail while the window keeps its state, which separates "no answer" from
  // "no".
  bool fail_queries = false;
  std::vector<std::string> calls;
  Result<bool> is_visible() override {
    if (fail_queries) return AppError::io("no answer");
    return visible;
  }
  Result<bool> is_focused() override {
    if (fail_queries) return AppError::io("no answer");
    return focused;
  }
  // Does its work and still returns an error, so tests that expect "show" and "focus" afterwards
  // prove that the caller goes on regardless.
  Result<void> unminimize() override { calls.push_back("unminimize"); minimized = false; return AppError::io("ignored"); }
  Result<void> show() override { calls.push_back("show"); visible = true; return ok(); }
  // A hidden window also loses focus, so the next toggle has to show it again.
  Result<void> hide() override { calls.push_back("hide"); visible = false; focused = false; return ok(); }
  Result<void> set_focus() override { calls.push_back("focus"); focused = true; return ok(); }
};

struct FakeItem : TrayItem {
  // Empty until the matching setter runs, which lets a test tell a value that was never set from
  // one set to its default.
  std::optional<render::IconImage> icon;
  std::optional<bool> is_template;
  std::optional<std::string> tooltip;
  std::optional<NativeMenu> menu;
  std::optional<std::string> fail_menu;
  Result<void> set_icon(const render::IconImage& i) override { icon = i; return ok(); }
  Result<void> set_icon_as_template(bool t) override { is_template = t; return ok(); }
  Result<void> set_tooltip(const std::string& t) override { tooltip = t; return ok(); }
  Result<void> set_menu(const NativeMenu& m) override {
    // Refuses before storing anything, so the earlier menu stays in place as it would after a
    // failed change.
    if (fail_menu) return AppError::io(*fail_menu);
    menu = m;
    return ok();
  }
};

struct FakeHost : TrayHost {
  std::optional<AppState> state;
  std::shared_ptr<FakeItem> item;
  std::optional<TrayItemSpec> built;
  std::shared_ptr<FakeWindow> main_window;
  std::vector<std::string> created;  // pages of created windows
  std::optional<std::string> create_error;
  // Queued work holds the host, as the real host's does until it has run: a test drops what it
  // leaves queued (drop_queued), or the host is never freed.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<std::function<void()>> tasks;
  std::vector<std::tuple<std::string, std::string, Json>> emitted;
  std::vector<std::string> clipboard;
  std::optional<int> exit_status;

  Result<void> build_tray_item(TrayItemSpec spec) override {
    // The specification is kept so that a test can inspect the start-up content and call its menu
    // handler directly.
    built = std::move(spec);
    item = std::make_shared<FakeItem>();
    return ok();
  }
  std::shared_ptr<TrayItem> tray_item(std::string_view id) override {
    return id == "main-tray" ? item : nullptr;
  }
  std::optional<tray::Context> context() override {
    // Without a registered state there is no context, and work that needs the database ends early.
    if (!state) return std::nullopt;
    return tray::Context{state->pool, state->home_dir};
  }
  std::shared_ptr<TrayWindow> window(std::string_view label) override {
    return label == "main" ? main_window : nullptr;
  }
  Result<void> create_window(std::string_view label, std::string_view page,
                             std::string_view title) override {
    // Records the page but does not set main_window, so the window still counts as absent and the
    // next call creates one again.
    if (create_error) return AppError::io(*create_error);
    EXPECT_EQ(label, "main");
    EXPECT_EQ(title, "KELPA Dashboard");
    created.emplace_back(page);
    return ok();
  }
  Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    // The views are copied into strings, because the record outlives the call.
    emitted.emplace_back(std::string(label), std::string(event), payload);
    return ok();
  }
  Result<void> write_clipboard_text(const std::string& text) override {
    clipboard.push_back(text);
    return ok();
  }
  // Records the status instead of ending the test process.
  void exit(int status) override { exit_status = status; }
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void run_after(std::chrono::milliseconds d, std::function<void()> task) override {
    timers.emplace_back(d, std::move(task));
  }
  void drop_queued() {
    timers.clear();
    tasks.clear();
  }
};

TEST(TrayRefresh, BurstsCoalesceIntoOneDelayedRebuild) {
  std::atomic<bool> pending{false};
  // A deque keeps references to its elements valid when more are added at the back. The task at
  // the front may therefore queue another while it is still running.
  std::deque<std::function<void()>> timers;
  std::vector<std::chrono::milliseconds> delays;
  DelayedRunnerFake runner{timers, delays};
  int rebuilds = 0;

  // Ten requests before the wait ends: one task, whose rebuild runs when 250 ms have passed.
  for (int i = 0; i < 10; ++i) service::request_coalesced(pending, runner, [&] { ++rebuilds; });
  // The first request set the flag and queued the task; the other nine found the flag set and
  // added nothing.
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)}));
  EXPECT_EQ(rebuilds, 0);
  // Run first, removed second: removing the function before the call would destroy what is being
  // called.
  timers.front()();
  timers.pop_front();
  EXPECT_EQ(rebuilds, 1);
  EXPECT_FALSE(pending.load());

  // A request made while a rebuild reads or applies finds the flag clear and gets its own
  // rebuild after a new wait.
  bool clear_during_rebuild = false;
  int second = 0;
  // The flag must be cleared before the rebuild starts. If it were cleared afterwards, the request
  // made inside would be dropped, and the tray would keep showing data read before the change.
  service::request_coalesced(pending, runner, [&] {
    clear_during_rebuild = !pending.load();
    service::request_coalesced(pending, runner, [&] { ++second; });
  });
  timers.front()();
  timers.pop_front();
  EXPECT_TRUE(clear_during_rebuild);
  // What is left is the inner request's own task. It has not run yet, because it waits its turn
  // like any other.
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
  // This flag belongs to the whole process, not to the host. Running the timer below clears it;
  // left set, it would swallow the refresh requests of later tests.
  EXPECT_TRUE(service::TRAY_REFRESH_PENDING.load());
  host->timers[0].second();  // no state registered: ends without effect
  EXPECT_FALSE(service::TRAY_REFRESH_PENDING.load());
  host->drop_queued();
}

TEST(TrayActions, LeftReleaseTogglesAndNothingElseDoes) {
  auto host = std::make_shared<FakeHost>();
  host->main_window = std::make_shared<FakeWindow>();
  auto& w = *host->main_window;
  using E = TrayEvent;

  // Each event differs in kind, button or button state from the release of a left click, the one
  // combination that toggles the window.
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
  // The fake changes its own state with each call, so this click leaves the window visible and
  // focused and the next one finds it that way.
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

  // The window is visible and focused from the click before, so if its answers came through it
  // would be hidden here.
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
  // No route gives the index page. A route loses all its leading slashes, so "//project/a-1"
  // becomes "project/a-1" and "/" becomes an empty page name.
  EXPECT_EQ(host->created, (std::vector<std::string>{"index.html", "settings", "project/a-1", ""}));

  host->create_error = "no display";
  auto r = service::show_dashboard_window(*host, std::nullopt);
  ASSERT_FALSE(r.ok());
  // The host's error comes back unchanged, with no text added.
  EXPECT_EQ(r.error(), AppError::io("no display"));

  ::testing::internal::CaptureStderr();
  // The toggle reports a failure on standard error, since its caller gets no result to look at.
  service::toggle_dashboard_window(host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to show dashboard from tray toggle: no display\n");

  // An existing window is brought forward and the route is not used.
  host->main_window = std::make_shared<FakeWindow>();
  EXPECT_TRUE(service::show_dashboard_window(*host, "/settings").ok());
  EXPECT_EQ(host->main_window->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST(TrayActions, MenuChoiceRunsInATask) {
  auto host = std::make_shared<FakeHost>();
  service::dispatch_menu_action(host, "quit");
  // The choice has only been queued at this point.
  EXPECT_EQ(host->tasks.size(), 1u);
  host->tasks[0]();  // no state registered: ends without effect
  host->drop_queued();
}

// --- against a real cache database ---

class TrayWithCache : public ::testing::Test {
 protected:
  // An ASSERT that fails in here makes the framework skip the test body, so the tests can rely on
  // host_ and its state.
  void SetUp() override {
    dir_ = kelpa::testing::make_temp_dir("kelpa-tray-");
    app::Paths paths{dir_ / "home", dir_ / "data", dir_ / "data" / "cache.db"};
    std::filesystem::create_directories(paths.home_dir);
    auto state = app::bootstrap_from_paths(paths);
    ASSERT_TRUE(state.ok()) << state.error().display();
    host_ = std::make_shared<FakeHost>();
    host_->state = state.value();
  }
  void TearDown() override {
    // host_ is still null if SetUp stopped early. Dropping the queue matters because queued work
    // may hold the host while the host holds the queue.
    if (host_) host_->drop_queued();
    std::filesystem::remove_all(dir_);
  }

  void store(std::string id, std::string name, double pct, std::string next) {
    // The id is copied, not moved, because the paths below are built from it.
    StoredProjectSnapshot s = snapshot(id, std::move(name), pct, std::move(next));
    s.root_path = (dir_ / "home" / "Documents" / id).string();
    s.planning_path = s.root_path + "/.planning";
    auto r = host_->state->pool->with_connection([&](store::Connection& c) {
      return store::project_repo::upsert_project_snapshot(c, s, {}, 1000);
    });
    ASSERT_TRUE(r.ok()) << r.error().display();
  }

  void hide_in_tray(std::vector<std::string> ids) {
    // Begins with default settings, so each call carries just the ids it is given and none from an
    // earlier call.
    settings::SettingsInput input = settings::SettingsInput::from_settings(settings::AppSettings{});
    input.tray_hidden_project_ids = std::move(ids);
    auto r = settings::save(*host_->state->pool, host_->state->home_dir, input);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }

  Json navigate(std::string route) {
    // The route is pasted into the JSON text without escaping, which works for routes free of
    // quotes and backslashes, like the ones used here.
    return Json::parse(R"({"event":"trayNavigate","data":{"route":")" + route + R"("}})");
  }

  std::filesystem::path dir_;
  std::shared_ptr<FakeHost> host_;
};

TEST_F(TrayWithCache, StateReadsSettingsAndProjects) {
  store("alpha", "Alpha", 50, "/kelpa-plan 2");
  store("beta", "Beta", 20, "/kelpa-next");
  store("gamma", "Gamma", 80, "/kelpa-x");
  hide_in_tray({"gamma"});
  // Neither the hidden list nor the sort order is passed in: both come from the settings saved in
  // the database.
  auto state = service::build_tray_state_for_app(*host_->context());
  ASSERT_TRUE(state.ok()) << state.error().display();
  EXPECT_EQ(state->tooltip, "2 active projects · Alpha 50% · Beta 20%");
  EXPECT_EQ(state->next_commands.at("alpha"), "/kelpa-plan 2");
  EXPECT_FALSE(state->next_commands.count("gamma"));
}

TEST_F(TrayWithCache, MenuChoices) {
  store("alpha", "Alpha", 50, "/kelpa-plan 2");
  store("beta", "Beta", 20, "/kelpa-next");
  host_->main_window = std::make_shared<FakeWindow>();

  // Called directly rather than through the dispatcher, so its effects are there when it returns.
  service::run_menu_action(*host_, "copy_next:beta");
  EXPECT_EQ(host_->clipboard, (std::vector<std::string>{"/kelpa-next"}));

  service::run_menu_action(*host_, "preferences");
  EXPECT_TRUE(host_->main_window->visible);
  EXPECT_TRUE(host_->main_window->focused);
  service::run_menu_action(*host_, "show_dashboard");
  service::run_menu_action(*host_, "project:alpha");
  // Copying a command sent no navigation; the three events come from the three choices that show
  // the window.
  ASSERT_EQ(host_->emitted.size(), 3u);
  EXPECT_EQ(host_->emitted[0], std::make_tuple(std::string("main"), std::string("trayNavigate"),
                                               navigate("/settings")));
  EXPECT_EQ(std::get<2>(host_->emitted[1]), navigate("/"));
  EXPECT_EQ(std::get<2>(host_->emitted[2]), navigate("/project/alpha"));

  // A menu offered before the project was hidden does nothing for it afterwards.
  hide_in_tray({"alpha"});
  // Hiding works at once because the id is checked against a state built from the database at the
  // time of the choice, not against the menu on display.
  service::run_menu_action(*host_, "copy_next:alpha");
  service::run_menu_action(*host_, "project:alpha");
  service::run_menu_action(*host_, "overview");
  service::run_menu_action(*host_, "project_detail:beta");
  EXPECT_EQ(host_->clipboard.size(), 1u);
  EXPECT_EQ(host_->emitted.size(), 3u);
  // None of the choices so far may have asked the host to exit.
  EXPECT_FALSE(host_->exit_status);

  service::run_menu_action(*host_, "quit");
  EXPECT_EQ(host_->exit_status, 0);
}

TEST_F(TrayWithCache, ShowFailureSendsNoNavigation) {
  host_->create_error = "display gone";
  ::testing::internal::CaptureStderr();
  service::run_menu_action(*host_, "show_dashboard");
  // The failure is printed and the route is not sent, as there is no window to receive it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to show dashboard from tray route: display gone\n");
  EXPECT_TRUE(host_->emitted.empty());

  // An absent window is created at the route's page, then told where to go.
  host_->create_error.reset();
  service::run_menu_action(*host_, "preferences");
  // The page name lacks the leading slash, while the event below carries the route with it.
  EXPECT_EQ(host_->created, (std::vector<std::string>{"settings"}));
  ASSERT_EQ(host_->emitted.size(), 1u);
  EXPECT_EQ(std::get<2>(host_->emitted[0]), navigate("/settings"));
}

TEST_F(TrayWithCache, SetupThenRefresh) {
  store("alpha", "Alpha", 50, "/a");
  store("beta", "Beta", 100, "/b");
  // Set-up builds the item from fixed content and does not read the two projects already stored;
  // they appear with the first refresh.
  ASSERT_TRUE(service::setup_tray(host_).ok());

  // Start-up content: placeholder icon, fixed tooltip, menu without projects.
  ASSERT_TRUE(host_->built);
  EXPECT_EQ(host_->built->id, "main-tray");
  EXPECT_EQ(host_->built->icon.width, 32u);
  EXPECT_EQ(host_->built->icon.height, 44u);
  EXPECT_EQ(host_->built->tooltip, "0 active projects");
  EXPECT_EQ(host_->built->menu, build_native_menu(nullptr));
  EXPECT_TRUE(host_->built->icon_as_template);
  EXPECT_EQ(host_->item->is_template, true);

  // Set-up asked for the first refresh; running it applies the stored projects.
  ASSERT_EQ(host_->timers.size(), 1u);
  host_->timers[0].second();
  // Refresh updates the item that set-up built, so this reference stays good for the rest of the
  // test.
  auto& item = *host_->item;
  ASSERT_TRUE(item.icon);
  EXPECT_EQ(item.icon->width, 32u);  // two bars
  EXPECT_EQ(item.tooltip, "2 active projects · Alpha 50% · Beta 100%");
  ASSERT_TRUE(item.menu);
  // The six fixed entries plus one submenu for each of the two projects.
  EXPECT_EQ(item.menu->size(), 8u);
  EXPECT_EQ((*item.menu)[2].text, "2 active projects · avg 75%");

  // The built item's menu handler hands the choice to a task.
  host_->built->on_menu_event("copy_next:alpha");
  // The handler itself copied nothing yet; the command reaches the clipboard when the task runs.
  ASSERT_EQ(host_->tasks.size(), 1u);
  host_->tasks[0]();
  EXPECT_EQ(host_->clipboard, (std::vector<std::string>{"/a"}));

  // A menu that cannot be set leaves the new icon and tooltip and the old menu.
  store("gamma", "Gamma", 0, "/c");
  item.fail_menu = "menu refused";
  // Taken as a copy, since a reference would follow the item and could not show a change.
  NativeMenu old_menu = *item.menu;
  ::testing::internal::CaptureStderr();
  service::refresh_tray(*host_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tray refresh failed: menu refused\n");
  // Three bars need 36 px. The new icon and tooltip beside the old menu show that the menu is set
  // after both of them.
  EXPECT_EQ(item.icon->width, 36u);
  EXPECT_TRUE(item.tooltip->starts_with("3 active projects"));
  EXPECT_EQ(item.menu, old_menu);
}

TEST_F(TrayWithCache, RefreshWithoutItemPrintsOneLine) {
  ::testing::internal::CaptureStderr();
  // The database is there but set-up never ran, so it is the missing item that stops the refresh.
  // The second call tries again and prints its own line; repeated failures are not suppressed.
  service::refresh_tray(*host_);
  service::refresh_tray(*host_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tray refresh failed: tray icon not initialized\n"
            "tray refresh failed: tray icon not initialized\n");
}

}  // namespace
}  // namespace kelpa::tray
