// Scan roots: home expansion, lexical normalisation and the rule that a root lies strictly
// inside the home folder. Pure functions, apart from validate_resolved_scan_root.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace kelpa::scan::roots {

// The refusal shown for the file-system root, the home folder itself and folders outside it.
inline constexpr const char* TOO_BROAD_REASON =
    "This scan root is too broad. Choose a specific folder inside your home directory, such as "
    "~/Documents or a project workspace.";

// Drops "." components, applies ".." lexically (a ".." with nothing left to remove is
// dropped), turns every component into lossy UTF-8 text. Never resolves links.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Expands "~" and a leading "~/" against the home folder, then normalises. "~name/x" is not
// expanded. The root is not trimmed here.
std::filesystem::path normalize_scan_root(const std::filesystem::path& root,
                                          const std::filesystem::path& home_dir);

// Accepts a root that, expanded and normalised, lies strictly inside the normalised home
// folder (compared component by component, case-sensitively); otherwise InvalidScanRoot
// with the normalised root's text.
Result<void> validate_scan_root(const std::filesystem::path& root, const std::filesystem::path& home_dir);

// validate_scan_root, then the same rule for what the root resolves to on disk: a root inside
// the home folder that is a link to "/", to the home folder or to a folder above it would have
// the walk cover all of that, and is refused with the same reason. A root that does not
// resolve (missing, unreadable) passes; links to folders elsewhere pass. Touches the file
// system: discovery calls it before walking and the settings save before storing, while
// loading stored settings keeps the textual check only, so a link changed later cannot stop
// start-up.
Result<void> validate_resolved_scan_root(const std::filesystem::path& root, const std::filesystem::path& home_dir);

}  // namespace kelpa::scan::roots
