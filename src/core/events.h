// Application events and the two progress-message families. Each encodes as {"event": wire
// name} plus, for a variant with fields, {"data": {...}} with snake-case keys in field order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"

namespace kelpa {

namespace app_event {
struct BootReady { std::string cache_path; };
struct SettingsChanged {};
struct TrayNavigate { std::string route; };
struct DailyActivityUpdated {};
struct ProjectUpdated { std::string id; };
struct SessionNew { std::string id; std::optional<std::string> project_id; };
struct WatcherStatusChanged {};
}  // namespace app_event

using AppEvent = std::variant<app_event::BootReady, app_event::SettingsChanged, app_event::TrayNavigate,
                              app_event::DailyActivityUpdated, app_event::ProjectUpdated,
                              app_event::SessionNew, app_event::WatcherStatusChanged>;

namespace scan_event {
struct Started { std::uint64_t root_count = 0; };
struct RootStarted { std::string root_path; };
// `projects_total`: the planning folders this run's walks have found so far, the current
// root's included, so the page can show how far the run has come.
struct ProjectFound {
  std::string project_id, project_name, root_path;
  std::uint64_t projects_total = 0;
};
struct ProjectParsed { std::string project_id, project_name; };
// `file_path` is the planning folder and `message` the fixed text of every such message; the
// first issue found, when known, names the file and the cause for the page's alert.
struct ProjectParseError {
  std::string project_id, project_name, file_path, message;
  std::string issue_file_path, issue_kind, issue_message;  // empty: not known
};
struct Finished { std::uint64_t discovered_count = 0, parsed_count = 0, error_count = 0; };
}  // namespace scan_event

using ScanEvent = std::variant<scan_event::Started, scan_event::RootStarted, scan_event::ProjectFound,
                               scan_event::ProjectParsed, scan_event::ProjectParseError,
                               scan_event::Finished>;

namespace session_index_event {
struct App { AppEvent event; };
struct Started { std::uint64_t root_count = 0; };
// `file_count`: the reports to come for the folder: one per session log found under it, all of
// which this run reads or settles, and one per folder inside it that could not be read.
struct SourceStarted {
  std::string source, root_path;
  std::uint64_t file_count = 0;
};
struct FileIndexed {
  std::string source, source_path;
  std::uint64_t sessions_persisted = 0;
  bool live_partial = false;
};
struct FileIndexError { std::string source, source_path, message; };
struct Finished {
  std::uint64_t files_processed = 0, sessions_persisted = 0, unmatched_count = 0, error_count = 0;
};
}  // namespace session_index_event

using SessionIndexEvent =
    std::variant<session_index_event::App, session_index_event::Started,
                 session_index_event::SourceStarted, session_index_event::FileIndexed,
                 session_index_event::FileIndexError, session_index_event::Finished>;

// The tagged encoding of each record.
Json event_json(const AppEvent& event);
Json event_json(const ScanEvent& event);
Json event_json(const SessionIndexEvent& event);

// The wire name of an application event ("settingsChanged", "project:updated", ...).
std::string_view event_name(const AppEvent& event);

// Compact text of a JSON value: no white space, UTF-8 kept as is, invalid UTF-8 replaced.
std::string compact(const Json& value);

}  // namespace kelpa
