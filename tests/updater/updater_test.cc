/*
 * Tests the updater from manifest to replaced folder, over real HTTPS and on real files.
 * SigningKey and make_tar_gz produce signed bundles, LocalFeed serves them from an openssl child
 * process, and UpdaterFeedTest sets up an installed 0.1.8 to be replaced. A typical test publishes
 * a manifest, runs check_command, then passes the same Updater to download_and_install_command,
 * which needs the update that the check found. Refusals are judged by the reply and by what
 * remains on disk. The swap step and the signature check are also called directly, where a feed
 * would add nothing.
 */
#include "updater/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <latch>
#include <thread>

#include "commands/updater.h"
#include "core/clock.h"
#include "core/install_marker.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using kelpa::Json;
using kelpa::commands::updater::check_command;
using kelpa::commands::updater::download_and_install_command;
using kelpa::updater::Updater;
using kelpa::updater::UpdaterOptions;

// The marker in the install folder and the updater's options must both carry this value; an
// install whose marker names another identifier is refused.
constexpr const char* IDENTIFIER = "com.vorlane.kelpa-dashboard";

// The marker an install writes into the program's own folder.
std::string install_marker(std::string_view version, std::string_view identifier = IDENTIFIER) {
  // One key=value pair per line. The launcher path is later expected unchanged in the marker of
  // the new version.
  return "identifier=" + std::string(identifier) + "\nversion=" + std::string(version) +
         "\nlauncher=/usr/local/bin/kelpa-dashboard\n";
}

// ---- a signing key made by the test, in minisign's formats --------------------------------

std::string b64(const void* data, std::size_t n) {
  // The length macro counts the terminating zero that sodium writes, so the string is cut by one
  // byte afterwards. Left in, that zero would end up inside the key and signature files.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}
std::string b64(std::string_view s) { return b64(s.data(), s.size()); }

struct SigningKey {
  // A new random pair for each object, so two SigningKey objects serve as "ours" and "another's"
  // without any key stored in the source.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];

  SigningKey() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and any number of keys can be made in one process.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }
  // The base64 of the public key file, as the build setting holds it.
  std::string public_key() const {
    // The key line holds 2 bytes of algorithm, 8 of key id and 32 of key: 42 bytes, or 56 base64
    // characters. The finished two-line file is then encoded once more as a whole, which is why
    // b64 appears twice.
    std::string blob = "Ed" + std::string(reinterpret_cast<const char*>(id), 8) +
                       std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: minisign public key\n" + b64(blob) + "\n");
  }
  // The base64 of a signature file for `data`.
  std::string sign(std::string_view data, bool prehashed = true, std::string comment = "timestamp:1 file:b.tar.gz") const {
    // Minisign knows two forms. The prehashed one, marked "ED", signs the 64-byte BLAKE2b digest
    // of the data; the older one, marked "Ed", signs the data itself. The mark must agree with
    // what was signed, because the verifier chooses its method by it.
    unsigned char sig[crypto_sign_BYTES];
    if (prehashed) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    }
    std::string blob = std::string(prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id), 8) +
                       std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the first signature followed by the trusted comment. This ties
    // the comment to this one signature, so that neither can be changed or exchanged alone. The
    // untrusted comment is covered by neither.
    std::string signed_comment = std::string(reinterpret_cast<const char*>(sig), sizeof sig) + comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), sk);
    return b64("untrusted comment: signature from minisign secret key\n" + b64(blob) + "\ntrusted comment: " +
               comment + "\n" + b64(global, sizeof global) + "\n");
  }
};

// ---- bundles ---------------------------------------------------------------------------------

struct Entry {
  std::string name;
  std::string content;
  unsigned type = AE_IFREG;  // an AE_IF* file type
  // The target of a symbolic link; used when type is AE_IFLNK. Content, in turn, is written for
  // regular files only.
  std::string link;
};

// Builds the bundle in memory: libarchive passes each compressed block to the callback, which
// appends it to the string given as user data. Names and link targets go in as they are, so a test
// can make entries that a well-behaved packer would not.
std::string make_tar_gz(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, std::size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0755);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    // The size belongs to the header and so must be set before the header is written. Folders and
    // links carry no data and declare 0.
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and flushes the gzip stream into the string. Before this
  // call the string holds an incomplete archive.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& p, std::string_view s) {
  std::ofstream(p, std::ios::binary) << s;
}

