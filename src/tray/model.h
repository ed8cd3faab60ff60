// The tray's project records and the choice of which projects get a bar, in which order.
// Pure computation over the values handed in; callable on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "store/project_repo.h"

namespace kelpa::tray::model {

// The tray's view of one stored project. The percentage is carried exactly as stored.
struct TrayProject {
  std::optional<std::int64_t> last_activity_at;
  std::string id;
  std::string name;
  std::string next_command;
  double milestone_progress_pct = 0;

  static TrayProject from_snapshot(store::project_repo::StoredProjectSnapshot snapshot);
};

// One bar of the icon and one project row of the menu. progress_pct is unclamped.
struct TrayProjectBar {
  std::optional<std::int64_t> last_activity_at;
  std::string id;
  std::string name;
  double progress_pct = 0;

  bool operator==(const TrayProjectBar&) const = default;
};

// The projects in neither hidden list (exact, case-sensitive id match), sorted stably by
// `sort` with the id as the last key, cut to max(maximum, 1) bars. No upper bound here: the
// icon fitting never shows more than 16.
std::vector<TrayProjectBar> visible_tray_projects(const std::vector<TrayProject>& projects,
                                                  const std::vector<std::string>& hidden_ids,
                                                  const std::vector<std::string>& tray_hidden_ids,
                                                  settings::TrayBarSort sort, std::uint8_t maximum);

// IEEE 754 totalOrder as an integer key: a larger key is a larger value, +0 above -0,
// positive NaNs above +inf and negative NaNs below -inf.
std::int64_t total_order_key(double value);

}  // namespace kelpa::tray::model

namespace kelpa::tray::service {

// The size request handed to the icon renderer. scale travels with the size and is not read
// by the renderer; a template image must be 44 pixels high.
struct TrayIconSize {
  std::uint32_t width = 32;
  std::uint32_t height = 44;
  std::uint32_t scale = 2;
  std::uint8_t max_bars = 8;
  bool template_image = true;
};

}  // namespace kelpa::tray::service
