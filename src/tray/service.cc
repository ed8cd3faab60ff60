/*
 * Builds what the tray shows from settings and stored projects, and pushes it to the host's tray
 * item and window. A refresh selects and fits the bars, draws the icon, then sets icon, tooltip
 * and menu on the item. Set-up must come first: it creates the item with placeholder content and
 * only then asks for a refresh. Menu choices run as spawned tasks that build a fresh state of
 * their own. Scheduled and spawned tasks hold a strong reference to the host, the item's callbacks
 * a weak one.
 */
#include "tray/service.h"

#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/events.h"
#include "store/pool.h"
#include "tray/render.h"

namespace kelpa::tray::service {
namespace {

void print_line(std::string_view prefix, const AppError& error) {
  std::string line = std::string(prefix) + error.display() + "\n";
  std::fputs(line.c_str(), stderr);
}

double clamp_pct(double pct) {
  // NaN is passed on, so one NaN makes the whole average NaN.
  if (std::isnan(pct)) return pct;
  return std::min(std::max(pct, 0.0), 100.0);
}

// Unminimize, show, focus: each failure is ignored and does not stop the next.
void bring_forward(TrayWindow& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

// "/settings" → "settings", "/" → "" (the root page); no route → the default page.
std::string page_for_route(const std::optional<std::string>& route) {
  if (!route) return "index.html";
  std::string_view r = *route;
  while (r.starts_with('/')) r.remove_prefix(1);
  return std::string(r);
}

}  // namespace

TrayIconSize icon_size_for(std::size_t selected, std::uint8_t maximum) {
  TrayIconSize size;
  size.max_bars = maximum;
  size.height = render::TEMPLATE_HEIGHT;
  size.scale = 2;
  size.template_image = true;
  if (selected == 0) {
    size.width = 32;
    return size;
  }
  // One bar gives max(8, 20) + 12 = 32, three give 24 + 12 = 36, and from eleven on the width
  // stays at 84 + 12 = 96.
  std::size_t l = std::min<std::size_t>(std::max<std::uint8_t>(maximum, 1), selected);
  size.width = static_cast<std::uint32_t>(std::min<std::size_t>(std::max<std::size_t>(8 * l, 20), 84) + 12);
  return size;
}

Result<TrayServiceState> build_tray_state_from_parts(
    std::vector<store::project_repo::StoredProjectSnapshot> snapshots,
    const std::vector<std::string>& hidden_ids, const std::vector<std::string>& tray_hidden_ids,
    settings::TrayBarSort sort, std::uint8_t maximum) {
  std::vector<model::TrayProject> projects;
  projects.reserve(snapshots.size());
  for (auto& s : snapshots) projects.push_back(model::TrayProject::from_snapshot(std::move(s)));

  std::vector<model::TrayProjectBar> bars =
      model::visible_tray_projects(projects, hidden_ids, tray_hidden_ids, sort, maximum);
  // The width comes from the count before fitting and is kept afterwards. With maximum and count
  // both 20 it is 96, which fits 16 bars, so four are dropped below. The renderer repeats the
  // fitting with the same size and arrives at the same number, so icon, menu and tooltip agree.
  TrayIconSize size = icon_size_for(bars.size(), maximum);
  if (!bars.empty()) {
    std::size_t l = std::min<std::size_t>(std::max<std::uint8_t>(maximum, 1), bars.size());
    bars.resize(render::fitted_bar_count(size.width, l, true));
  }

  TrayServiceState state;
  // Bars carry no command, so commands are gathered from projects by id. Ids are expected to be
  // distinct; for a repeated id the last project's command wins.
  std::unordered_set<std::string> shown;
  for (const auto& b : bars) shown.insert(b.id);
  for (const auto& p : projects)
    if (shown.count(p.id)) state.next_commands[p.id] = p.next_command;

  double sum = 0;
  // Progress of 120 and 30 averages (100 + 30) / 2 = 65.
  for (const auto& b : bars) sum += clamp_pct(b.progress_pct);
  state.average_pct = bars.empty() ? 0.0 : sum / static_cast<double>(bars.size());
  state.tooltip = menu::format_tooltip(bars);

  render::RenderedIcon icon = render::render_tray_icon_png(bars, size);
  if (!icon.ok()) return AppError::store(*icon.error);
  state.icon_png = std::move(icon.png);
  // Counted before the move on the next line empties bars.
  state.project_count = bars.size();
  state.bars = std::move(bars);
  return state;
}

Result<TrayServiceState> build_tray_state_for_app(const Context& context) {
  // Settings are loaded before this function takes its own connection, so it holds none while that
  // runs.
  KELPA_ASSIGN_OR_RETURN(settings::AppSettings settings,
                         settings::load_or_initialize(*context.pool, context.home_dir));
  auto conn = context.pool->acquire();
  if (!conn) return AppError::store(conn.error().display());
  KELPA_ASSIGN_OR_RETURN(auto snapshots, conn->run([](store::Connection& c) {
    return store::project_repo::list_projects_without_snapshot(c);
  }));
  return build_tray_state_from_parts(std::move(snapshots), settings.hidden_project_ids,
                                     settings.tray_hidden_project_ids, settings.tray_bar_sort,
                                     settings.tray_bar_max_projects);
}

// Copies instead of moving, because refresh_tray still builds the menu from the same state.
NativeTrayUpdate native_tray_update(const TrayServiceState& state) {
  return {state.icon_png, state.tooltip};
}

Result<NativeTrayUpdate> startup_tray_update() {
  TrayIconSize size;
  size.width = 32;
  size.height = render::TEMPLATE_HEIGHT;
  size.scale = 2;
  size.max_bars = 8;
  size.template_image = true;
  render::RenderedIcon icon = render::render_tray_icon_png({}, size);
  if (!icon.ok()) return AppError::store(*icon.error);
  return NativeTrayUpdate{std::move(icon.png), std::string(menu::STARTUP_TOOLTIP)};
}

// A null state gives the start-up menu: the fixed summary text and no project entries, which
// leaves the two separators next to each other. Project item ids are a prefix plus the project id,
// and the prefixes must match what menu::parse_menu_action expects when a choice comes back.
NativeMenu build_native_menu(const TrayServiceState* state) {
  NativeMenu m;
  m.push_back(MenuEntry::item(std::string(menu::ID_SHOW_DASHBOARD), "Show Dashboard", true));
  m.push_back(MenuEntry::item(std::string(menu::ID_PREFERENCES), "Preferences", true));
  m.push_back(MenuEntry::item(
      std::string(menu::ID_OVERVIEW),
      state ? menu::portfolio_summary_label(state->project_count, state->average_pct)
            : std::string(menu::STARTUP_SUMMARY),
      false));
  m.push_back(MenuEntry::separator());
  if (state) {
    for (const auto& bar : state->bars) {
      MenuEntry sub;
      sub.kind = MenuEntry::Kind::Submenu;
      sub.id = std::string(menu::PREFIX_PROJECT) + bar.id;
      sub.text = menu::project_menu_label(bar);
      sub.enabled = true;
      sub.children.push_back(MenuEntry::item(std::string(menu::PREFIX_PROJECT_DETAIL) + bar.id,
                                              menu::project_detail_label(bar), false));
      sub.children.push_back(MenuEntry::item(std::string(menu::PREFIX_COPY_NEXT) + bar.id,
                                              "Copy Next Command", true));
      m.push_back(std::move(sub));
    }
  }
  m.push_back(MenuEntry::separator());
  m.push_back(MenuEntry::item(std::string(menu::ID_QUIT), "Quit", true));
  return m;
}

Result<void> apply_macos_template_icon(TrayItem& item) { return item.set_icon_as_template(true); }

Result<void> setup_tray(const std::shared_ptr<TrayHost>& host) {
  KELPA_ASSIGN_OR_RETURN(NativeTrayUpdate startup, startup_tray_update());
  KELPA_ASSIGN_OR_RETURN(render::IconImage icon, render::decode_png(startup.icon_png));

  TrayItemSpec spec;
  spec.id = TRAY_ID;
  spec.icon = std::move(icon);
  spec.tooltip = std::move(startup.tooltip);
  spec.menu = build_native_menu(nullptr);
  spec.icon_as_template = true;
  // The item lives as long as the host; weak references keep the two from owning each other.
  std::weak_ptr<TrayHost> weak = host;
  spec.on_tray_event = [weak](const TrayEvent& event) {
    if (auto h = weak.lock()) handle_tray_event(h, event);
  };
  spec.on_menu_event = [weak](const std::string& id) {
    if (auto h = weak.lock()) dispatch_menu_action(h, id);
  };
  KELPA_TRY(host->build_tray_item(std::move(spec)));

  auto item = host->tray_item(TRAY_ID);
  if (!item) return AppError::store("tray icon not initialized");
  KELPA_TRY(apply_macos_template_icon(*item));

  // Comes last: refresh_tray fails when the item can't be found, and any earlier error returns
  // without scheduling a refresh.
  request_tray_refresh(host);
  return ok();
}

// pending is captured by reference, so it must outlive the scheduled task. run_after has to run
// the task eventually, or the flag stays set and every later request returns early. With the 250
// ms delay, requests at 0, 100 and 200 ms lead to one rebuild at about 250 ms; one at 260 ms
// schedules the next for about 510 ms.
void request_coalesced(std::atomic<bool>& pending, const DelayedRunner& run_after,
                       std::function<void()> rebuild) {
  bool expected = false;
  // A flag already set means a waiting task has yet to read its data, and that read will cover
  // this request too.
  if (!pending.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) return;
  run_after(REFRESH_DELAY, [&pending, rebuild = std::move(rebuild)] {
    // Cleared before the data is read, so a request from now on gets a rebuild of its own.
    pending.exchange(false, std::memory_order_seq_cst);
    rebuild();
  });
}

void request_tray_refresh(const std::shared_ptr<TrayHost>& host) {
  if (!host) return;
  std::shared_ptr<TrayHost> h = host;
  request_coalesced(
      TRAY_REFRESH_PENDING,
      [h](std::chrono::milliseconds delay, std::function<void()> task) {
        h->run_after(delay, std::move(task));
      },
      [h] { refresh_tray(*h); });
}

void refresh_tray(TrayHost& host) {
  std::optional<Context> app = host.context();
  if (!app) return;
  // Wrapped in a lambda so each early return ends in the one error print below. Finished steps
  // aren't undone: if setting the tooltip fails, the new icon stays beside the old menu.
  auto apply = [&]() -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(TrayServiceState state, build_tray_state_for_app(*app));
    NativeTrayUpdate update = native_tray_update(state);
    auto item = host.tray_item(TRAY_ID);
    if (!item) return AppError::store("tray icon not initialized");
    KELPA_ASSIGN_OR_RETURN(render::IconImage icon, render::decode_png(update.icon_png));
    KELPA_TRY(item->set_icon(icon));
    KELPA_TRY(apply_macos_template_icon(*item));
    KELPA_TRY(item->set_tooltip(update.tooltip));
    KELPA_TRY(item->set_menu(build_native_menu(&state)));
    return ok();
  };
  Result<void> r = apply();
  if (!r) print_line("tray refresh failed: ", r.error());
}

void handle_tray_event(const std::shared_ptr<TrayHost>& host, const TrayEvent& event) {
  // Only the release counts, so a click with separate press and release events toggles once.
  if (event.kind == TrayEvent::Kind::Click && event.button == TrayEvent::Button::Left &&
      event.state == TrayEvent::ButtonState::Up)
    toggle_dashboard_window(host);
}

void toggle_dashboard_window(const std::shared_ptr<TrayHost>& host) {
  auto window = host->window(MAIN_WINDOW);
  if (!window) {
    Result<void> r = show_dashboard_window(*host, std::nullopt);
    if (!r) print_line("failed to show dashboard from tray toggle: ", r.error());
    return;
  }
  auto visible = window->is_visible();
  // A failed query counts as no, so in doubt the window is brought forward, not hidden. A visible
  // but unfocused window is brought forward as well.
  bool is_visible = visible.ok() && visible.value();
  bool is_focused = false;
  if (is_visible) {
    auto focused = window->is_focused();
    is_focused = focused.ok() && focused.value();
  }
  if (is_visible && is_focused) {
    (void)window->hide();
    return;
  }
  bring_forward(*window);
}

// Takes the id by value so the task owns it after the event callback has returned; the captured h
// keeps the host alive for the task.
void dispatch_menu_action(const std::shared_ptr<TrayHost>& host, std::string id) {
  std::shared_ptr<TrayHost> h = host;
  h->spawn([h, id = std::move(id)] { run_menu_action(*h, id); });
}

void run_menu_action(TrayHost& host, const std::string& id) {
  std::optional<Context> app = host.context();
  if (!app) return;
  // The menu may be older than the stored data, so the id is checked against a new state; a
  // project hidden since then resolves to nothing.
  auto state = build_tray_state_for_app(*app);
  if (!state) return;
  std::optional<TrayMenuAction> action = resolve_menu_action(id, state.value());
  if (!action) return;

  switch (action->kind) {
    case TrayMenuAction::Kind::Quit:
      host.exit(0);
      return;
    case TrayMenuAction::Kind::CopyNextCommand: {
      // A second read, so the command copied is the freshest one stored.
      auto fresh = build_tray_state_for_app(*app);
      if (!fresh) return;
      // The project can have left the selection between the two reads; then the clipboard is left
      // as it was.
      auto it = fresh->next_commands.find(action->project_id);
      if (it != fresh->next_commands.end()) (void)host.write_clipboard_text(it->second);
      return;
    }
    case TrayMenuAction::Kind::ShowDashboard:
    case TrayMenuAction::Kind::Preferences:
    case TrayMenuAction::Kind::OpenProject: {
      std::optional<std::string> route = action->navigation_route();
      Result<void> shown = show_dashboard_window(host, route);
      if (!shown) {
        print_line("failed to show dashboard from tray route: ", shown.error());
        return;
      }
      // show_dashboard_window only brings an existing window forward, so this event is what
      // carries the route to it; with no route it carries "/".
      Json payload = event_json(AppEvent{app_event::TrayNavigate{route.value_or("/")}});
      (void)host.emit_to(MAIN_WINDOW, "trayNavigate", payload);
      return;
    }
  }
}

std::optional<TrayMenuAction> resolve_menu_action(std::string_view id,
                                                  const TrayServiceState& state) {
  std::optional<TrayMenuAction> action = menu::parse_menu_action(id);
  if (!action) return std::nullopt;
  switch (action->kind) {
    case TrayMenuAction::Kind::ShowDashboard:
    case TrayMenuAction::Kind::Preferences:
    case TrayMenuAction::Kind::Quit:
      return action;
    case TrayMenuAction::Kind::OpenProject:
    case TrayMenuAction::Kind::CopyNextCommand:
      if (state.next_commands.count(action->project_id)) return action;
      return std::nullopt;
  }
  return std::nullopt;
}

Result<void> show_dashboard_window(TrayHost& host, const std::optional<std::string>& route) {
  if (auto window = host.window(MAIN_WINDOW)) {
    // bring_forward drops its errors, so this path reports success even when the window could not
    // be shown.
    bring_forward(*window);
    return ok();
  }
  Result<void> created = host.create_window(MAIN_WINDOW, page_for_route(route), WINDOW_TITLE);
  if (!created) return AppError::io(created.error().display());
  return ok();
}

}  // namespace kelpa::tray::service
