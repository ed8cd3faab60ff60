// The scan roots the watcher's polling pass walks for new planning folders.
#pragma once

#include <filesystem>
#include <vector>

#include "core/error.h"
#include "settings/settings.h"

namespace kelpa::watcher::roots {

// Each scan root expanded and normalised, in settings order; the first invalid root's error.
Result<std::vector<std::filesystem::path>> derive_polling_scan_roots(const std::filesystem::path& home_dir,
                                                                     const settings::AppSettings& settings);

}  // namespace kelpa::watcher::roots
