// The tray service: the state one refresh shows, the menu built from it, the status item's
// set-up and coalesced refreshes, and what clicks and menu choices do to the "main" window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "settings/settings.h"
#include "store/project_repo.h"
#include "tray/tray_host.h"
#include "tray/menu.h"
#include "tray/model.h"

namespace kelpa::tray::service {

inline constexpr const char* TRAY_ID = "main-tray";
inline constexpr const char* MAIN_WINDOW = "main";
inline constexpr const char* WINDOW_TITLE = "KELPA Dashboard";
inline constexpr std::chrono::milliseconds REFRESH_DELAY{250};

// Set while a refresh task has been started and has not yet begun to read its data; only the
// request that sets it starts a task. The program's one global variable.
inline std::atomic<bool> TRAY_REFRESH_PENDING{false};

// Everything one refresh shows. Invariants: project_count == bars.size() ==
// next_commands.size(); every key of next_commands is the id of one bar.
struct TrayServiceState {
  std::vector<model::TrayProjectBar> bars;
  std::string tooltip;
  std::vector<std::uint8_t> icon_png;
  std::unordered_map<std::string, std::string> next_commands;
  std::uint64_t project_count = 0;
  double average_pct = 0;  // of the shown bars, each clamped to 0..100; NaN if one is NaN
};

struct NativeTrayUpdate {
  std::vector<std::uint8_t> icon_png;
  std::string tooltip;
};

// The icon size for l = min(max(maximum, 1), selected) bars: width min(max(8l, 20), 84) + 12.
TrayIconSize icon_size_for(std::size_t selected, std::uint8_t maximum);

// Selects, fits and draws; fails with Store carrying the renderer's message. Any thread.
Result<TrayServiceState> build_tray_state_from_parts(
    std::vector<store::project_repo::StoredProjectSnapshot> snapshots,
    const std::vector<std::string>& hidden_ids, const std::vector<std::string>& tray_hidden_ids,
    settings::TrayBarSort sort, std::uint8_t maximum);

// Loads the settings and every stored project (one pooled connection) and builds the state.
// Reads only. A worker thread, never the main thread.
Result<TrayServiceState> build_tray_state_for_app(const Context& context);

NativeTrayUpdate native_tray_update(const TrayServiceState& state);
// The placeholder icon (32 × 44, three empty bars) and "0 active projects".
Result<NativeTrayUpdate> startup_tray_update();

// "Show Dashboard", "Preferences", the disabled summary, a separator, one submenu per bar
// (disabled detail line, "Copy Next Command"), a separator, "Quit".
NativeMenu build_native_menu(const TrayServiceState* state);

Result<void> apply_macos_template_icon(TrayItem& item);

// Creates the status item with the start-up content and requests the first refresh.
// Main thread, once.
Result<void> setup_tray(const std::shared_ptr<TrayHost>& host);

// Coalesces: only the call that sets `pending` from clear schedules `rebuild` after the
// delay; the scheduled task clears `pending` before rebuilding. Never waits.
using DelayedRunner = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
void request_coalesced(std::atomic<bool>& pending, const DelayedRunner& run_after,
                       std::function<void()> rebuild);

// Any thread; never fails, never waits. A rebuild follows 250 ms after the winning request.
void request_tray_refresh(const std::shared_ptr<TrayHost>& host);

// The rebuild itself: state, icon, template flag, tooltip, menu. Prints
// "tray refresh failed: {message}" on failure. A worker thread.
void refresh_tray(TrayHost& host);

// --- clicks, menu choices and the window ---

// A left-button release toggles the window; every other event is ignored. Main thread.
void handle_tray_event(const std::shared_ptr<TrayHost>& host, const TrayEvent& event);

// Hides the window when visible and focused, else brings it forward; creates it when absent.
void toggle_dashboard_window(const std::shared_ptr<TrayHost>& host);

// Hands the choice to a task and returns at once. Main thread.
void dispatch_menu_action(const std::shared_ptr<TrayHost>& host, std::string id);

// The task body of a menu choice: resolves against a fresh state and acts.
void run_menu_action(TrayHost& host, const std::string& id);

// Project actions only for a project the state shows.
std::optional<TrayMenuAction> resolve_menu_action(std::string_view id,
                                                  const TrayServiceState& state);

// Brings "main" forward (the route is unused then), or creates it at the route's page.
Result<void> show_dashboard_window(TrayHost& host, const std::optional<std::string>& route);

}  // namespace kelpa::tray::service