// ---- a local HTTPS feed: openssl s_server with a certificate made for this run --------------

class LocalFeed {
 public:
  // Makes a self-signed certificate, starts the server in a child process and waits until it
  // accepts connections. If a step fails the object still exists but ready() is false, which SetUp
  // turns into a test failure. A failed certificate leaves pid_ at -1, so the destructor has no
  // process to stop.
  LocalFeed() {
    root_ = kelpa::testing::make_temp_dir("kelpa-feed-");
    fs::create_directories(root_ / "www");
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                            "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 "
                            "-keyout '" + (root_ / "key.pem").string() + "' -out '" + (root_ / "cert.pem").string() +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    port_ = free_port();
    pid_ = fork();
    if (pid_ == 0) {
      // With -WWW the server looks up requested files from its current folder, so the child moves
      // into www first. The certificate and key paths are used after this move and therefore must
      // be absolute.
      if (chdir((root_ / "www").c_str()) != 0) _exit(127);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-cert",
             (root_ / "cert.pem").c_str(), "-key", (root_ / "key.pem").c_str(), nullptr);
      // Reached when exec fails. _exit ends the child at once; an ordinary return would leave a
      // second copy of the test program running the tests.
      _exit(127);
    }
    // Ready once it accepts connections (bounded number of attempts).
    for (int i = 0; i < 200 && !ready_; ++i) {
      ready_ = can_connect();
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LocalFeed() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Collects the ended child before its folder is removed, so the server is no longer using
      // the files and no zombie process remains.
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  bool ready() const { return ready_; }
  std::string url(std::string_view file) const { return "https://localhost:" + std::to_string(port_) + "/" + std::string(file); }
  std::string http_url(std::string_view file) const { return "http://localhost:" + std::to_string(port_) + "/" + std::string(file); }
  std::string ca_file() const { return (root_ / "cert.pem").string(); }
  // The file is written to the served folder, so a test can replace a manifest or bundle between
  // two requests without restarting the server.
  void put(std::string_view file, std::string_view bytes) const { write_file(root_ / "www" / file, bytes); }
  const fs::path& root() const { return root_; }

 private:
  static int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, which asks the kernel to choose a free one; getsockname then
    // reads the choice back.
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
  }
  bool can_connect() const {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only the TCP connection is tried, without a TLS handshake. That is enough to know the server
    // is listening.
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
  }
  fs::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

class RecordingChannel : public kelpa::commands::Channel {
 public:
  std::vector<Json> messages;
  std::function<void()> on_first;
  kelpa::Result<void> send(const Json& m) override {
    messages.push_back(m);
    // Runs inside the sender's call, after the first message is stored. The download that sent the
    // message is therefore still in progress while on_first works.
    if (messages.size() == 1 && on_first) on_first();
    return {};
  }
};

// ---- tests -------------------------------------------------------------------------------------

class UpdaterFeedTest : public ::testing::Test {
 protected:
  // One server for the whole suite, since making a certificate and starting a process for each
  // test would be slow. Files in www outlive a test: SetUp writes the bundle again but not
  // latest.json, so a test that runs a check must publish first.
  static void SetUpTestSuite() { feed_ = new LocalFeed(); }
  static void TearDownTestSuite() { delete feed_; }

  void SetUp() override {
    ASSERT_TRUE(feed_->ready()) << "openssl s_server did not start";
    install_dir_ = feed_->root() / "install" / "kelpa-dashboard";
    // Removes the parent rather than just the install folder, so anything an earlier run left
    // beside it goes too. expect_install_untouched counts the entries there and relies on this
    // clean start.
    fs::remove_all(install_dir_.parent_path());
    fs::create_directories(install_dir_);
    write_file(install_dir_ / "kelpa-dashboard", "old program");
    // Not part of the bundle. It shows whether the folder was replaced as a whole, in which case
    // the file is gone, or left alone.
    write_file(install_dir_ / "old-only.txt", "old");
    write_file(install_dir_ / ".kelpa-install", install_marker("0.1.8"));
    bundle_ = make_tar_gz({{"kelpa-dashboard", "new program", AE_IFREG, ""},
                           {"share", "", AE_IFDIR, ""},
                           {"share/notes.txt", "new", AE_IFREG, ""}});
    feed_->put("bundle.tar.gz", bundle_);
  }

