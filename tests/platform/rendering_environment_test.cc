/*
 * Checks how the process environment is adjusted for rendering, the script engine and fonts, and
 * that programs launched for the user still see the user's own values. Each table-driven case puts
 * the user's variables in place, builds a fresh RenderingEnvironment, applies one adjustment, then
 * compares this process's environment and the launch environment with what is expected. The
 * process environment is shared by all these tests, so the fixture saves the variables in NAMES
 * before a test and puts them back afterwards. The font test goes further and loads the written
 * file into fontconfig to see which font foreign family names resolve to.
 */
#include "platform/gtk_compat.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace {

using kelpa::platform::RenderingEnvironment;

const char* const NAMES[] = {"WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL", "WEBKIT_WEB_RENDER_DEVICE_FILE",
                             "FONTCONFIG_FILE"};
using Env = std::map<std::string, std::optional<std::string>>;

// Every requested name gets an entry, nullopt when unset, so comparing two maps tells an unset
// variable from one set to an empty string and also catches a variable that should have stayed
// unset.
Env read(gchar** environ_list, std::span<const char* const> names = NAMES) {
  Env env;
  for (const char* name : names) {
    const gchar* v = g_environ_getenv(environ_list, name);
    env[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  return env;
}

// The named variables of the environment the programs started for the user get.
Env launched_with(const RenderingEnvironment& rendering, std::span<const char* const> names = NAMES) {
  GAppLaunchContext* launch = rendering.new_user_launch_context();
  // The returned array belongs to the caller, so both it and the context are released once read
  // has copied the values into strings.
  gchar** launched = g_app_launch_context_get_environment(launch);
  Env env = read(launched, names);
  g_strfreev(launched);
  g_object_unref(launch);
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
  // Touches only the names in the map: nullopt unsets a variable, and names left out keep their
  // value. That lets the font test change FONTCONFIG_FILE alone.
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

const auto NONE = std::nullopt;

TEST_F(RenderingEnvironmentTest, sets_only_what_the_user_left_open_and_gives_launched_programs_the_users_own) {
  const auto none = NONE;
  // With no render node and nothing set, three variables are filled in; a GDK_GL of "always"
  // survives while the other two are still set. A renderer variable already at "0" stops all of
  // it, so GDK_GL and the device file stay unset.
  struct Case {
    const char* what;
    bool render_node;
    Env user;
    Env ours;  // this process's environment afterwards
  } cases[] = {
      {"no GPU",
       false,
       {{NAMES[0], none}, {NAMES[1], none}, {NAMES[2], none}, {NAMES[3], none}},
       {{NAMES[0], "1"}, {NAMES[1], "disable"}, {NAMES[2], "/dev/null"}, {NAMES[3], none}}},
      {"no GPU, the user's GDK choice kept",
       false,
       {{NAMES[0], none}, {NAMES[1], "always"}, {NAMES[2], none}, {NAMES[3], none}},
       {{NAMES[0], "1"}, {NAMES[1], "always"}, {NAMES[2], "/dev/null"}, {NAMES[3], none}}},
      {"a GPU",
       true,
       {{NAMES[0], none}, {NAMES[1], none}, {NAMES[2], none}, {NAMES[3], none}},
       {{NAMES[0], none}, {NAMES[1], none}, {NAMES[2], none}, {NAMES[3], none}}},
      {"the user chose the renderer",
       false,
       {{NAMES[0], "0"}, {NAMES[1], none}, {NAMES[2], none}, {NAMES[3], none}},
       {{NAMES[0], "0"}, {NAMES[1], none}, {NAMES[2], none}, {NAMES[3], none}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.user);
    // Built after the user's values are in place and anew for each case, so nothing carries over
    // from the case before.
    RenderingEnvironment rendering;
    rendering.apply(c.render_node);
    // g_get_environ returns a copy, so it has to be taken after apply to show the changes.
    gchar** now = g_get_environ();
    EXPECT_EQ(read(now), c.ours);
    g_strfreev(now);
    EXPECT_EQ(launched_with(rendering), c.user);
  }
}

TEST_F(RenderingEnvironmentTest, the_script_engine_is_lightened_where_the_user_left_it_open_and_launched_programs_get_the_users_own) {
  const char* const engine[] = {"JSC_useDFGJIT", "JSC_useConcurrentJIT", "JSC_numberOfGCMarkers", "JSC_useWasm"};
  // The fixture saves only the variables in NAMES, so this test keeps the engine's variables
  // itself and restores them after the loop. The checks in the loop are EXPECT, not ASSERT, so a
  // failed one still reaches that restore.
  gchar** start = g_get_environ();
  const Env saved = read(start, engine);
  g_strfreev(start);
  const auto none = NONE;
  struct Case {
    const char* what;
    Env user;
    Env ours;
  } cases[] = {
      {"left open",
       {{engine[0], none}, {engine[1], none}, {engine[2], none}, {engine[3], none}},
       {{engine[0], "0"}, {engine[1], "0"}, {engine[2], "1"}, {engine[3], "0"}}},
      {"the user's own choice for the compilers",
       {{engine[0], "1"}, {engine[1], none}, {engine[2], none}, {engine[3], none}},
       {{engine[0], "1"}, {engine[1], "0"}, {engine[2], "1"}, {engine[3], "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.user);
    RenderingEnvironment rendering;
    rendering.lighten_script_engine();
    gchar** now = g_get_environ();
    EXPECT_EQ(read(now, engine), c.ours);
    g_strfreev(now);
    EXPECT_EQ(launched_with(rendering, engine), c.user);
  }
  set(saved);
}

// The first family fontconfig's configuration puts in a pattern for `family`, and the family
// of the font it then picks, under `config`: what WebKit compares before taking a font.
std::pair<std::string, std::string> resolve(FcConfig* config, const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  // Substitution edits the pattern in place, so index 0 read below is the family the configuration
  // put first, not necessarily the one asked for. A null config means fontconfig's current one.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* configured = nullptr;
  FcChar8* matched = nullptr;
  FcPatternGetString(pattern, FC_FAMILY, 0, &configured);
  if (match) FcPatternGetString(match, FC_FAMILY, 0, &matched);
  // The strings fontconfig returned point into the patterns, so they are copied before the
  // patterns are destroyed.
  std::pair<std::string, std::string> out{configured ? reinterpret_cast<const char*>(configured) : "",
                                          matched ? reinterpret_cast<const char*>(matched) : ""};
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return out;
}

TEST(FontAliasConfig, escapes_the_names_it_writes) {
  const std::string text = kelpa::platform::font_alias_config("/etc/a&b/fonts.conf", "Sans <&> \"Q\"", {"It's"});
  EXPECT_NE(text.find("<include ignore_missing=\"yes\">/etc/a&amp;b/fonts.conf</include>"), std::string::npos);
  EXPECT_NE(text.find("<family>It&apos;s</family>"), std::string::npos);
  EXPECT_NE(text.find("<prefer><family>Sans &lt;&amp;&gt; &quot;Q&quot;</family></prefer>"), std::string::npos);
}

TEST_F(RenderingEnvironmentTest, foreign_system_fonts_resolve_under_the_written_file_to_the_sans_serif_font) {
  // Cleared before fontconfig is first asked here, so the reference font does not come from a file
  // the user's variable names.
  g_unsetenv("FONTCONFIG_FILE");
  const std::string sans_serif = resolve(nullptr, "sans-serif").second;
  ASSERT_FALSE(sans_serif.empty()) << "no font installed";
  // An installed font of that name would match itself, and the comparison with the sans-serif font
  // would fail.
  if (resolve(nullptr, "-apple-system").second == "-apple-system") GTEST_SKIP() << "-apple-system is installed";

  gchar* tmp = g_dir_make_tmp("kelpa-fonts-XXXXXX", nullptr);
  ASSERT_NE(tmp, nullptr);
  const std::filesystem::path root = tmp;
  g_free(tmp);
  // Only the parent exists at this point, so the first case also needs the call to create the run
  // folder.
  const std::string dir = (root / "run").string();
  const std::string written = dir + "/fonts.conf";

  // The third case starts with FONTCONFIG_FILE already naming the file written by the earlier
  // cases. That value is not the user's choice, so launched programs must get the variable unset.
  struct Case {
    const char* what;
    std::optional<std::string> user;  // FONTCONFIG_FILE at start
    std::optional<std::string> kept;  // what launched programs get
  } cases[] = {
      {"no file of the user's", NONE, NONE},
      {"the user's file included and handed on", "/etc/fonts/fonts.conf", "/etc/fonts/fonts.conf"},
      {"our own file inherited from a restart", written, NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set({{"FONTCONFIG_FILE", c.user}});
    RenderingEnvironment rendering;
    rendering.alias_foreign_system_fonts(dir);
    ASSERT_STREQ(g_getenv("FONTCONFIG_FILE"), written.c_str());

    // A separate configuration is loaded from the written file, because the current one used for
    // sans_serif was set up without it. The fonts must be built before matching can find any.
    FcConfig* config = FcConfigCreate();
    ASSERT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(written.c_str()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(config));
    for (const char* family : {"-apple-system", "BlinkMacSystemFont", "Segoe UI"}) {
      SCOPED_TRACE(family);
      const auto [configured, matched] = resolve(config, family);
      EXPECT_EQ(matched, sans_serif);
      // Matching the right font is not enough: the alias must also put that family first in the
      // pattern.
      EXPECT_EQ(configured, matched);
    }
    FcConfigDestroy(config);

    EXPECT_EQ(launched_with(rendering)["FONTCONFIG_FILE"], c.kept);
    // The environment for a restart is built by another method than the launch context, and must
    // hand on the same value.
    gchar** restarted = rendering.new_user_environment();
    EXPECT_EQ(read(restarted)["FONTCONFIG_FILE"], c.kept);
    g_strfreev(restarted);
  }

  // Where the file cannot be written, nothing changes.
  set({{"FONTCONFIG_FILE", NONE}});
  RenderingEnvironment rendering;
  // The parent of this path is a regular file, so no folder can be made there.
  rendering.alias_foreign_system_fonts(written + "/below-a-file");
  EXPECT_EQ(g_getenv("FONTCONFIG_FILE"), nullptr);
  gchar** restarted = rendering.new_user_environment();
  EXPECT_EQ(g_environ_getenv(restarted, "FONTCONFIG_FILE"), nullptr);
  g_strfreev(restarted);

  // The error_code overload keeps a failed cleanup from throwing out of the test.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
