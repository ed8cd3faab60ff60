/*
 * Turns the three event variants into tagged JSON records, and JSON values into text. In each
 * encoder std::visit picks the lambda for the alternative held; it copies the fields into an
 * object and passes that to tagged, which puts it under the wire name. Json keeps insertion order,
 * so the order of the assignments is the key order on the wire. Application events take their
 * names from event_name, while the other two families spell theirs in their visitors. A session
 * index event can wrap an application event, whose complete record then becomes the outer record's
 * data.
 */
#include "core/events.h"

namespace kelpa {

namespace {

// Inherits from every lambda given and merges their call operators into one overload set, so
// std::visit can choose by the type of the alternative held. Without a generic lambda in the set,
// an alternative that no lambda accepts is a compile error.
template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
// Deduces the base classes from the lambdas in the braces, as closure types have no names to write
// out.
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

// The whole record of an event without fields: it has no "data" key at all, rather than a null
// one. The name is copied into the record, so the view need only last for the call.
Json tagged(std::string_view name) {
  Json j = Json::object();
  j["event"] = name;
  return j;
}

// Builds on the short form so that "event" is inserted first and "data" second. The payload is
// taken by value and moved in, which spares a copy when the caller moves it too.
Json tagged(std::string_view name, Json data) {
  Json j = tagged(name);
  j["data"] = std::move(data);
  return j;
}

// An absent value becomes an explicit null, so its key stays in the record. Both arms are spelled
// as Json because the conditional operator needs one common type.
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// The views point at string literals, so they stay valid after the event is gone. There is no
// catch-all lambda: a new alternative does not compile until it is named here.
std::string_view event_name(const AppEvent& event) {
  return std::visit(overloaded{
                        [](const app_event::BootReady&) { return "bootReady"; },
                        [](const app_event::SettingsChanged&) { return "settingsChanged"; },
                        [](const app_event::TrayNavigate&) { return "trayNavigate"; },
                        [](const app_event::DailyActivityUpdated&) { return "daily_activity_updated"; },
                        [](const app_event::ProjectUpdated&) { return "project:updated"; },
                        [](const app_event::SessionNew&) { return "session:new"; },
                        [](const app_event::WatcherStatusChanged&) { return "watcher:status-changed"; },
                    },
                    event);
}

// Alternatives without a lambda of their own reach the generic one at the end and get a record
// with the name alone, so SettingsChanged gives {"event":"settingsChanged"}. A new alternative
// with fields therefore compiles without a lambda here, but its record carries no data until one
// is added.
Json event_json(const AppEvent& event) {
  // Looked up once for all branches. The lambdas may capture it by reference because they run
  // before this function returns.
  const std::string_view name = event_name(event);
  return std::visit(overloaded{
                        [&](const app_event::BootReady& e) {
                          Json d = Json::object();
                          d["cache_path"] = e.cache_path;
                          return tagged(name, std::move(d));
                        },
                        [&](const app_event::TrayNavigate& e) {
                          Json d = Json::object();
                          d["route"] = e.route;
                          return tagged(name, std::move(d));
                        },
                        [&](const app_event::ProjectUpdated& e) {
                          Json d = Json::object();
                          d["id"] = e.id;
                          return tagged(name, std::move(d));
                        },
                        [&](const app_event::SessionNew& e) {
                          Json d = Json::object();
                          d["id"] = e.id;
                          // Present even without a project: a session "s1" with none gives
                          // {"id":"s1","project_id":null} as its data.
                          d["project_id"] = optional_text(e.project_id);
                          return tagged(name, std::move(d));
                        },
                        [&](const auto&) { return tagged(name); },
                    },
                    event);
}

// Each alternative has its own lambda and its name sits beside its fields, so a new one must be
// added here to compile. Started with two roots gives {"event":"started","data":{"root_count":2}}.
Json event_json(const ScanEvent& event) {
  return std::visit(overloaded{
                        [](const scan_event::Started& e) {
                          Json d = Json::object();
                          d["root_count"] = e.root_count;
                          return tagged("started", std::move(d));
                        },
                        [](const scan_event::RootStarted& e) {
                          Json d = Json::object();
                          d["root_path"] = e.root_path;
                          return tagged("rootStarted", std::move(d));
                        },
                        [](const scan_event::ProjectFound& e) {
                          Json d = Json::object();
                          d["project_id"] = e.project_id;
                          d["project_name"] = e.project_name;
                          d["root_path"] = e.root_path;
                          d["projects_total"] = e.projects_total;
                          return tagged("projectFound", std::move(d));
                        },
                        [](const scan_event::ProjectParsed& e) {
                          Json d = Json::object();
                          d["project_id"] = e.project_id;
                          d["project_name"] = e.project_name;
                          return tagged("projectParsed", std::move(d));
                        },
                        [](const scan_event::ProjectParseError& e) {
                          Json d = Json::object();
                          d["project_id"] = e.project_id;
                          d["project_name"] = e.project_name;
                          d["file_path"] = e.file_path;
                          d["message"] = e.message;
                          // The path alone decides for all three issue keys. With an empty path
                          // the kind and message are left out even if they are set; with a path
                          // they are written even if empty.
                          if (!e.issue_file_path.empty()) {
                            d["issue_file_path"] = e.issue_file_path;
                            d["issue_kind"] = e.issue_kind;
                            d["issue_message"] = e.issue_message;
                          }
                          return tagged("projectParseError", std::move(d));
                        },
                        [](const scan_event::Finished& e) {
                          Json d = Json::object();
                          d["discovered_count"] = e.discovered_count;
                          d["parsed_count"] = e.parsed_count;
                          d["error_count"] = e.error_count;
                          return tagged("finished", std::move(d));
                        },
                    },
                    event);
}

// An App event is encoded by the AppEvent overload and nested whole, giving for example
// {"event":"app","data":{"event":"project:updated","data":{"id":"p1"}}}. The names "started" and
// "finished" also occur among scan events, and the two "finished" records hold different keys, so
// a reader must know which family a record belongs to.
Json event_json(const SessionIndexEvent& event) {
  return std::visit(overloaded{
                        [](const session_index_event::App& e) { return tagged("app", event_json(e.event)); },
                        [](const session_index_event::Started& e) {
                          Json d = Json::object();
                          d["root_count"] = e.root_count;
                          return tagged("started", std::move(d));
                        },
                        [](const session_index_event::SourceStarted& e) {
                          Json d = Json::object();
                          d["source"] = e.source;
                          d["root_path"] = e.root_path;
                          d["file_count"] = e.file_count;
                          return tagged("sourceStarted", std::move(d));
                        },
                        [](const session_index_event::FileIndexed& e) {
                          Json d = Json::object();
                          d["source"] = e.source;
                          d["source_path"] = e.source_path;
                          d["sessions_persisted"] = e.sessions_persisted;
                          d["live_partial"] = e.live_partial;
                          return tagged("fileIndexed", std::move(d));
                        },
                        [](const session_index_event::FileIndexError& e) {
                          Json d = Json::object();
                          d["source"] = e.source;
                          d["source_path"] = e.source_path;
                          d["message"] = e.message;
                          return tagged("fileIndexError", std::move(d));
                        },
                        [](const session_index_event::Finished& e) {
                          Json d = Json::object();
                          d["files_processed"] = e.files_processed;
                          d["sessions_persisted"] = e.sessions_persisted;
                          d["unmatched_count"] = e.unmatched_count;
                          d["error_count"] = e.error_count;
                          return tagged("finished", std::move(d));
                        },
                    },
                    event);
}

// An indent of -1 puts everything on one line. The replace handler matters because dump by default
// throws on invalid UTF-8; here such bytes become U+FFFD instead.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kelpa