  // Writes a manifest for the platform the test runs on. The signature is given separately from
  // the bundle, so the two can be made to disagree; an empty bundle_url means the feed's own HTTPS
  // address.
  void publish(std::string_view version, const std::string& signature, std::string bundle_url = "") {
    Json m{{"version", version}, {"notes", "Faster scans"}, {"pub_date", "2026-12-01T10:00:00Z"},
           {"platforms", {{std::string(kelpa::updater::platform_key()),
                           {{"url", bundle_url.empty() ? feed_->url("bundle.tar.gz") : bundle_url},
                            {"signature", signature}}}}}};
    feed_->put("latest.json", m.dump());
  }

  UpdaterOptions options(std::string endpoint = "") const {
    UpdaterOptions o;
    o.endpoints = {endpoint.empty() ? feed_->url("latest.json") : endpoint};
    o.pubkey = key_.public_key();
    o.current_version = *kelpa::SemVer::parse("0.1.8");
    o.install_dir = install_dir_;
    o.identifier = IDENTIFIER;
    // Without this the feed's certificate would not be accepted, since no system store knows it.
    o.extra_ca_file = feed_->ca_file();
    return o;
  }

  void expect_install_untouched() {
    EXPECT_EQ(read_file(install_dir_ / "kelpa-dashboard"), "old program");
    EXPECT_TRUE(fs::exists(install_dir_ / "old-only.txt"));
    // Work on an update happens beside the install folder, so a count of 1 means that just the
    // install folder itself remains.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(install_dir_.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no staging folder is left behind";
  }

  static LocalFeed* feed_;
  // gtest builds a new fixture object for each test, so the key changes with every test while the
  // feed stays.
  SigningKey key_;
  fs::path install_dir_;
  std::string bundle_;
};
LocalFeed* UpdaterFeedTest::feed_ = nullptr;

TEST_F(UpdaterFeedTest, no_update_for_the_same_or_an_older_version) {
  // A pre-release sorts before its release, so 0.1.8-rc.1 is older than the installed 0.1.8.
  for (std::string_view v : {"0.1.8", "0.1.7", "0.1.8-rc.1"}) {
    publish(v, key_.sign(bundle_));
    Updater updater(options());
    auto reply = check_command(updater);
    EXPECT_TRUE(reply.ok) << v << " " << reply.value.dump();
    // Null with ok set means "nothing newer", which callers must tell apart from a failed check.
    EXPECT_TRUE(reply.value.is_null()) << v;
  }
}

TEST_F(UpdaterFeedTest, newer_release_is_offered_and_installed) {
  publish("0.2.0", key_.sign(bundle_));
  Updater updater(options());
  auto check = check_command(updater);
  ASSERT_TRUE(check.ok) << check.value.dump();
  EXPECT_EQ(check.value, (Json{{"version", "0.2.0"}, {"currentVersion", "0.1.8"},
                               {"date", "2026-12-01T10:00:00Z"}, {"body", "Faster scans"}}));

  RecordingChannel progress;
  auto install = download_and_install_command(updater, progress);
  ASSERT_TRUE(install.ok) << install.value.dump();
  EXPECT_EQ(read_file(install_dir_ / "kelpa-dashboard"), "new program");
  EXPECT_EQ(read_file(install_dir_ / "share" / "notes.txt"), "new");
  // The old folder is exchanged, not merged, so files missing from the new bundle disappear.
  EXPECT_FALSE(fs::exists(install_dir_ / "old-only.txt"));
  // The new folder is marked as the program's own at the new version, with the same launcher.
  auto marker = kelpa::install_marker::read(install_dir_, IDENTIFIER);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->version, "0.2.0");
  EXPECT_EQ(marker->launcher, "/usr/local/bin/kelpa-dashboard");

