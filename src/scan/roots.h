// Scan roots: home expansion, lexical normalisation and the rule that a root lies strictly
// inside the home folder. Pure functions, apart from validate_resolved_scan_root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace kelpa::scan::roots {

// The refusal shown for the file-system root, the home folder itself and folders outside it.
inline constexpr const char* TOO_BROAD_REASON =
    "This scan root is too broad. Choose a specific folder inside your home directory, such as "
    "~/Documents or a project workspace.";

// A root holding a control character: the system reads a path only up to a NUL byte, so such a
// root names another folder than the one shown, and a tab or line break is never meant.
inline constexpr const char* CONTROL_CHARACTER_REASON =
    "This scan root holds a control character, such as a NUL byte, a tab or a line break. Type the "
    "folder's path again without it.";

// A root that is neither absolute nor begins with "~/": it would be taken against whatever
// folder the program happens to run in.
inline constexpr const char* RELATIVE_REASON =
    "This scan root is not a full path. Start it with ~/ for a folder inside your home directory, "
    "such as ~/Documents, or give its full path.";

// Saving a root outside the home folder that does not exist either.
inline constexpr const char* NOT_FOUND_REASON =
    "This folder does not exist. Choose a folder inside your home directory, such as ~/Documents or a "
    "project workspace.";

// Saving a root that is a file (links followed).
inline constexpr const char* NOT_A_FOLDER_REASON =
    "This scan root is a file, not a folder. Choose the folder that holds your projects.";

// A root that resolves into the kernel's own file systems, where no project lives and a walk
// never ends usefully.
inline constexpr const char* SYSTEM_FOLDER_REASON =
    "This scan root leads into a system folder (/proc, /sys or /dev) that holds no projects. Choose a "
    "folder inside your home directory, such as ~/Documents or a project workspace.";

// Whether the text holds a C0 control character, DEL or a C1 control character (U+0080 to
// U+009F). Bytes that are not UTF-8 are not control characters.
bool has_control_character(std::string_view text);

// Drops "." components, applies ".." lexically (a ".." with nothing left to remove is
// dropped), turns every component into lossy UTF-8 text. Never resolves links.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Expands "~" and a leading "~/" against the home folder, then normalises. "~name/x" is not
// expanded. The root is not trimmed here.
std::filesystem::path normalize_scan_root(const std::filesystem::path& root,
                                          const std::filesystem::path& home_dir);

// Accepts a root that, expanded and normalised, lies strictly inside the normalised home
// folder (compared component by component, case-sensitively); otherwise InvalidScanRoot
// with the normalised root's text. A root holding a control character, or one that is
// relative, is refused with its own reason; the rest with TOO_BROAD_REASON.
Result<void> validate_scan_root(const std::filesystem::path& root, const std::filesystem::path& home_dir);

// validate_scan_root, then the same rule for what the root resolves to on disk: a root inside
// the home folder that is a link to "/", to the home folder or to a folder above it would have
// the walk cover all of that, and is refused with the same reason. A root that does not
// resolve (missing, unreadable) passes; links to folders elsewhere pass. Touches the file
// system: discovery calls it before walking and the settings save before storing, while
// loading stored settings keeps the textual check only, so a link changed later cannot stop
// start-up.
Result<void> validate_resolved_scan_root(const std::filesystem::path& root, const std::filesystem::path& home_dir);

// The check of a root the user is saving: validate_resolved_scan_root, with the reasons a user
// can act on where the file system tells more: a root outside the home folder that does not
// exist says so, and a root that is a file is refused with NOT_A_FOLDER_REASON. A missing root
// inside the home folder passes, as a folder the user has yet to make.
Result<void> validate_saved_scan_root(const std::filesystem::path& root, const std::filesystem::path& home_dir);

// The roots as the scan walks them: each expanded and normalised, taken once in the order of
// its first appearance, however often the settings list it or however it is spelled.
std::vector<std::filesystem::path> unique_scan_roots(const std::vector<std::string>& roots,
                                                     const std::filesystem::path& home_dir);

}  // namespace kelpa::scan::roots
