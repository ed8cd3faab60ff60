// The user settings: the record, its input and stored forms, defaults, normalisation,
// validation, and the two operations through which all other code reads and writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "store/settings_repo.h"

namespace kelpa::store {
class Pool;
}

namespace kelpa::settings {

enum class TrayBarSort : std::uint8_t { Name = 0, Progress = 1, RecentActivity = 2 };

// "name", "progress" or "recent_activity".
std::string_view tray_bar_sort_text(TrayBarSort sort);

struct AppSettings {
  std::vector<std::string> scan_roots{"~/Documents"};
  std::vector<std::string> hidden_project_ids;
  std::vector<std::string> tray_hidden_project_ids;
  bool autostart_enabled = false;
  std::uint8_t tray_bar_max_projects = 8;
  TrayBarSort tray_bar_sort = TrayBarSort::RecentActivity;
  std::string global_sessions_default_range = "7d";

  bool operator==(const AppSettings&) const = default;

  // Keys in field order: "scanRoots", "hiddenProjectIds", "trayHiddenProjectIds",
  // "autostartEnabled", "trayBarMaxProjects", "trayBarSort", "globalSessionsDefaultRange".
  Json to_json() const;
};

// The argument of settings::save: the same seven fields, as the user interface sent them.
struct SettingsInput {
  std::vector<std::string> scan_roots;
  std::vector<std::string> hidden_project_ids;
  std::vector<std::string> tray_hidden_project_ids;
  bool autostart_enabled = false;
  std::uint8_t tray_bar_max_projects = 8;
  TrayBarSort tray_bar_sort = TrayBarSort::RecentActivity;
  std::string global_sessions_default_range = "7d";

  static SettingsInput from_settings(const AppSettings& s);

  // Reads the JSON object (all seven keys required, others ignored) or the seven values as an
  // array in field order. The error is the reader's message, e.g. "missing field `trayBarSort`".
  struct Decoded;
  static Decoded from_json(const Json& value);
};

struct SettingsInput::Decoded {
  std::optional<SettingsInput> input;
  std::string error;
};

inline constexpr const char* DEFAULT_SCAN_ROOT = "~/Documents";

// Trims Unicode white space from each root and drops the empty ones, keeping order and
// duplicates; an empty result becomes the one default root.
std::vector<std::string> normalize_scan_roots(std::vector<std::string> roots);

// The range when it is exactly "7d", "30d", "90d" or "all", else "7d".
std::string normalize_range(const std::string& range);

// Validates the normalised roots in order against the home folder; the first refusal is
// returned as is.
Result<void> validate_settings(const std::vector<std::string>& scan_roots,
                               const std::filesystem::path& home_dir);

AppSettings from_input(const SettingsInput& input);
Result<store::settings_repo::StoredSettings> to_stored(const AppSettings& settings);
Result<AppSettings> from_stored(const store::settings_repo::StoredSettings& stored);

// The stored settings, validated, or the defaults stored on first use. Any thread but a
// blocking-pool one.
Result<AppSettings> load_or_initialize(store::Pool& pool, const std::filesystem::path& home_dir);

// Validates, normalises and stores the input; returns the record as stored. Nothing is
// written when validation fails.
Result<AppSettings> save(store::Pool& pool, const std::filesystem::path& home_dir,
                         const SettingsInput& input);

}  // namespace kelpa::settings