  ASSERT_GE(progress.messages.size(), 3u);
  EXPECT_EQ(progress.messages.front()["event"], "Started");
  EXPECT_EQ(progress.messages.back(), (Json{{"event", "Finished"}}));
  std::size_t total = 0;
  // Everything between the first and last message must be a progress step. The number of steps
  // depends on how the data arrives, so their lengths are added up and compared with the bundle
  // size instead.
  for (std::size_t i = 1; i + 1 < progress.messages.size(); ++i) {
    EXPECT_EQ(progress.messages[i]["event"], "Progress");
    total += progress.messages[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, bundle_.size());
}

TEST_F(UpdaterFeedTest, refused_releases_leave_the_install_untouched) {
  SigningKey other;
  std::string changed = bundle_;
  // Flips one bit in the middle and keeps the length, so only the signature can reveal the change.
  changed[changed.size() / 2] ^= 0x01;
  struct Case { const char* what; std::string served; std::string signature; std::string expect; };
  const Case cases[] = {
      {"one byte of the bundle changed", changed, key_.sign(bundle_), "signature"},
      {"signed by another key", bundle_, other.sign(bundle_), "signature"},
      {"signature of other bytes", bundle_, key_.sign("something else"), "signature"},
      {"trusted comment altered", bundle_,
       [&] {
         // Re-wrap a valid signature file with a different trusted comment.
         std::string good = key_.sign(bundle_);
         // Base64 text is longer than what it decodes to, so a buffer of the encoded length is
         // large enough. The len value gives the true size.
         std::vector<unsigned char> raw(good.size());
         std::size_t len = 0;
         sodium_base642bin(raw.data(), raw.size(), good.data(), good.size(), nullptr, &len, nullptr,
                           sodium_base64_VARIANT_ORIGINAL);
         std::string text(raw.begin(), raw.begin() + static_cast<long>(len));
         auto at = text.find("timestamp:1");
         // The replacement has the same 11 characters in length and leaves the main signature
         // valid for the bundle. Only the second signature, which covers the comment, can fail
         // here.
         text.replace(at, 11, "timestamp:2");
         return b64(text);
       }(),
       "signature"},
      {"signature is garbage", bundle_, b64("not a signature"), "signature"},
  };
  for (const auto& c : cases) {
    feed_->put("bundle.tar.gz", c.served);
    publish("0.2.0", c.signature);
    Updater updater(options());
    // The check reads the manifest and succeeds even for a bad signature; the refusal has to come
    // at install time, once the bundle is there to compare.
    ASSERT_TRUE(check_command(updater).ok) << c.what;
    RecordingChannel progress;
    auto install = download_and_install_command(updater, progress);
    EXPECT_FALSE(install.ok) << c.what;
    EXPECT_NE(install.value.get<std::string>().find(c.expect), std::string::npos) << c.what << ": " << install.value;
    expect_install_untouched();
  }
}

TEST_F(UpdaterFeedTest, signed_bundle_without_the_program_or_with_unsafe_entries_is_refused) {
  const std::vector<std::vector<Entry>> bundles = {
      {{"README", "no program here", AE_IFREG, ""}},
      {{"kelpa-dashboard", "x", AE_IFREG, ""}, {"../escaped.txt", "x", AE_IFREG, ""}},
      {{"kelpa-dashboard", "x", AE_IFREG, ""}, {"link", "", AE_IFLNK, "../../outside"}},
  };
  for (const auto& entries : bundles) {
    std::string bundle = make_tar_gz(entries);
    feed_->put("bundle.tar.gz", bundle);
    // The bundles are signed with the right key, so a refusal can only come from their contents: a
    // missing program, a path leading out of the folder, or a link pointing outside.
    publish("0.2.0", key_.sign(bundle));
    Updater updater(options());
    ASSERT_TRUE(check_command(updater).ok);
    RecordingChannel progress;
    EXPECT_FALSE(download_and_install_command(updater, progress).ok) << entries.back().name;
    expect_install_untouched();
    // From a folder beside the install, "../escaped.txt" would land in the parent, where the entry
    // count already covers it. This looks one level higher.
    EXPECT_FALSE(fs::exists(install_dir_.parent_path().parent_path() / "escaped.txt"));
  }
}

TEST_F(UpdaterFeedTest, transport_refusals) {
  publish("0.2.0", key_.sign(bundle_));
  // a plain-HTTP feed is refused before any request
  {
    Updater updater(options(feed_->http_url("latest.json")));
    auto r = check_command(updater);
    EXPECT_FALSE(r.ok);
    // The full text is compared, address included, so a failed connection cannot pass for the
    // refusal.
    EXPECT_EQ(r.value, "refusing a non-HTTPS update URL: " + feed_->http_url("latest.json"));
  }
  // a server whose certificate is not trusted
  {
    auto o = options();
    o.extra_ca_file.clear();
    Updater updater(o);
    EXPECT_FALSE(check_command(updater).ok);
  }
  // a manifest that points the bundle at plain HTTP
  {
    // The manifest itself arrives over trusted HTTPS; the check must still fail because of the
    // bundle address inside it, before an install can be asked for.
    publish("0.2.0", key_.sign(bundle_), feed_->http_url("bundle.tar.gz"));
    Updater updater(options());
    auto r = check_command(updater);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.value.get<std::string>().find("non-HTTPS"), std::string::npos);
  }
  // installing without a found update
  {
    // A new Updater has found nothing yet, even though the earlier blocks ran checks through
    // others.
    Updater updater(options());
    RecordingChannel progress;
    EXPECT_FALSE(download_and_install_command(updater, progress).ok);
    expect_install_untouched();
  }
}

