/*
 * Converts the user settings between the JSON input, the record, the stored row and the JSON
 * output, and loads and saves them through the connection pool. save checks the roots, builds the
 * record with from_input and writes the row that to_stored makes of it. load_or_initialize runs
 * the other way through from_stored, leaves out unusable roots and validates the rest; when there
 * is no row it saves the defaults. Both directions share the normalising functions, so blank roots
 * and unknown ranges are replaced whichever way a record arrives.
 */
#include "settings/settings.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/clock.h"
#include "core/json_read.h"
#include "scan/roots.h"
#include "store/pool.h"
#include "store/settings_repo.h"
#include "core/text.h"

namespace kelpa::settings {

using store::settings_repo::StoredSettings;

namespace {

// The position of a key is its field number: the case in read_field and the place in the array
// form of the input. A new or moved field must change both together, as well as the "7 elements"
// text in from_json.
constexpr const char* KEYS[] = {"scanRoots",        "hiddenProjectIds",   "trayHiddenProjectIds",
                                "autostartEnabled", "trayBarMaxProjects", "trayBarSort",
                                "globalSessionsDefaultRange"};
constexpr std::size_t FIELD_COUNT = std::size(KEYS);

// Starting from an explicit array makes an empty list come out as [] and not as null.
Json string_array(const std::vector<std::string>& items) {
  Json arr = Json::array();
  for (const auto& s : items) arr.push_back(s);
  return arr;
}

// Decodes one field of the input; false with the reader's message on refusal.
bool read_field(std::size_t index, const Json& v, SettingsInput& in, std::string& error) {
  // Each case stores into `in` only after its checks pass or through the list reader. The callers
  // give up at the first false, so a partly filled `in` is not handed on.
  switch (index) {
    case 0: return read_string_array(v, in.scan_roots, error);
    case 1: return read_string_array(v, in.hidden_project_ids, error);
    case 2: return read_string_array(v, in.tray_hidden_project_ids, error);
    case 3:
      if (!v.is_boolean()) { error = invalid_type(v, "a boolean"); return false; }
      in.autostart_enabled = v.get<bool>();
      return true;
    case 4:
      // Whole numbers from 0 to 255 pass; 256 and -1 are refused as invalid values. A number
      // written as 8.0 is a float to the JSON library and is refused as the wrong type.
      if (v.is_number_unsigned() || v.is_number_integer()) {
        bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 255
                                               : (v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255);
        if (!in_range) { error = invalid_value(v, "u8"); return false; }
        // The range check above makes this narrowing lossless.
        in.tray_bar_max_projects = static_cast<std::uint8_t>(v.get<std::int64_t>());
        return true;
      }
      error = invalid_type(v, "u8");
      return false;
    case 5: {
      if (!v.is_string()) { error = invalid_type(v, "string or map"); return false; }
      const auto& s = v.get_ref<const std::string&>();
      // Both spellings of recent activity are accepted here, but output and storage use only
      // "recent_activity".
      if (s == "name") in.tray_bar_sort = TrayBarSort::Name;
      else if (s == "progress") in.tray_bar_sort = TrayBarSort::Progress;
      else if (s == "recent_activity" || s == "recentActivity") in.tray_bar_sort = TrayBarSort::RecentActivity;
      else {
        error = unknown_variant(s, {"name", "progress", "recentActivity", "recent_activity"});
        return false;
      }
      return true;
    }
    // Any string passes at this point; from_input later turns an unknown range into "7d".
    case 6:
      if (!v.is_string()) { error = invalid_type(v, "a string"); return false; }
      in.global_sessions_default_range = v.get<std::string>();
      return true;
  }
  // Reached only for an index outside 0 to 6, which the loops up to FIELD_COUNT do not produce.
  return false;
}

// Text that is not JSON gives the parser's error, and JSON that the list reader refuses gives a
// store error. The library's exception is caught here so that callers deal only with a Result.
Result<std::vector<std::string>> parse_stored_list(const std::string& text) {
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return AppError::from_json(e);
  }
  std::vector<std::string> out;
  std::string error;
  if (!read_string_array(parsed, out, error)) return AppError::store(error);
  return out;
}

// The root's bytes with every control character written as \xNN, for one line of text.
std::string escaped(std::string_view root) {
  std::string out;
  for (char c : root) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // pass for control characters below 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      // The longest output is four characters and the closing NUL, as in \x1b, so eight bytes are
      // enough.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Says once per process that a stored root is left out: every scan, poll and tray refresh
// loads the settings, and the same line each time would say nothing new.
void report_skipped_root(const std::string& root) {
  // The mutex guards the set, since loads may run on several threads. The set keeps each distinct
  // skipped root until the process ends.
  static std::mutex mu;
  static std::set<std::string> said;
  std::lock_guard lock(mu);
  // insert tells in its second member whether the root is new, so the test and the marking are one
  // step.
  if (!said.insert(root).second) return;
  std::fprintf(stderr, "stored scan root skipped: \"%s\": %s\n", escaped(root).c_str(),
               scan::roots::CONTROL_CHARACTER_REASON);
  std::fflush(stderr);
}

// A stored root holding a control character names another folder than it shows (the system
// stops reading a path at a NUL byte), and walking it never ends. It is left out of the
// record, so that start-up goes on and the next save drops it, instead of failing every start.
std::vector<std::string> without_unusable_roots(std::vector<std::string> roots) {
  std::vector<std::string> kept;
  kept.reserve(roots.size());
  for (auto& root : roots) {
    if (scan::roots::has_control_character(root)) {
      report_skipped_root(root);
    } else {
      kept.push_back(std::move(root));
    }
  }
  // When every root was left out, normalising puts the default root in, so the result is never
  // empty.
  return normalize_scan_roots(std::move(kept));
}

}  // namespace

std::string_view tray_bar_sort_text(TrayBarSort sort) {
  switch (sort) {
    case TrayBarSort::Name: return "name";
    case TrayBarSort::Progress: return "progress";
    case TrayBarSort::RecentActivity: return "recent_activity";
  }
  // Covers a value outside the three enumerators, which a cast could produce, with the same text
  // as the default sort.
  return "recent_activity";
}

Json AppSettings::to_json() const {
  Json j = Json::object();
  j["scanRoots"] = string_array(scan_roots);
  j["hiddenProjectIds"] = string_array(hidden_project_ids);
  j["trayHiddenProjectIds"] = string_array(tray_hidden_project_ids);
  j["autostartEnabled"] = autostart_enabled;
  j["trayBarMaxProjects"] = tray_bar_max_projects;
  j["trayBarSort"] = tray_bar_sort_text(tray_bar_sort);
  j["globalSessionsDefaultRange"] = global_sessions_default_range;
  return j;
}

// Copies the fields unchanged; trimming and range checks happen when the input is saved.
SettingsInput SettingsInput::from_settings(const AppSettings& s) {
  SettingsInput in;
  in.scan_roots = s.scan_roots;
  in.hidden_project_ids = s.hidden_project_ids;
  in.tray_hidden_project_ids = s.tray_hidden_project_ids;
  in.autostart_enabled = s.autostart_enabled;
  in.tray_bar_max_projects = s.tray_bar_max_projects;
  in.tray_bar_sort = s.tray_bar_sort;
  in.global_sessions_default_range = s.global_sessions_default_range;
  return in;
}

// Exactly one outcome is filled in: the input with an empty error, or no input and the message of
// the first refusal.
SettingsInput::Decoded SettingsInput::from_json(const Json& value) {
  SettingsInput in;
  std::string error;
  // In the array form a value is known only by its position, so the length must match exactly
  // before any value is read.
  if (value.is_array()) {
    if (value.size() != FIELD_COUNT) {
      return {std::nullopt, "invalid length " + std::to_string(value.size()) +
                                ", expected struct SettingsInput with 7 elements"};
    }
    for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
      if (!read_field(i, value[i], in, error)) return {std::nullopt, error};
    }
    return {in, {}};
  }
  if (!value.is_object()) return {std::nullopt, invalid_type(value, "struct SettingsInput")};
  bool seen[FIELD_COUNT] = {};
  // Fields are read in the order they appear, as a streaming reader meets them; missing
  // ones are reported afterwards in field order.
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
      // A key that matches no entry falls through the whole inner loop and is ignored.
      if (it.key() != KEYS[i]) continue;
      if (!read_field(i, it.value(), in, error)) return {std::nullopt, error};
      seen[i] = true;
    }
  }
  // Runs only when every present field was readable, so a bad value wins over a missing one:
  // {"trayBarMaxProjects": 300} reports the 300, while {} reports scanRoots.
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    if (!seen[i]) return {std::nullopt, missing_field(KEYS[i])};
  }
  return {in, {}};
}

