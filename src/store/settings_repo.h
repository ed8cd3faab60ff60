// The single row of the settings table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::store::settings_repo {

// One row of the settings table, columns in row order; the settings module converts it to and
// from its validated record.
struct StoredSettings {
  std::string scan_roots_json;
  std::string hidden_project_ids_json;
  std::string tray_hidden_project_ids_json;
  bool autostart_enabled = false;
  std::uint8_t tray_bar_max_projects = 8;
  std::string tray_bar_sort;
  std::string global_sessions_default_range;
};

// The seven columns of row 1, or nothing when the table is empty.
Result<std::optional<StoredSettings>> load_settings(Connection& conn);

// Upserts row 1; created_at is set on the first write only, updated_at on every write.
Result<void> save_settings(Connection& conn, const StoredSettings& stored, std::int64_t now);

}  // namespace kelpa::store::settings_repo
