// Unpacks a release bundle (gzip-compressed tar) into a staging folder beside the install
// folder and swaps it into place, keeping the old folder until the swap has succeeded.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpa::updater {

// Extracts the archive into `target` (which must not exist yet). Entries must be relative,
// free of "..", and regular files, folders or symbolic links; anything else fails the whole
// extraction. Blocking-pool work.
Result<void> extract_bundle(std::string_view tar_gz, const std::filesystem::path& target);

// Replaces `install_dir` by the bundle's contents. The bundle must hold `required_entry` (the
// program). On any failure the install folder is left as it was. Blocking-pool work.
Result<void> install_bundle(std::string_view tar_gz, const std::filesystem::path& install_dir,
                            std::string_view required_entry);

}  // namespace kelpa::updater