// For example, " ~/a ", "" and "~/a" become "~/a" and "~/a". The trimmed view points into `roots`,
// and emplace_back copies it into a string of its own.
std::vector<std::string> normalize_scan_roots(std::vector<std::string> roots) {
  std::vector<std::string> out;
  out.reserve(roots.size());
  for (const auto& root : roots) {
    std::string_view trimmed = text::trim(root);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  if (out.empty()) out.emplace_back(DEFAULT_SCAN_ROOT);
  return out;
}

// The match is case-sensitive, so "30D" becomes "7d".
std::string normalize_range(const std::string& range) {
  if (range == "7d" || range == "30d" || range == "90d" || range == "all") return range;
  return "7d";
}

// This is the check used on load; save runs its own loop with the check that also asks the file
// system.
Result<void> validate_settings(const std::vector<std::string>& scan_roots,
                               const std::filesystem::path& home_dir) {
  for (const auto& root : normalize_scan_roots(scan_roots)) {
    KELPA_TRY(scan::roots::validate_scan_root(root, home_dir));
  }
  return {};
}

// Cannot fail: blank roots and unknown ranges are replaced, not refused. Project ids are taken as
// they are, duplicates included.
AppSettings from_input(const SettingsInput& input) {
  AppSettings s;
  s.scan_roots = normalize_scan_roots(input.scan_roots);
  s.hidden_project_ids = input.hidden_project_ids;
  s.tray_hidden_project_ids = input.tray_hidden_project_ids;
  s.autostart_enabled = input.autostart_enabled;
  s.tray_bar_max_projects = input.tray_bar_max_projects;
  s.tray_bar_sort = input.tray_bar_sort;
  s.global_sessions_default_range = normalize_range(input.global_sessions_default_range);
  return s;
}

// The three lists are stored as JSON text, which parse_stored_list reads back. The range is
// normalised again because a record need not have come through from_input.
Result<StoredSettings> to_stored(const AppSettings& s) {
  StoredSettings st;
  st.scan_roots_json = string_array(s.scan_roots).dump();
  st.hidden_project_ids_json = string_array(s.hidden_project_ids).dump();
  st.tray_hidden_project_ids_json = string_array(s.tray_hidden_project_ids).dump();
  st.autostart_enabled = s.autostart_enabled;
  st.tray_bar_max_projects = s.tray_bar_max_projects;
  st.tray_bar_sort = std::string(tray_bar_sort_text(s.tray_bar_sort));
  st.global_sessions_default_range = normalize_range(s.global_sessions_default_range);
  return st;
}

// An unknown sort is an error, while an unknown range quietly becomes "7d". Only the spellings of
// tray_bar_sort_text are accepted, so "recentActivity", valid in the input, is refused here.
Result<AppSettings> from_stored(const StoredSettings& st) {
  AppSettings s;
  KELPA_ASSIGN_OR_RETURN(auto roots, parse_stored_list(st.scan_roots_json));
  s.scan_roots = normalize_scan_roots(std::move(roots));
  KELPA_ASSIGN_OR_RETURN(s.hidden_project_ids, parse_stored_list(st.hidden_project_ids_json));
  KELPA_ASSIGN_OR_RETURN(s.tray_hidden_project_ids, parse_stored_list(st.tray_hidden_project_ids_json));
  if (st.tray_bar_sort == "recent_activity") s.tray_bar_sort = TrayBarSort::RecentActivity;
  else if (st.tray_bar_sort == "progress") s.tray_bar_sort = TrayBarSort::Progress;
  else if (st.tray_bar_sort == "name") s.tray_bar_sort = TrayBarSort::Name;
  else return AppError::store("unknown tray sort value: " + st.tray_bar_sort);
  s.global_sessions_default_range = normalize_range(st.global_sessions_default_range);
  s.autostart_enabled = st.autostart_enabled;
  s.tray_bar_max_projects = st.tray_bar_max_projects;
  return s;
}

Result<AppSettings> load_or_initialize(store::Pool& pool, const std::filesystem::path& home_dir) {
  KELPA_ASSIGN_OR_RETURN(auto row, pool.with_connection([](store::Connection& conn) {
    return store::settings_repo::load_settings(conn);
  }));
  // The defaults take the same path as a user's save, so a refused default root makes the first
  // load fail and leaves no row.
  if (!row) return save(pool, home_dir, SettingsInput::from_settings(AppSettings{}));
  KELPA_ASSIGN_OR_RETURN(AppSettings s, from_stored(*row));
  // This must come before validation, where a single refused root fails the whole load. Only the
  // returned record changes; the stored row keeps the dropped root until the next save.
  s.scan_roots = without_unusable_roots(std::move(s.scan_roots));
  KELPA_TRY(validate_settings(s.scan_roots, home_dir));
  return s;
}

Result<AppSettings> save(store::Pool& pool, const std::filesystem::path& home_dir,
                         const SettingsInput& input) {
  // The textual rule of validate_settings, with the file system's word on each root, in order.
  for (const auto& root : normalize_scan_roots(input.scan_roots)) {
    KELPA_TRY(scan::roots::validate_saved_scan_root(root, home_dir));
  }
  // from_input normalises the same list again, so the roots stored are exactly those checked
  // above.
  AppSettings s = from_input(input);
  KELPA_ASSIGN_OR_RETURN(StoredSettings stored, to_stored(s));
  const std::int64_t now = unix_timestamp();
  KELPA_TRY(pool.with_connection([&](store::Connection& conn) {
    return store::settings_repo::save_settings(conn, stored, now);
  }));
  // The record is returned from memory, not read back. Only the settings row is written here;
  // autostart_enabled is stored without touching the login entry.
  return s;
}

}  // namespace kelpa::settings
