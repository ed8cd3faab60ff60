// The marker an install writes into the program's own folder. Only a folder that carries it is
// the program's to replace: the updater swaps such a folder whole, and launch at login starts
// the launcher the marker names rather than a file inside a folder that an update may swap.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::install_marker {

inline constexpr std::string_view FILE_NAME = ".kelpa-install";

// "identifier=…", "version=…" and, when the install made one, "launcher=…" (the command in the
// user's PATH that starts the program), one per line.
struct InstallMarker {
  std::string identifier;
  std::string version;
  std::filesystem::path launcher;
};

// The marker of `dir`, when `dir/.kelpa-install` is a regular file (not a link) that names
// `identifier`; none otherwise.
std::optional<InstallMarker> read(const std::filesystem::path& dir, std::string_view identifier);

std::string format(const InstallMarker& marker);

}  // namespace kelpa::install_marker
