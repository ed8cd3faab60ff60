// Unpacks a release bundle (gzip-compressed tar) into a staging folder beside the install
// folder and swaps it into place, keeping the old folder until the swap has succeeded.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpa::updater {

// Extracts the archive into `target` (which must not exist yet). Entries must be relative,
// free of "..", and regular files, folders or symbolic links; anything else fails the whole
// extraction. Blocking-pool work.
Result<void> extract_bundle(std::string_view tar_gz, const std::filesystem::path& target);

// What "Install Update" reports for a program that does not sit in a folder of its own.
inline constexpr std::string_view NOT_INSTALLED_TEXT =
    "This copy of KELPA Dashboard was not installed by its installer; update it the way it was installed.";

// The folder an update replaces and what identifies it as the program's own.
struct InstallTarget {
  std::filesystem::path dir;  // must carry the install marker naming `identifier`
  std::string identifier;
  std::string program_name;   // the file a bundle must hold
};

// Fails with NOT_INSTALLED_TEXT unless the target folder carries the install marker.
Result<void> check_install_target(const InstallTarget& target);

// The renames of the swap, each returning 0, or -1 with errno set: a seam that tests replace
// to make one step fail.
struct FolderMoves {
  std::function<int(const char* from, const char* to)> exchange;  // swaps both in one step
  std::function<int(const char* from, const char* to)> rename;
};
const FolderMoves& system_folder_moves();

// Replaces the target folder by the bundle's contents and a marker for `new_version`. Refuses a
// folder without the install marker before anything is written. The bundle must hold the
// program. On any failure the install folder is left as it was. Blocking-pool work.
Result<void> install_bundle(std::string_view tar_gz, const InstallTarget& target, std::string_view new_version,
                            const FolderMoves& moves = system_folder_moves());

}  // namespace kelpa::updater
