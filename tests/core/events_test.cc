/*
 * Pins the JSON text that event_json gives for three families of events, with the name under event
 * and the fields under data. Each test walks a table, encodes every row, passes it through compact
 * and compares exact strings, so a renamed key, a changed order or a dropped field fails. A
 * session index event can also carry a whole app event inside it.
 */
#include <gtest/gtest.h>

#include "core/events.h"

namespace kelpa {
namespace {

TEST(Events, AppEventEncoding) {
  struct Case {
    AppEvent event;
    const char* json;
  };
  // An event without fields has no data key at all, rather than an empty object. A missing project
  // is different: SessionNew with std::nullopt still writes project_id, as null. The names follow
  // no single style, so they can't be derived from the type: SettingsChanged gives
  // settingsChanged, but ProjectUpdated gives project:updated.
  const Case cases[] = {
      {app_event::SettingsChanged{}, R"({"event":"settingsChanged"})"},
      {app_event::DailyActivityUpdated{}, R"({"event":"daily_activity_updated"})"},
      {app_event::WatcherStatusChanged{}, R"({"event":"watcher:status-changed"})"},
      {app_event::BootReady{"/d/cache.db"}, R"({"event":"bootReady","data":{"cache_path":"/d/cache.db"}})"},
      {app_event::TrayNavigate{"/projects/p"}, R"({"event":"trayNavigate","data":{"route":"/projects/p"}})"},
      {app_event::ProjectUpdated{"p-1"}, R"({"event":"project:updated","data":{"id":"p-1"}})"},
      {app_event::SessionNew{"claude:s", std::nullopt}, R"({"event":"session:new","data":{"id":"claude:s","project_id":null}})"},
      {app_event::SessionNew{"codex:s", "p-1"}, R"({"event":"session:new","data":{"id":"codex:s","project_id":"p-1"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(event_json(c.event)), c.json);
}

TEST(Events, ScanEventEncoding) {
  struct Case {
    ScanEvent event;
    const char* json;
  };
  const Case cases[] = {
      {scan_event::Started{0}, R"({"event":"started","data":{"root_count":0}})"},
      {scan_event::RootStarted{"/h/a \"b\"\\c\n"}, R"({"event":"rootStarted","data":{"root_path":"/h/a \"b\"\\c\n"}})"},
      {scan_event::ProjectFound{"p", "Pé", "/r", 12}, R"({"event":"projectFound","data":{"project_id":"p","project_name":"Pé","root_path":"/r","projects_total":12}})"},
      {scan_event::ProjectParsed{"p", "P"}, R"({"event":"projectParsed","data":{"project_id":"p","project_name":"P"}})"},
      {scan_event::ProjectParseError{"p", "P", "/r/.planning/ROADMAP.md", "m\x01", "", "", ""},
       R"({"event":"projectParseError","data":{"project_id":"p","project_name":"P","file_path":"/r/.planning/ROADMAP.md","message":"m\u0001"}})"},
      {scan_event::ProjectParseError{"p", "P", "/r/.planning", "m", "/r/.planning/STATE.md", "frontmatter", "bad"},
       R"({"event":"projectParseError","data":{"project_id":"p","project_name":"P","file_path":"/r/.planning","message":"m",)"
       R"("issue_file_path":"/r/.planning/STATE.md","issue_kind":"frontmatter","issue_message":"bad"}})"},
      {scan_event::Finished{3, 2, 0}, R"({"event":"finished","data":{"discovered_count":3,"parsed_count":2,"error_count":0}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(event_json(c.event)), c.json);
}

TEST(Events, SessionIndexEventEncoding) {
  struct Case {
    SessionIndexEvent event;
    const char* json;
  };
  // The App row nests the inner event's full encoding under data, its own event key included.
  // Counts of zero are written, not dropped, as the Finished row shows.
  const Case cases[] = {
      {session_index_event::App{app_event::DailyActivityUpdated{}}, R"({"event":"app","data":{"event":"daily_activity_updated"}})"},
      {session_index_event::Started{2}, R"({"event":"started","data":{"root_count":2}})"},
      {session_index_event::SourceStarted{"claude", "/h/.claude/projects", 3}, R"({"event":"sourceStarted","data":{"source":"claude","root_path":"/h/.claude/projects","file_count":3}})"},
      {session_index_event::FileIndexed{"codex", "/s.jsonl", 1, true}, R"({"event":"fileIndexed","data":{"source":"codex","source_path":"/s.jsonl","sessions_persisted":1,"live_partial":true}})"},
      {session_index_event::FileIndexError{"claude", "/s.jsonl", "denied"}, R"({"event":"fileIndexError","data":{"source":"claude","source_path":"/s.jsonl","message":"denied"}})"},
      {session_index_event::Finished{0, 0, 0, 0}, R"({"event":"finished","data":{"files_processed":0,"sessions_persisted":0,"unmatched_count":0,"error_count":0}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(event_json(c.event)), c.json);
}

}  // namespace
}  // namespace kelpa