// The update panel opened again reads what the last check found: nothing before a check, then
// the latest check's time and outcome, a failure included, which keeps the release found before.
TEST_F(UpdaterFeedTest, the_last_check_is_kept_with_its_time_and_outcome) {
  using kelpa::commands::updater::last_check_json;
  publish("0.2.0", key_.sign(bundle_));
  auto o = options();
  Updater updater(o);
  EXPECT_TRUE(last_check_json(updater).is_null());

  // Taken before the check, so that together with the time read afterwards it encloses checkedAt
  // without needing an exact value.
  const std::int64_t before = kelpa::unix_timestamp_ms();
  ASSERT_TRUE(check_command(updater).ok);
  Json found = last_check_json(updater);
  EXPECT_EQ(found["outcome"], "available");
  EXPECT_EQ(found["version"], "0.2.0");
  EXPECT_GE(found["checkedAt"].get<std::int64_t>(), before);
  EXPECT_LE(found["checkedAt"].get<std::int64_t>(), kelpa::unix_timestamp_ms());

  publish("0.1.8", key_.sign(bundle_));
  ASSERT_TRUE(check_command(updater).ok);
  // The time cannot be predicted, so it is copied from the reply. Comparing the whole object then
  // proves that no version is given when the install is up to date.
  EXPECT_EQ(last_check_json(updater), (Json{{"checkedAt", last_check_json(updater)["checkedAt"]}, {"outcome", "upToDate"}}));

  o.extra_ca_file.clear();  // the feed's certificate is no longer trusted
  // A second Updater that has never found a release, so its failed check has no version to report.
  Updater untrusting(o);
  auto refused = check_command(untrusting);
  ASSERT_FALSE(refused.ok);
  Json failed = last_check_json(untrusting);
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_EQ(failed["message"], refused.value);
  EXPECT_FALSE(failed.contains("version"));
}

TEST_F(UpdaterFeedTest, an_endpoint_with_an_unusable_manifest_passes_to_the_next) {
  publish("0.2.0", key_.sign(bundle_));
  feed_->put("broken.json", "{\"version\":");
  feed_->put("no-platform.json", Json{{"version", "0.3.0"}, {"platforms", Json::object()}}.dump());
  auto o = options();
  // Endpoints are tried in order until one gives a usable manifest. The second offers 0.3.0 but
  // has no entry for any platform, so the lower 0.2.0 from the third is the answer.
  o.endpoints = {feed_->url("broken.json"), feed_->url("no-platform.json"), feed_->url("latest.json")};
  Updater updater(o);
  auto found = check_command(updater);
  ASSERT_TRUE(found.ok) << found.value.dump();
  EXPECT_EQ(found.value["version"], "0.2.0");
  // When every endpoint fails, the last failure is the answer.
  o.endpoints = {feed_->url("latest.json.missing"), feed_->url("broken.json")};
  Updater none(o);
  auto failed = check_command(none);
  EXPECT_FALSE(failed.ok);
}

