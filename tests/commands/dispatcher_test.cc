/*
 * Checks how command arguments are read and how a named command is answered. The Args tests build
 * a reader straight over parsed JSON and compare the refusal text in full, with an empty string
 * meaning the argument was accepted. The Dispatch tests go through invoke_command instead, on a
 * state booted in a temporary home, and look at the reply's ok flag and value. A refused argument
 * answers with a plain string, while a refused scan root answers with an object that has a kind.
 */
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "store/migrations.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace kelpa::commands {
namespace {

using testing::TempHome;

// Accepts a message and drops it, so a test can only learn whether a channel was resolved, not
// what was sent on it.
class NullChannel : public Channel {
 public:
  Result<void> send(const Json&) override { return {}; }
};

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// "__CHANNEL__:4" resolves, other text gives null. The string check comes first because reading a
// number such as 5 as a string would throw.
const ChannelResolver CHANNELS = [](const Json& v) -> std::shared_ptr<Channel> {
  if (v.is_string() && v.get<std::string>().rfind("__CHANNEL__:", 0) == 0) return std::make_shared<NullChannel>();
  return nullptr;
};

TEST(Args, OptionalIntegerIsStrict) {
  struct Case {
    const char* args;
    // Holds nullopt for an absent value and for a refused one alike; only the error tells the two
    // apart.
    std::optional<std::int64_t> value;
    const char* error;  // empty: accepted
  };
  // The integer rows sit on the edge of the range: -9223372036854775808 is the smallest i64 and is
  // accepted, while 9223372036854775808 is one past the largest and is refused as an invalid
  // value, not an invalid type. 2.0 is refused although it is whole.
  const Case cases[] = {
      {R"({})", std::nullopt, ""},
      {R"({"page":null})", std::nullopt, ""},
      {R"({"page":3})", 3, ""},
      {R"({"page":-9223372036854775808})", INT64_MIN, ""},
      {R"({"page":1.5})", std::nullopt, "invalid args `page` for command `list_project_sessions`: invalid type: floating point `1.5`, expected i64"},
      {R"({"page":2.0})", std::nullopt, "invalid args `page` for command `list_project_sessions`: invalid type: floating point `2.0`, expected i64"},
      {R"({"page":"1"})", std::nullopt, "invalid args `page` for command `list_project_sessions`: invalid type: string \"1\", expected i64"},
      {R"({"page":9223372036854775808})", std::nullopt, "invalid args `page` for command `list_project_sessions`: invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    Args reader("list_project_sessions", args, CHANNELS);
    auto r = reader.optional_i64("page");
    EXPECT_EQ(r.error, c.error) << c.args;
    EXPECT_EQ(r.value, c.value) << c.args;
  }
}

TEST(Args, TextAndChannelRefusals) {
  struct Case {
    const char* args;
    const char* key;
    enum { Required, Optional, Chan } kind;
    const char* error;
  };
  // A null is where the readers differ: the required string refuses it with a type error, distinct
  // from the missing key error, and the optional string accepts it.
  const Case cases[] = {
      {R"({})", "projectId", Case::Required, "invalid args `projectId` for command `get_project`: command get_project missing required key projectId"},
      {R"({"projectId":null})", "projectId", Case::Required, "invalid args `projectId` for command `get_project`: invalid type: null, expected a string"},
      {R"({"projectId":7})", "projectId", Case::Required, "invalid args `projectId` for command `get_project`: invalid type: integer `7`, expected a string"},
      {R"({"projectId":"p"})", "projectId", Case::Required, ""},
      {R"({"sort":null})", "sort", Case::Optional, ""},
      {R"({"sort":true})", "sort", Case::Optional, "invalid args `sort` for command `get_project`: invalid type: boolean `true`, expected a string"},
      {R"({})", "onEvent", Case::Chan, "invalid args `onEvent` for command `get_project`: command get_project missing required key onEvent"},
      {R"({"onEvent":"__CHANNEL__:4"})", "onEvent", Case::Chan, ""},
  };
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    Args reader("get_project", args, CHANNELS);
    std::string error = c.kind == Case::Required ? reader.required_string(c.key).error
                        : c.kind == Case::Optional ? reader.optional_string(c.key).error
                                                   : reader.channel(c.key).error;
    EXPECT_EQ(error, c.error) << c.args;
  }
  // The number gets no channel from the resolver. Only the presence of an error is checked, so its
  // wording may change freely.
  Json bad = Json::parse(R"({"onEvent":5})");
  EXPECT_FALSE(Args("scan_projects", bad, CHANNELS).channel("onEvent").error.empty());
}

// Members are built in the order they are declared: the state boots from home, and the context
// takes the state and app, so it must stay last. Each test gets its own set.
class Dispatch : public ::testing::Test {
 protected:
  TempHome home;
  AppState state = testing::boot_state(home);
  testing::RecordingApp app;
  CommandContext ctx{state, app};

  CommandReply call(std::string_view name, const char* args) {
    return invoke_command(name, Json::parse(args), ctx, CHANNELS);
  }
};

TEST_F(Dispatch, UnknownNamesAreRefusedWithoutRunningAnything) {
  // These miss get_settings by letter case, a trailing space and one extra letter, so names must
  // match exactly. The empty name leaves two spaces in the message.
  for (const char* name : {"Get_settings", "get_settings ", "get_settingss", ""}) {
    auto reply = call(name, "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(std::string("Command ") + name + " not found"));
  }
}

TEST_F(Dispatch, SettingsCommandsAnswerWithRecordsAndErrors) {
  auto boot = call("get_boot_status", "{}");
  ASSERT_TRUE(boot.ok);
  EXPECT_EQ(boot.value["migrationsApplied"], store::migrations::LATEST_VERSION);

  // Other fields are missing here too, but the reply names just one, hiddenProjectIds.
  auto missing = call("save_settings", R"({"input":{"scanRoots":[]}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            Json("invalid args `input` for command `save_settings`: missing field `hiddenProjectIds`"));

  auto no_input = call("save_settings", "{}");
  EXPECT_EQ(no_input.value,
            Json("invalid args `input` for command `save_settings`: command save_settings missing required key input"));

  // All the fields decode this time, so the refusal comes from checking the root itself and
  // carries the offending path.
  auto invalid_root = call("save_settings", R"({"input":{"scanRoots":["/"],"hiddenProjectIds":[],"trayHiddenProjectIds":[],
      "autostartEnabled":false,"trayBarMaxProjects":8,"trayBarSort":"name","globalSessionsDefaultRange":"7d"}})");
  EXPECT_FALSE(invalid_root.ok);
  EXPECT_EQ(invalid_root.value["kind"], "invalidScanRoot");
  EXPECT_EQ(invalid_root.value["path"], "/");
  EXPECT_TRUE(app.events().empty());

  // Still reports the default root, so none of the refused saves above changed what is watched.
  auto status = call("get_watcher_status", "{}");
  ASSERT_TRUE(status.ok);
  // The default root, ~/Documents, is not in the test's home.
  EXPECT_EQ(status.value, Json::parse(R"({"roots":[],"missingScanRoots":[{"root":"~/Documents","path":")" +
                                      (home.path() / "Documents").string() + R"("}]})"));
}

}  // namespace
}  // namespace kelpa::commands
