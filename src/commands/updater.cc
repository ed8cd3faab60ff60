/*
 * Answers the page's updater calls: checking for a release, telling what the last check found, and
 * installing. The handlers get the updater from the desktop services, where it may be null. Check
 * and install are linked only through the updater's state: a check leaves a pending release there,
 * and the install takes it up, so the page passes no release itself.
 */
#include "commands/updater.h"

#include <optional>

namespace kelpa::commands::updater {

using kelpa::updater::DownloadEvent;
using kelpa::updater::Release;

namespace {

// The updater's failures reach the page as plain texts, as the framework's own errors do.
CommandReply reject(const AppError& e) { return CommandReply::rejected(e.message()); }

}  // namespace

Json download_event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::Started: {
      Json data = Json::object();
      // Null tells the page that the total size is not known, so it cannot work out a percentage.
      data["contentLength"] = event.content_length ? Json(*event.content_length) : Json(nullptr);
      return Json{{"event", "Started"}, {"data", data}};
    }
    case DownloadEvent::Kind::Progress:
      // The inner braces make an object, so a chunk length of 4096 gives
      // {"event":"Progress","data":{"chunkLength":4096}}.
      return Json{{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
      // Leaves the switch for the return below, whose object has no "data" key.
      break;
  }
  return Json{{"event", "Finished"}};
}

CommandReply check_command(kelpa::updater::Updater& updater) {
  auto found = updater.check();
  if (!found) return reject(found.error());
  // The result has two layers: the outer one says whether the check worked, the inner one whether
  // it found a release. Finding none is a success with null, not a refusal.
  const std::optional<Release>& release = *found;
  if (!release) return CommandReply::success(nullptr);
  Json j = Json::object();
  j["version"] = release->version_text;
  j["currentVersion"] = updater.current_version().to_string();
  j["date"] = release->pub_date.empty() ? Json(nullptr) : Json(release->pub_date);
  j["body"] = release->notes;
  return CommandReply::success(std::move(j));
}

Json last_check_json(const kelpa::updater::Updater& updater) {
  using Outcome = kelpa::updater::CheckRecord::Outcome;
  // Kept in one local so that the outcome and its details come from the same call.
  const auto record = updater.last_check();
  if (!record) return nullptr;
  Json j = Json::object();
  j["checkedAt"] = record->checked_at_ms;
  // "version" and "message" are set only for their own outcome, so a reader must look at "outcome"
  // first.
  switch (record->outcome) {
    case Outcome::UpToDate: j["outcome"] = "upToDate"; break;
    case Outcome::Available:
      j["outcome"] = "available";
      j["version"] = record->version;
      break;
    case Outcome::Failed:
      j["outcome"] = "failed";
      j["message"] = record->message;
      break;
  }
  return j;
}

CommandReply download_and_install_command(kelpa::updater::Updater& updater, Channel& progress) {
  // A copy of its own, so the release handed to the installer does not change during the download.
  std::optional<Release> release = updater.pending();
  if (!release) return CommandReply::rejected("no update to install: check for updates first");
  // A page that went away must not stop an install under way, so a failed send is dropped.
  auto done = updater.download_and_install(
      *release, [&progress](const DownloadEvent& event) { (void)progress.send(download_event_json(event)); });
  if (!done) return reject(done.error());
  return CommandReply::success(nullptr);
}

}  // namespace kelpa::commands::updater

namespace kelpa::commands {

void register_updater_commands(CommandTable& table) {
  auto unavailable = [] { return CommandReply::rejected("the updater is not available in this build"); };
  table.add_service("plugin:updater|check", Access::Page, [unavailable](const Args&, DesktopServices& desktop) {
    kelpa::updater::Updater* u = desktop.updater();
    if (!u) return unavailable();
    return updater::check_command(*u);
  });
  // What the last check found, so that the update panel, opened again, says what it knows.
  table.add_service("plugin:updater|last_check", Access::Page, [](const Args&, DesktopServices& desktop) {
    // Without an updater this answers null, the same as before a first check, where the other two
    // commands refuse.
    kelpa::updater::Updater* u = desktop.updater();
    return CommandReply::success(u ? updater::last_check_json(*u) : Json(nullptr));
  });
  table.add_service("plugin:updater|download_and_install", Access::Page,
                    [unavailable](const Args& args, DesktopServices& desktop) {
                      kelpa::updater::Updater* u = desktop.updater();
                      // Tested before the channel argument, so a build without an updater gives
                      // this refusal whatever the arguments are.
                      if (!u) return unavailable();
                      auto channel = args.channel("onEvent");
                      if (channel.failed()) return channel.reject();
                      return updater::download_and_install_command(*u, **channel.value);
                    });
}

}  // namespace kelpa::commands
