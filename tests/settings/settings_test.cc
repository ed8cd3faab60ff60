/*
 * Follows the settings from the JSON that a client sends to the row in the database and back.
 * SettingsInput::from_json decodes the input, save checks and normalises it before writing, and
 * load_or_initialize reads the stored row or creates it from the defaults. The store tests often
 * change the row with plain SQL, which goes round save, to see how a load treats values that save
 * would not have written. The rules differ by side: a save refuses a bad root outright, while a
 * load skips some faults and fails on others.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/settings.h"
#include "scan/roots.h"
#include "store/settings_repo.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace kelpa {
namespace {

using testing::TempHome;
namespace fs = std::filesystem;

// Holds all seven fields with acceptable values, so a test that changes one of them knows that
// this field causes the error.
Json valid_input() {
  return Json::parse(R"({"scanRoots":["~/Documents"],"hiddenProjectIds":["a"],"trayHiddenProjectIds":[],
    "autostartEnabled":false,"trayBarMaxProjects":8,"trayBarSort":"name","globalSessionsDefaultRange":"30d"})");
}

TEST(SettingsInputReader, RefusalsUseTheReadersWords) {
  struct Case {
    const char* key;  // replaced in the valid input; null value means "remove"
    Json value;
    const char* error;
  };
  // The wording separates a wrong type from a wrong value: 1.5 is the wrong type for an integer
  // field, while 256 and -1 are integers just outside 0 to 255. For a list with a bad element, the
  // message names the element and not the list. Sort names are matched with their case.
  const Case cases[] = {
      {"scanRoots", nullptr, "missing field `scanRoots`"},
      {"globalSessionsDefaultRange", nullptr, "missing field `globalSessionsDefaultRange`"},
      {"trayBarMaxProjects", 256, "invalid value: integer `256`, expected u8"},
      {"trayBarMaxProjects", -1, "invalid value: integer `-1`, expected u8"},
      {"trayBarMaxProjects", 1.5, "invalid type: floating point `1.5`, expected u8"},
      {"autostartEnabled", 1, "invalid type: integer `1`, expected a boolean"},
      {"scanRoots", "~/x", "invalid type: string \"~/x\", expected a sequence"},
      {"hiddenProjectIds", Json::array({1}), "invalid type: integer `1`, expected a string"},
      {"trayBarSort", "Name",
       "unknown variant `Name`, expected one of `name`, `progress`, `recentActivity`, `recent_activity`"},
  };
  for (const auto& c : cases) {
    Json in = valid_input();
    if (c.value.is_null()) in.erase(c.key);
    else in[c.key] = c.value;
    auto decoded = settings::SettingsInput::from_json(in);
    // A refusal leaves input empty and puts the message in error, so callers can test input alone.
    EXPECT_FALSE(decoded.input) << c.key;
    EXPECT_EQ(decoded.error, c.error) << c.key;
  }
}

// Takes the upper limit of 255 in the object form and the lower limit of 0 in the array form. An
// unknown key is ignored, not refused.
TEST(SettingsInputReader, AcceptsAliasesExtremesExtraKeysAndArrayForm) {
  Json in = valid_input();
  in["trayBarSort"] = "recentActivity";
  in["trayBarMaxProjects"] = 255;
  in["extra"] = true;
  auto decoded = settings::SettingsInput::from_json(in);
  ASSERT_TRUE(decoded.input) << decoded.error;
  EXPECT_EQ(decoded.input->tray_bar_sort, settings::TrayBarSort::RecentActivity);
  EXPECT_EQ(decoded.input->tray_bar_max_projects, 255);

  // In the array form the position stands for the key, in the same order as the fields of
  // valid_input. All seven must be present, as the two-element array below shows.
  auto arr = settings::SettingsInput::from_json(Json::parse(R"([["~/a"],[],[],true,0,"progress","all"])"));
  ASSERT_TRUE(arr.input) << arr.error;
  EXPECT_EQ(arr.input->scan_roots, std::vector<std::string>{"~/a"});
  EXPECT_TRUE(arr.input->autostart_enabled);
  EXPECT_EQ(arr.input->tray_bar_max_projects, 0);
  EXPECT_EQ(settings::SettingsInput::from_json(Json::parse("[[],[]]")).error,
            "invalid length 2, expected struct SettingsInput with 7 elements");
}

TEST(Settings, NormalisationOfRootsAndRange) {
  using V = std::vector<std::string>;
  EXPECT_EQ(settings::normalize_scan_roots({}), V{"~/Documents"});
  EXPECT_EQ(settings::normalize_scan_roots({" ", "\t\u3000"}), V{"~/Documents"});
  // Duplicates and order are kept. Normalising only trims and drops blanks.
  EXPECT_EQ(settings::normalize_scan_roots({" ~/a\t", "~/b", "~/a"}), (V{"~/a", "~/b", "~/a"}));
  EXPECT_EQ(settings::normalize_scan_roots({"\u00a0~/nbsp\u2003"}), V{"~/nbsp"});
  for (const char* kept : {"7d", "30d", "90d", "all"}) EXPECT_EQ(settings::normalize_range(kept), kept);
  // A range has to match exactly. Case is not folded and spaces are not trimmed, so " 30d" becomes
  // "7d" and not "30d".
  for (const char* other : {"ALL", " 30d", "1y", ""}) EXPECT_EQ(settings::normalize_range(other), "7d") << other;
}

class SettingsStore : public ::testing::Test {
 protected:
  // Must stay above pool: members are initialised in this order, and the pool is made from the
  // home folder.
  TempHome home;
  std::shared_ptr<store::Pool> pool = testing::fresh_pool(home);

  // Changes the row directly, without the checks and the normalising that save does.
  Result<void> exec(const std::string& sql) {
    return pool->with_connection([&](store::Connection& c) { return c.exec(sql); });
  }
  // Returns created_at and updated_at, in that order. A missing row is turned into an error, so it
  // cannot be mistaken for two zeros.
  std::pair<std::int64_t, std::int64_t> times() {
    auto r = pool->with_connection([](store::Connection& c) -> Result<std::pair<std::int64_t, std::int64_t>> {
      KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT created_at, updated_at FROM settings"));
      KELPA_ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) return AppError::store("no row");
      return std::pair{st.column_int64(0), st.column_int64(1)};
    });
    return *r;
  }
};

TEST_F(SettingsStore, FirstLoadStoresTheDefaults) {
  auto s = settings::load_or_initialize(*pool, home.path());
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(*s, settings::AppSettings{});
  // Fixes the exact text, including key order and the spelling "recent_activity". The input reader
  // also takes "recentActivity", but that spelling is not written out.
  EXPECT_EQ(s->to_json().dump(),
            R"({"scanRoots":["~/Documents"],"hiddenProjectIds":[],"trayHiddenProjectIds":[],"autostartEnabled":false,)"
            R"("trayBarMaxProjects":8,"trayBarSort":"recent_activity","globalSessionsDefaultRange":"7d"})");
  // Both times being equal shows that the row was created once and not updated afterwards in the
  // same load.
  auto [created, updated] = times();
  EXPECT_EQ(created, updated);
  EXPECT_GT(created, 0);
}

TEST_F(SettingsStore, SaveNormalisesAndKeepsCreatedAt) {
  // The time 5 cannot be confused with the current clock, so the test can tell a kept created_at
  // from a fresh one. The columns not named here are left to the table's defaults.
  ASSERT_TRUE(exec("INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
                   "VALUES (1, '[\"~/Documents\"]', '[]', 5, 5)"));
  settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
  in.scan_roots = {"  ~/work ", "", "~/work"};
  in.global_sessions_default_range = "90D";
  in.tray_bar_max_projects = 0;
  auto saved = settings::save(*pool, home.path(), in);
  ASSERT_TRUE(saved) << saved.error().display();
  // The blank entry is gone and the first one is trimmed, which leaves two equal roots. The
  // unknown range "90D" has become "7d". save returns these normalised values, not the input as it
  // was given.
  EXPECT_EQ(saved->scan_roots, (std::vector<std::string>{"~/work", "~/work"}));
  EXPECT_EQ(saved->global_sessions_default_range, "7d");
  auto loaded = settings::load_or_initialize(*pool, home.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, *saved);
  auto [created, updated] = times();
  EXPECT_EQ(created, 5);
  EXPECT_GT(updated, 5);
  // Stored compactly.
  auto text = pool->with_connection([](store::Connection& c) -> Result<std::string> {
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT scan_roots_json FROM settings"));
    (void)st.step();
    return st.column_text(0);
  });
  EXPECT_EQ(*text, R"(["~/work","~/work"])");
}

TEST_F(SettingsStore, InvalidRootStoresNothing) {
  ASSERT_TRUE(settings::load_or_initialize(*pool, home.path()));
  for (const char* root : {"~", "/", "/elsewhere/x"}) {
    settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
    // The good root comes first and another field changes as well, so a save that stored things
    // piece by piece would leave a trace. The load below must still give the plain defaults.
    in.scan_roots = {"~/ok", root};
    in.hidden_project_ids = {"changed"};
    auto r = settings::save(*pool, home.path(), in);
    ASSERT_FALSE(r) << root;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot);
    EXPECT_EQ(*settings::load_or_initialize(*pool, home.path()), settings::AppSettings{}) << root;
  }
}

// A root inside the home folder that is a link to "/", to the home folder or to a folder
// above it would walk all of that: saving refuses it. A link elsewhere is fine, and a stored
// one that was pointed at "/" later still loads.
TEST_F(SettingsStore, RootsLinkedToTooBroadFolders) {
  ASSERT_TRUE(settings::load_or_initialize(*pool, home.path()));
  fs::create_directory_symlink("/", home / "to-root");
  fs::create_directory_symlink(home.path(), home / "to-home");
  fs::create_directory_symlink(home.path().parent_path(), home / "to-parent");
  fs::create_directories(home / "real/elsewhere");
  fs::create_directory_symlink(home / "real/elsewhere", home / "to-elsewhere");
  // The last root goes through the link and back up. By its text it is the same as ~/to-root, so
  // it still ends at "/".
  for (const char* root : {"~/to-root", "~/to-home", "~/to-parent", "~/to-root/tmp/.."}) {
    settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
    in.scan_roots = {root};
    auto r = settings::save(*pool, home.path(), in);
    ASSERT_FALSE(r) << root;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot) << root;
    EXPECT_EQ(*settings::load_or_initialize(*pool, home.path()), settings::AppSettings{}) << root;
  }
  settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
  // A root inside the home folder may be missing when it is saved, so the second entry is
  // accepted.
  in.scan_roots = {"~/to-elsewhere", "~/not-there-yet"};
  ASSERT_TRUE(settings::save(*pool, home.path(), in));
  // Puts in a root that save has just refused. Loading is more lenient here, so a link that
  // changes later does not lock the user out of the settings.
  ASSERT_TRUE(exec("UPDATE settings SET scan_roots_json = '[\"~/to-root\"]'"));
  EXPECT_TRUE(settings::load_or_initialize(*pool, home.path()));
}

// These faults stop the load instead of falling back to defaults.
TEST_F(SettingsStore, StoredRowsThatFailToLoad) {
  struct Case {
    const char* set;
    const char* error;  // substring; empty means the load succeeds
  };
  // Needs a name of its own because the table below keeps only a pointer to its characters, which
  // must stay valid through the loop.
  const std::string outside = "UPDATE settings SET scan_roots_json = '[\"/outside\"]'";
  // "recentActivity" is accepted from a client but not from the database, where only the spelling
  // that save writes is known. The value 300 is a proper integer but does not fit the 0 to 255
  // range, while 'x' is already the wrong column type.
  const Case cases[] = {
      {"UPDATE settings SET tray_bar_sort = 'Name'", "unknown tray sort value: Name"},
      {"UPDATE settings SET tray_bar_sort = 'recentActivity'", "unknown tray sort value: recentActivity"},
      {"UPDATE settings SET scan_roots_json = '{\"a\":1}'", "expected a sequence"},
      {"UPDATE settings SET hidden_project_ids_json = 'nope'", "at line 1 column"},
      {"UPDATE settings SET tray_bar_max_projects = 300", "out of range"},
      {"UPDATE settings SET tray_bar_max_projects = 'x'", "Invalid column type"},
      {outside.c_str(), "too broad"},
  };
  for (const auto& c : cases) {
    // Puts the defaults back after the previous round broke the row. This works only because save
    // can overwrite a row that cannot be loaded.
    ASSERT_TRUE(settings::save(*pool, home.path(), settings::SettingsInput::from_settings(settings::AppSettings{})));
    ASSERT_TRUE(exec(c.set));
    auto r = settings::load_or_initialize(*pool, home.path());
    ASSERT_FALSE(r) << c.set;
    EXPECT_NE(r.error().display().find(c.error), std::string::npos) << c.set << " -> " << r.error().display();
    // Not repaired: the next load fails the same way.
    EXPECT_FALSE(settings::load_or_initialize(*pool, home.path()));
  }
}

// A root with a control character is refused when saved; one stored before is left out of
// every load, said once on standard error, and the load goes on with the others.
TEST_F(SettingsStore, RootsWithControlCharactersAreRefusedAndSkipped) {
  using namespace std::string_literals;
  ASSERT_TRUE(settings::load_or_initialize(*pool, home.path()));
  settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
  // The s suffix is needed: it keeps the full length of the text, whereas a plain literal would
  // end at the zero character and become an ordinary "~/Documents".
  in.scan_roots = {"~/ok", "~/Documents\0/x"s};
  auto refused = settings::save(*pool, home.path(), in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason(), scan::roots::CONTROL_CHARACTER_REASON);
  EXPECT_EQ(*settings::load_or_initialize(*pool, home.path()), settings::AppSettings{});

  struct Case {
    const char* stored;
    std::vector<std::string> loaded;
  };
  const Case cases[] = {
      {R"(["~/work","~/Documents\u0000/x"])", {"~/work"}},
      {R"(["~/a\tb"])", {"~/Documents"}},  // nothing left: the default
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(exec("UPDATE settings SET scan_roots_json = '"s + c.stored + "'"));
    ::testing::internal::CaptureStderr();
    auto first = settings::load_or_initialize(*pool, home.path());
    // Loads again within the same capture. One line in total means that the second load skips the
    // root silently, so a program that loads often does not repeat itself.
    auto second = settings::load_or_initialize(*pool, home.path());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first) << c.stored << ": " << first.error().display();
    EXPECT_EQ(first->scan_roots, c.loaded) << c.stored;
    ASSERT_TRUE(second);
    EXPECT_EQ(second->scan_roots, c.loaded);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("stored scan root skipped: "), std::string::npos) << said;
    // The message quotes a root that contains a zero character, and that character must not reach
    // the output as it is.
    EXPECT_EQ(said.find('\0'), std::string::npos);
  }
  // What a load returns can be saved again, because the skipped root is no longer in it. Otherwise
  // one bad stored entry would block every later save.
  EXPECT_TRUE(settings::save(*pool, home.path(), settings::SettingsInput::from_settings(*settings::load_or_initialize(*pool, home.path()))));
}

// The reason a save gives for a root is the one the user can act on.
TEST_F(SettingsStore, SaveRefusalsSayWhatIsWrong) {
  ASSERT_TRUE(settings::load_or_initialize(*pool, home.path()));
  home.write("file.txt", "x");
  struct Case {
    std::string root;
    const char* reason;
  };
  // The first root is both missing and outside the home folder, and the missing part is what gets
  // reported. "Documents" is refused for being relative, before the question of whether such a
  // folder exists comes up in the reason.
  const Case cases[] = {
      {(home.path().parent_path() / "kelpa-missing-outside").native(), scan::roots::NOT_FOUND_REASON},
      {"Documents", scan::roots::RELATIVE_REASON},
      {"~/file.txt", scan::roots::NOT_A_FOLDER_REASON},
      {"/", scan::roots::TOO_BROAD_REASON},
  };
  for (const auto& c : cases) {
    settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
    in.scan_roots = {c.root};
    auto r = settings::save(*pool, home.path(), in);
    ASSERT_FALSE(r) << c.root;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot) << c.root;
    // The error kind is the same for all four, so only the reason tells the user what to change.
    EXPECT_EQ(r.error().reason(), c.reason) << c.root;
  }
}

TEST_F(SettingsStore, LenientReadsOfFlagAndRange) {
  ASSERT_TRUE(settings::load_or_initialize(*pool, home.path()));
  // Neither value is one that save would write, but both have a sensible reading: any number other
  // than 0 counts as on, and an unknown range falls back to "7d".
  ASSERT_TRUE(exec("UPDATE settings SET autostart_enabled = 2, global_sessions_default_range = 'weird'"));
  auto s = settings::load_or_initialize(*pool, home.path());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->autostart_enabled);
  EXPECT_EQ(s->global_sessions_default_range, "7d");
  ASSERT_TRUE(settings::save(*pool, home.path(), settings::SettingsInput::from_settings(*s)));
  auto flag = pool->with_connection([](store::Connection& c) -> Result<std::int64_t> {
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT autostart_enabled FROM settings"));
    (void)st.step();
    return st.column_int64(0);
  });
  // Saving the loaded settings also repairs the row, turning the stored 2 into 1.
  EXPECT_EQ(*flag, 1);
}

}  // namespace
}  // namespace kelpa
