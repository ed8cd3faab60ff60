// Opening a vscode:// link when no program on the computer opens one. GIO reads the desktop
// files once per process, from the folders the XDG variables name at that time, so each case
// runs this program again as a child with folders of its own.
#include "platform/desktop_services.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace {

constexpr const char* CASE_VARIABLE = "KELPA_OPEN_URL_CASE";
constexpr const char* URL = "vscode://file/home/me/alpha/.planning/STATE.md";

// The child's side: what open_url answers in the folders its parent set up.
TEST(DesktopServicesChild, open_url) {
  const char* which = std::getenv(CASE_VARIABLE);
  if (which == nullptr) GTEST_SKIP() << "run by DesktopServices.open_url_* in a child process";
  const std::string kind = which;
  auto opened = kelpa::platform::open_url(URL);
  if (kind == "installed") {
    EXPECT_TRUE(opened.ok()) << opened.error().message();
    return;
  }
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind(), kelpa::AppError::Kind::Io);
  // A handler whose program is not installed is no handler to GIO: the same answer.
  EXPECT_EQ(opened.error().message(), "editor not found: no program on this computer opens vscode:// links");
}

// Runs the child case in `home`, whose data and config folders hold only what the case wrote.
int run_child(const kelpa::testing::TempHome& home, const char* kind) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env = {
      std::string(CASE_VARIABLE) + "=" + kind,
      "HOME=" + home.path().string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_DATA_DIRS=" + (home / "system-data").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_CONFIG_DIRS=" + (home / "system-config").string(),
      "PATH=/usr/bin:/bin",
  };
  if (const char* display = std::getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + display);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=DesktopServicesChild.open_url";
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
  gchar* out = nullptr;
  gint status = -1;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                                &status, &error);
  if (!ran) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  const bool passed = g_spawn_check_wait_status(status, nullptr);
  if (!passed) ADD_FAILURE() << kind << ":\n" << out;
  g_free(out);
  return passed ? 0 : 1;
}

void write_handler(const kelpa::testing::TempHome& home, const std::string& exec) {
  home.write("data/applications/code-url-handler.desktop",
             "[Desktop Entry]\nName=Visual Studio Code - URL Handler\nType=Application\nExec=" + exec +
                 " --open-url %U\nMimeType=x-scheme-handler/vscode;\nNoDisplay=true\n");
  home.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/vscode=code-url-handler.desktop\n");
}

TEST(DesktopServices, open_url_without_a_vscode_handler_says_the_editor_was_not_found) {
  kelpa::testing::TempHome home;
  home.write("system-data/applications/.keep", "");
  EXPECT_EQ(run_child(home, "none"), 0);
}

TEST(DesktopServices, open_url_with_a_handler_whose_program_is_missing_says_the_editor_was_not_found) {
  kelpa::testing::TempHome home;
  write_handler(home, "kelpa-test-no-such-editor");
  EXPECT_EQ(run_child(home, "missing"), 0);
}

TEST(DesktopServices, open_url_with_an_installed_handler_starts_it) {
  kelpa::testing::TempHome home;
  write_handler(home, "true");
  EXPECT_EQ(run_child(home, "installed"), 0);
}

}  // namespace
