#include "updater/updater.h"

#include "core/runtime.h"
#include "updater/https.h"
#include "updater/install.h"
#include "updater/minisign.h"

namespace kelpa::updater {

namespace {

constexpr std::size_t MAX_MANIFEST_BYTES = 1024 * 1024;
constexpr std::size_t MAX_BUNDLE_BYTES = 512 * 1024 * 1024;

// The updater's failures reach the page as plain texts, as the framework's own errors do.
commands::CommandReply reject(const AppError& e) { return commands::CommandReply::rejected(e.message()); }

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
    if (!(options_.current_version < release->version)) return std::optional<Release>();
    return std::optional<Release>(std::move(release).value());
  }
  return *last;
}

commands::CommandReply Updater::check_command() {
  auto found = check();
  if (!found) return reject(found.error());
  std::lock_guard lock(mu_);
  pending_ = *found;
  if (!pending_) return commands::CommandReply::success(nullptr);
  Json j = Json::object();
  j["version"] = pending_->version_text;
  j["currentVersion"] = options_.current_version.to_string();
  j["date"] = pending_->pub_date.empty() ? Json(nullptr) : Json(pending_->pub_date);
  j["body"] = pending_->notes;
  return commands::CommandReply::success(std::move(j));
}

Result<void> Updater::download_and_install(const Release& release, commands::Channel& progress) {
  InstallGuard guard(installing_);
  if (!guard.owned()) return AppError::io("an update is already being installed");
  KELPA_ASSIGN_OR_RETURN(auto key, minisign::parse_public_key(options_.pubkey));

  FetchOptions fetch;
  fetch.extra_ca_file = options_.extra_ca_file;
  fetch.max_bytes = MAX_BUNDLE_BYTES;
  // Progress is best effort: a page that went away must not stop an install under way.
  fetch.on_start = [&progress](std::optional<std::uint64_t> length) {
    Json data = Json::object();
    data["contentLength"] = length ? Json(*length) : Json(nullptr);
    (void)progress.send(Json{{"event", "Started"}, {"data", data}});
  };
  fetch.on_chunk = [&progress](std::size_t n) {
    (void)progress.send(Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  };
  KELPA_ASSIGN_OR_RETURN(std::string bundle, https_get(release.url, fetch));
  (void)progress.send(Json{{"event", "Finished"}});

  // Nothing on disk changes unless the bytes are the ones the release key signed.
  KELPA_TRY(minisign::verify(key, release.signature, bundle));
  return Runtime::instance().blocking(
      [&] { return install_bundle(bundle, options_.install_dir, options_.program_name); });
}

commands::CommandReply Updater::download_and_install_command(commands::Channel& progress) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mu_);
    release = pending_;
  }
  if (!release) return commands::CommandReply::rejected("no update to install: check for updates first");
  auto done = download_and_install(*release, progress);
  if (!done) return reject(done.error());
  return commands::CommandReply::success(nullptr);
}

}  // namespace kelpa::updater
