/*
 * Asks the configured feeds for a newer release and installs one on request. check runs
 * check_feed, which tries the endpoints in order and remembers what it found as pending, then
 * records the outcome. download_and_install takes the release from its caller, fetches the bundle
 * into memory, verifies it and only then installs it. mu_ covers the two remembered results and is
 * not held during a fetch; an atomic flag keeps installs apart.
 */
#include "updater/updater.h"

#include "core/clock.h"
#include "core/runtime.h"
#include "updater/https.h"
#include "updater/install.h"
#include "updater/minisign.h"

namespace kelpa::updater {

namespace {

constexpr std::size_t MAX_MANIFEST_BYTES = 1024 * 1024;
constexpr std::size_t MAX_BUNDLE_BYTES = 512 * 1024 * 1024;

// Holds the install flag for one scope. The exchange lets one caller change false to true; a
// caller that loses owns nothing, so its destructor must leave the winner's flag set.
class InstallGuard {
 public:
  explicit InstallGuard(std::atomic<bool>& flag) : flag_(flag) {
    bool expected = false;
    owned_ = flag_.compare_exchange_strong(expected, true);
  }
  ~InstallGuard() { if (owned_) flag_ = false; }
  bool owned() const { return owned_; }

 private:
  std::atomic<bool>& flag_;
  bool owned_ = false;
};

}  // namespace

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

Result<std::optional<Release>> Updater::check() {
  // check_feed locks and releases mu_ itself, so the lock below must come after it: std::mutex is
  // not recursive.
  auto found = check_feed();
  CheckRecord record;
  record.checked_at_ms = unix_timestamp_ms();
  if (!found) {
    record.outcome = CheckRecord::Outcome::Failed;
    record.message = found.error().message();
  } else if (*found) {
    record.outcome = CheckRecord::Outcome::Available;
    record.version = (*found)->version_text;
  }
  std::lock_guard lock(mu_);
  last_check_ = std::move(record);
  return found;
}

std::optional<CheckRecord> Updater::last_check() const {
  std::lock_guard lock(mu_);
  return last_check_;
}

Result<std::optional<Release>> Updater::check_feed() {
  if (options_.endpoints.empty()) return AppError::io("no update endpoint is configured");
  FetchOptions fetch;
  fetch.extra_ca_file = options_.extra_ca_file;
  fetch.max_bytes = MAX_MANIFEST_BYTES;
  std::optional<AppError> last;
  for (const auto& endpoint : options_.endpoints) {
    auto body = https_get(endpoint, fetch);
    if (!body) {
      last = body.error();
      continue;
    }
    // A feed that answers with a manifest this build cannot use is as good as unreachable:
    // the next endpoint may serve a sound one.
    auto release = parse_manifest(*body);
    if (!release) {
      last = release.error();
      continue;
    }
    std::optional<Release> found;
    // The first usable manifest settles the check. An equal or older version leaves found empty,
    // which also clears an earlier pending release.
    if (options_.current_version < release->version) found = std::move(release).value();
    std::lock_guard lock(mu_);
    pending_ = found;
    return found;
  }
  // Holds a value here: the endpoint list is not empty, and each failed endpoint stored its error.
  return *last;
}

std::optional<Release> Updater::pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

Result<void> Updater::download_and_install(const Release& release, const DownloadProgress& progress) {
  InstallGuard guard(installing_);
  if (!guard.owned()) return AppError::io("an update is already being installed");
  const InstallTarget target{options_.install_dir, options_.identifier, options_.program_name};
  // Refused before the download: a folder that is not the program's own is never replaced.
  KELPA_TRY(check_install_target(target));
  KELPA_ASSIGN_OR_RETURN(auto key, minisign::parse_public_key(options_.pubkey));

  FetchOptions fetch;
  fetch.extra_ca_file = options_.extra_ca_file;
  fetch.max_bytes = MAX_BUNDLE_BYTES;
  fetch.on_start = [&progress](std::optional<std::uint64_t> length) {
    progress({DownloadEvent::Kind::Started, length, 0});
  };
  fetch.on_chunk = [&progress](std::size_t n) { progress({DownloadEvent::Kind::Progress, std::nullopt, n}); };
  KELPA_ASSIGN_OR_RETURN(std::string bundle, https_get(release.url, fetch));
  // Finished marks the end of the download only; the signature check and the install can still
  // fail after it.
  progress({DownloadEvent::Kind::Finished, std::nullopt, 0});

  // Nothing on disk changes unless the bytes are the ones the release key signed.
  KELPA_TRY(minisign::verify(key, release.signature, bundle));
  return Runtime::instance().blocking(
      [&] { return install_bundle(bundle, target, release.version_text); });
}

}  // namespace kelpa::updater
