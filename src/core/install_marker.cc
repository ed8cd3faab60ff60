/*
 * Reads and writes the install marker as key=value lines. A marker is returned only after the file
 * passes the type and size checks and its identifier matches; format writes the keys that read
 * looks for.
 */
#include "core/install_marker.h"

#include "core/file_read.h"

namespace kelpa::install_marker {

namespace fs = std::filesystem;

namespace {

// A file above this makes the read fail, which counts as no marker.
constexpr std::size_t MAX_MARKER_BYTES = 4096;

}  // namespace

std::optional<InstallMarker> read(const fs::path& dir, std::string_view identifier) {
  const fs::path file = dir / FILE_NAME;
  std::error_code ec;
  // A link could make any folder look like an install of its own.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
  std::string text;
  FileReadError error;
  if (!read_regular_file(file, text, error, MAX_MARKER_BYTES)) return std::nullopt;
  InstallMarker marker;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline leaves nothing, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first "=" splits, so "launcher=/opt/a=b" keeps "/opt/a=b".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    if (key == "identifier") marker.identifier = value;
    else if (key == "version") marker.version = value;
    else if (key == "launcher") marker.launcher = fs::path(value);
  }
  // Checked after the loop, so keys may come in any order and a repeated one takes its last value.
  if (marker.identifier != identifier) return std::nullopt;
  return marker;
}

std::string format(const InstallMarker& marker) {
  std::string out = "identifier=" + marker.identifier + "\nversion=" + marker.version + "\n";
  if (!marker.launcher.empty()) out += "launcher=" + marker.launcher.string() + "\n";
  return out;
}

}  // namespace kelpa::install_marker