TEST_F(UpdaterFeedTest, a_second_install_is_refused_while_one_runs) {
  publish("0.2.0", key_.sign(bundle_));
  Updater updater(options());
  ASSERT_TRUE(check_command(updater).ok);
  RecordingChannel first;
  kelpa::commands::CommandReply second;
  // The second request is made while the first is inside its download.
  first.on_first = [&] {
    RecordingChannel other;
    // Called from within the first install, on the same thread. The second call must refuse at
    // once; if it waited for the first to end, neither could go on.
    second = download_and_install_command(updater, other);
  };
  auto done = download_and_install_command(updater, first);
  EXPECT_TRUE(done.ok) << done.value.dump();
  EXPECT_FALSE(second.ok);
  // The exact text ties the refusal to the running install and not to some other failure.
  EXPECT_EQ(second.value, "an update is already being installed");
}

// A program copied into a shared folder (build/, ~/bin, /usr/local/bin) must never have that
// folder replaced: only a folder carrying the install's marker for this identifier is swapped.
TEST_F(UpdaterFeedTest, a_folder_without_the_install_marker_is_never_replaced) {
  publish("0.2.0", key_.sign(bundle_));
  const fs::path marker = install_dir_ / ".kelpa-install";
  struct Case { const char* what; std::function<void()> prepare; };
  const Case cases[] = {
      {"no marker", [&] { fs::remove(marker); }},
      {"a marker of another program", [&] { write_file(marker, install_marker("0.1.8", "org.example.other")); }},
      {"a marker without an identifier", [&] { write_file(marker, "version=0.1.8\n"); }},
      {"a folder named like the marker", [&] { fs::remove(marker); fs::create_directory(marker); }},
      {"a link to a marker elsewhere", [&] {
         // The linked file is a correct marker for this program and version, so the refusal can
         // only be due to its being a link.
         fs::remove(marker);
         write_file(feed_->root() / "elsewhere-marker", install_marker("0.1.8"));
         fs::create_symlink(feed_->root() / "elsewhere-marker", marker);
       }},
  };
  for (const auto& c : cases) {
    // Restores the install folder with a valid marker, so each case starts from the same state and
    // damages it in its own way.
    SetUp();
    write_file(install_dir_ / "stray-tool", "another program beside ours");
    c.prepare();
    Updater updater(options());
    ASSERT_TRUE(check_command(updater).ok) << c.what;
    RecordingChannel progress;
    auto install = download_and_install_command(updater, progress);
    EXPECT_FALSE(install.ok) << c.what;
    EXPECT_EQ(install.value, std::string(kelpa::updater::NOT_INSTALLED_TEXT)) << c.what;
    // The marker is examined before the first message is sent, so a copy that cannot be replaced
    // costs no download.
    EXPECT_TRUE(progress.messages.empty()) << c.what << ": refused before downloading";
    EXPECT_EQ(read_file(install_dir_ / "stray-tool"), "another program beside ours") << c.what;
    expect_install_untouched();
    fs::remove_all(marker);
  }
  // The same refusal from the swap step itself, whoever calls it.
  SetUp();
  fs::remove(marker);
  // Goes around the Updater with an intact bundle, which shows that install_bundle checks the
  // marker itself and does not rely on its caller.
  auto direct = kelpa::updater::install_bundle(bundle_, {install_dir_, IDENTIFIER, "kelpa-dashboard"}, "0.2.0");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), kelpa::updater::NOT_INSTALLED_TEXT);
  expect_install_untouched();
}

