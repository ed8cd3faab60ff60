#include "platform/gtk_compat.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using kelpa::platform::RenderingEnvironment;

const char* const NAMES[] = {"WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL", "WEBKIT_WEB_RENDER_DEVICE_FILE"};
using Env = std::map<std::string, std::optional<std::string>>;

Env read(gchar** environ_list) {
  Env env;
  for (const char* name : NAMES) {
    const gchar* v = g_environ_getenv(environ_list, name);
    env[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  return env;
}

// Restores the three variables of the test process after each case.
class RenderingEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar** now = g_get_environ();
    saved_ = read(now);
    g_strfreev(now);
  }
  void TearDown() override { set(saved_); }
  static void set(const Env& env) {
    for (const auto& [name, value] : env) {
      if (value) {
        g_setenv(name.c_str(), value->c_str(), TRUE);
      } else {
        g_unsetenv(name.c_str());
      }
    }
  }
  Env saved_;
};

TEST_F(RenderingEnvironmentTest, sets_only_what_the_user_left_open_and_gives_launched_programs_the_users_own) {
  const auto none = std::nullopt;
  struct Case {
    const char* what;
    bool render_node;
    Env user;
    Env ours;  // this process's environment afterwards
  } cases[] = {
      {"no GPU",
       false,
       {{NAMES[0], none}, {NAMES[1], none}, {NAMES[2], none}},
       {{NAMES[0], "1"}, {NAMES[1], "disable"}, {NAMES[2], "/dev/null"}}},
      {"no GPU, the user's GDK choice kept",
       false,
       {{NAMES[0], none}, {NAMES[1], "always"}, {NAMES[2], none}},
       {{NAMES[0], "1"}, {NAMES[1], "always"}, {NAMES[2], "/dev/null"}}},
      {"a GPU",
       true,
       {{NAMES[0], none}, {NAMES[1], none}, {NAMES[2], none}},
       {{NAMES[0], none}, {NAMES[1], none}, {NAMES[2], none}}},
      {"the user chose the renderer",
       false,
       {{NAMES[0], "0"}, {NAMES[1], none}, {NAMES[2], none}},
       {{NAMES[0], "0"}, {NAMES[1], none}, {NAMES[2], none}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.user);
    RenderingEnvironment rendering;
    rendering.apply(c.render_node);
    gchar** now = g_get_environ();
    EXPECT_EQ(read(now), c.ours);
    g_strfreev(now);
    GAppLaunchContext* launch = rendering.new_user_launch_context();
    gchar** launched = g_app_launch_context_get_environment(launch);
    EXPECT_EQ(read(launched), c.user);
    g_strfreev(launched);
    g_object_unref(launch);
  }
}

}  // namespace
