// The self-updater: checks the release feed for a newer version and installs it, verifying its
// minisign signature before anything on disk is touched. One install at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/semver.h"
#include "updater/manifest.h"

namespace kelpa::updater {

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public key file
  SemVer current_version;
  // The folder a release replaces: the one holding the running program, which it replaces
  // only when the install marked it as the program's own with this identifier.
  std::filesystem::path install_dir;
  std::string identifier;
  // The file a bundle must contain to be installable.
  std::string program_name = "kelpa-dashboard";
  // A certificate trusted besides the system's; empty in the program, set by tests.
  std::string extra_ca_file;
};

// One step of a download: the length the server announced, a chunk received, the end.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started, when announced
  std::size_t chunk_length = 0;                 // Progress
};

// Progress is best effort: it cannot stop an install under way.
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// What the last check found, kept for a page that opens after it: when it ran and its outcome.
struct CheckRecord {
  enum class Outcome { UpToDate, Available, Failed };
  std::int64_t checked_at_ms = 0;  // wall clock, milliseconds since the Unix epoch
  Outcome outcome = Outcome::UpToDate;
  std::string version;  // Available: the release's version text
  std::string message;  // Failed: the failure's text
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // Null, or the newer release the feed offers. A check that succeeds also remembers its answer
  // as pending(). Worker thread.
  Result<std::optional<Release>> check();
  // The release the last successful check found, if it found one.
  std::optional<Release> pending() const;
  // The last check of this run, successful or not; none before the first. Any thread.
  std::optional<CheckRecord> last_check() const;
  const SemVer& current_version() const { return options_.current_version; }

  // Downloads `release`, verifies its signature and installs it. Refused while another install
  // runs. Worker thread.
  Result<void> download_and_install(const Release& release, const DownloadProgress& progress);

 private:
  Result<std::optional<Release>> check_feed();

  UpdaterOptions options_;
  mutable std::mutex mu_;
  std::optional<Release> pending_;        // guarded by mu_
  std::optional<CheckRecord> last_check_;  // guarded by mu_
  std::atomic<bool> installing_{false};
};

}  // namespace kelpa::updater
