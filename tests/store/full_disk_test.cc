// The cache on a nearly full file system of 1 KiB blocks, through build/kelpa-invoke: SQLite
// maps the write-ahead log's index, and a page of it the disk cannot back must be an error of
// the command, not SIGBUS, and must cost the cache nothing. Needs root and loop mounts; skipped
// where either is missing.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>

#include "store/db.h"
#include "support/kelpa_invoke.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using kelpa::testing::TempHome;

constexpr const char* SBIN_PATH = "PATH=/usr/sbin:/sbin:/usr/bin:/bin ";

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A 4 MiB ext4 file system of 1 KiB blocks, loop-mounted inside the test's own folder.
class SmallDisk {
 public:
  SmallDisk() {
    const fs::path image = folder_ / "disk.img";
    mount_ = folder_.mkdir("mnt");
    std::ofstream(image).close();
    fs::resize_file(image, 4 << 20);
    if (!shell(SBIN_PATH + std::string("mkfs.ext4 -q -F -b 1024 -O ^has_journal -m 0 ") + image.string())) {
      why_not_ = "mkfs.ext4 failed";
    } else if (!shell(SBIN_PATH + std::string("mount -o loop ") + image.string() + " " + mount_.string())) {
      why_not_ = "cannot loop-mount a file system here";
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) (void)shell(SBIN_PATH + std::string("umount ") + mount_.string());
  }
  const std::string& why_not() const { return why_not_; }
  const fs::path& root() const { return mount_; }

  // Fills the disk up to `left` free bytes.
  void fill_leaving(std::uint64_t left) {
    fs::remove(filler());
    struct statvfs st {};
    ASSERT_EQ(::statvfs(mount_.c_str(), &st), 0);
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    if (free_bytes <= left) return;
    const std::string block(1024, 'f');
    std::ofstream out(filler(), std::ios::binary);
    for (std::uint64_t n = 0; n + 1024 <= free_bytes - left; n += 1024) out.write(block.data(), 1024);
  }
  void make_room() { fs::remove(filler()); }

 private:
  fs::path filler() const { return mount_ / "filler"; }
  TempHome folder_;
  fs::path mount_;
  bool mounted_ = false;
  std::string why_not_;
};

using Outcome = kelpa::testing::InvokeOutcome;

Outcome invoke(const fs::path& home, const fs::path& output_dir, const std::string& command,
               const std::string& args_json = "{}") {
  return kelpa::testing::run_kelpa_invoke(home, home / "data", output_dir, command, args_json);
}

constexpr const char* SAVED_SETTINGS =
    R"({"input":{"scanRoots":["~/Documents"],"hiddenProjectIds":["kept-through-a-full-disk"],)"
    R"("trayHiddenProjectIds":[],"autostartEnabled":false,"trayBarMaxProjects":8,)"
    R"("trayBarSort":"recent_activity","globalSessionsDefaultRange":"7d"}})";

TEST(FullDisk, CommandsFailCleanlyAndTheCacheStaysIntact) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
  if (!fs::exists(KELPA_BINARY_DIR "/kelpa-invoke")) GTEST_SKIP() << "kelpa-invoke is not built";
  SmallDisk disk;
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  TempHome output;
  const fs::path home = disk.root() / "home";
  fs::create_directories(home / "Documents");
  Outcome saved = invoke(home, output.path(), "save_settings", SAVED_SETTINGS);
  ASSERT_EQ(saved.exit_code, 0) << saved.err << saved.out;

  // Each amount of room left ends the WAL index's growth at another page.
  int refused_at_start = 0;
  for (std::uint64_t left_kib : std::initializer_list<std::uint64_t>{0, 2, 5, 8, 11, 14, 20, 27, 33, 40}) {
    disk.fill_leaving(left_kib << 10);
    for (const char* command : {"get_settings", "save_settings", "get_boot_status"}) {
      const std::string what = std::string(command) + " with " + std::to_string(left_kib) + " KiB left";
      Outcome run = invoke(home, output.path(), command, command == std::string("save_settings") ? SAVED_SETTINGS : "{}");
      ASSERT_EQ(run.signal, 0) << what << " died of signal " << run.signal;
      if (run.exit_code == 2) {
        // Start-up says what is wrong and where, and does not advise moving the cache away.
        ++refused_at_start;
        EXPECT_NE(run.err.find("the disk holding cache.db is full: " + (home / "data").string()), std::string::npos)
            << what << ": " << run.err;
        EXPECT_EQ(run.err.find("move it away"), std::string::npos) << what << ": " << run.err;
      } else if (run.exit_code != 0) {
        EXPECT_NE(run.out.find("database or disk is full"), std::string::npos) << what << ": " << run.out;
      }
    }
  }
  EXPECT_GT(refused_at_start, 0) << "the disk never ran out of room at start-up";

  disk.make_room();
  Outcome after = invoke(home, output.path(), "get_settings");
  ASSERT_EQ(after.exit_code, 0) << after.err;
  EXPECT_NE(after.out.find("kept-through-a-full-disk"), std::string::npos) << after.out;
  auto conn = kelpa::store::Connection::open(home / "data/com.vorlane.kelpa-dashboard/cache.db");
  ASSERT_TRUE(conn);
  auto check = conn->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->step().ok());
  EXPECT_EQ(check->column_text(0), "ok");
}

}  // namespace