// Where the kernel cannot exchange the two folders in one step, the old one is moved aside and
// the new one in; when that second move fails, the old folder is moved back. The uninstall
// script of the install goes into the new folder.
TEST_F(UpdaterFeedTest, a_failed_swap_rolls_back_to_the_old_folder) {
  // An exchange_errno of 0 keeps the system's real exchange. The value of fail_rename_call counts
  // from 1: the first rename moves the old folder aside, the second moves the new one in. A 0
  // never matches, so no rename fails.
  struct Case { const char* what; int exchange_errno; int fail_rename_call; bool installed; };
  const Case cases[] = {
      {"exchange works", 0, 0, true},
      {"no exchange, both moves work", EINVAL, 0, true},
      {"no exchange, the move in fails", EINVAL, 2, false},
      {"no exchange, the move aside fails", ENOSYS, 1, false},
      {"exchange fails for another reason", EXDEV, 0, false},
  };
  for (const auto& c : cases) {
    SetUp();
    int rename_calls = 0;
    kelpa::updater::FolderMoves moves = kelpa::updater::system_folder_moves();
    // Sets errno as a system call would, because the choice between falling back and giving up
    // depends on it.
    if (c.exchange_errno) moves.exchange = [&](const char*, const char*) { errno = c.exchange_errno; return -1; };
    moves.rename = [&](const char* from, const char* to) {
      // Fails one chosen call and passes the others to the real rename. When the second call
      // fails, the third is the move back, and it has to work on disk for the old folder to
      // reappear.
      if (++rename_calls == c.fail_rename_call) {
        errno = EXDEV;
        return -1;
      }
      return ::rename(from, to);
    };
    const fs::path uninstall = install_dir_ / "uninstall.sh";
    // The bundle has no such file, so finding it after a successful install proves it was carried
    // over from the old folder, with its execute permission.
    write_file(uninstall, "#!/bin/sh\n");
    fs::permissions(uninstall, fs::perms::owner_exec, fs::perm_options::add);
    auto done = kelpa::updater::install_bundle(bundle_, {install_dir_, IDENTIFIER, "kelpa-dashboard"}, "0.2.0", moves);
    EXPECT_EQ(bool(done), c.installed) << c.what << ": " << (done ? "" : done.error().message());
    // Holds for both outcomes: copied into the new folder, or still in the old one after a
    // rollback.
    EXPECT_EQ(read_file(uninstall), "#!/bin/sh\n") << c.what;
    EXPECT_NE(fs::status(uninstall).permissions() & fs::perms::owner_exec, fs::perms::none) << c.what;
    if (c.installed) {
      EXPECT_EQ(read_file(install_dir_ / "kelpa-dashboard"), "new program") << c.what;
      EXPECT_EQ(kelpa::install_marker::read(install_dir_, IDENTIFIER)->version, "0.2.0") << c.what;
      std::size_t entries = 0;
      for ([[maybe_unused]] auto& e : fs::directory_iterator(install_dir_.parent_path())) ++entries;
      EXPECT_EQ(entries, 1u) << c.what << ": the old folder is removed";
    } else {
      expect_install_untouched();
      // The marker must also be the old one, or the next update would start from a version that is
      // not installed.
      EXPECT_EQ(kelpa::install_marker::read(install_dir_, IDENTIFIER)->version, "0.1.8") << c.what;
    }
  }
}

TEST(minisign, verify_table) {
  SigningKey key, other;
  // Parsed once and used for the whole table, so the rows differ only in the signature and the
  // data.
  auto pk = kelpa::updater::minisign::parse_public_key(key.public_key());
  ASSERT_TRUE(pk);
  struct Case { const char* what; std::string signature; std::string data; bool ok; };
  // Both minisign forms must pass with the same public key. The failing rows change one thing
  // each: the last letter of the data, the signing key, or the presence of a signature.
  const Case cases[] = {
      {"prehashed", key.sign("bundle bytes"), "bundle bytes", true},
      {"plain", key.sign("bundle bytes", false), "bundle bytes", true},
      {"other data", key.sign("bundle bytes"), "bundle bytez", false},
      {"other key", other.sign("bundle bytes"), "bundle bytes", false},
      {"empty", "", "bundle bytes", false},
  };
  for (const auto& c : cases) {
    auto r = kelpa::updater::minisign::verify(*pk, c.signature, c.data);
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    if (!r) {
      // Each refusal must mention the signature; the install tests above look for the same word in
      // the reply.
      EXPECT_NE(r.error().message().find("signature"), std::string::npos) << c.what;
    }
  }
  EXPECT_FALSE(kelpa::updater::minisign::parse_public_key("bm90IGEga2V5"));
}

}  // namespace
