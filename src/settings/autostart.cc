/*
 * Turns launch at login on or off by writing or deleting one desktop entry in the user's autostart
 * folder. for_home picks the folder and looks up the program once, keeping a failed lookup as an
 * error in place of a path. set_enabled returns that error only when asked to enable, so disabling
 * works without a program. Enabling builds the text with desktop_entry, which escapes the path
 * through quote_exec_arg, and swaps it in through a temporary file.
 */
#include "settings/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/install_marker.h"
#include "core/text.h"
#include "core/version.h"

namespace kelpa::settings::autostart {

namespace fs = std::filesystem;

namespace {

// The error number is passed in because a later close or unlink may overwrite errno before the
// message is built.
AppError settings_errno(int err, const fs::path& path) {
  return AppError::settings(std::string(std::strerror(err)) + ": " + path_display(path));
}

// The content goes to a sibling file that is renamed over the target, so a reader finds either the
// old entry or the whole new one. The sibling sits in the same folder because rename cannot cross
// file systems.
Result<void> write_file_atomically(const fs::path& path, const std::string& content) {
  fs::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return settings_errno(errno, tmp);
  std::size_t off = 0;
  while (off < content.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from `off` until all are
    // written.
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return settings_errno(err, tmp);
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return settings_errno(err, tmp);
  }
  // This comes after fsync so that the final name does not point to data that a crash could still
  // lose.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return settings_errno(err, path);
  }
  return {};
}

}  // namespace

bool is_autostart_launch(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == AUTOSTART_ARG) return true;
  }
  return false;
}

// Works in two passes, quoting first and key-file escaping second. For /opt/a$b the "$" forces
// quotes and gets a backslash, then the second pass doubles that backslash, giving "/opt/a\\$b"
// with the quotes included. A "%" alone forces no quotes: 50% becomes 50%%.
std::string quote_exec_arg(std::string_view arg) {
  static constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument needs quotes too, or it would vanish from the command line.
  bool needs_quotes = arg.empty() || arg.find_first_of(RESERVED) != std::string_view::npos;
  std::string quoted;
  if (needs_quotes) quoted.push_back('"');
  for (char c : arg) {
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');  // field codes start with "%"
    quoted.push_back(c);
  }
  if (needs_quotes) quoted.push_back('"');
  // The key-file string rule is applied before the quoting rule when the file is read, so
  // backslashes and control characters get a second escape here.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string desktop_entry(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=KELPA Dashboard\n"
         "Exec=" + quote_exec_arg(program.native()) + " " + std::string(AUTOSTART_ARG) + "\n"
         "Icon=" + std::string(kelpa::IDENTIFIER) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

namespace {

// The regular-file test is needed because access with X_OK also succeeds on a searchable folder.
// The error_code overload makes a missing path give false and not throw.
bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<fs::path> login_program(const fs::path& exe) {
  if (exe.empty() || !exe.is_absolute()) {
    return AppError::settings("cannot find the program to start at login: its own path is unknown");
  }
  // The folder outlives the file: an update swaps in a new folder under the same name.
  const fs::path dir = exe.parent_path();
  // A marker whose launcher is relative or not executable is no error; the search falls through to
  // the folder's own program.
  if (auto marker = install_marker::read(dir, kelpa::IDENTIFIER)) {
    if (marker->launcher.is_absolute() && is_executable_file(marker->launcher)) return marker->launcher;
  }
  // Only the folder of `exe` counts, so "/opt/app/runner (deleted)" still leads to /opt/app.
  fs::path program = dir / std::string(kelpa::PACKAGE_NAME);
  if (is_executable_file(program)) return program;
  return AppError::settings("cannot find the program to start at login: " + path_display(program) +
                            " is not an executable file");
}

FrameworkAutostartBackend::FrameworkAutostartBackend(fs::path autostart_dir, fs::path program)
    : autostart_dir_(std::move(autostart_dir)), program_(std::move(program)) {}

FrameworkAutostartBackend FrameworkAutostartBackend::for_home(const fs::path& home_dir) {
  fs::path config_home;
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    config_home = xdg;
  } else {
    config_home = home_dir / ".config";
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // An unreadable link becomes an empty path, which login_program turns into its "own path is
  // unknown" error.
  if (ec) exe.clear();
  auto program = login_program(exe);
  if (program) return FrameworkAutostartBackend(config_home / "autostart", std::move(program).value());
  // The empty program path is never written to an entry, because set_enabled checks program_error_
  // before it uses program_.
  FrameworkAutostartBackend backend(config_home / "autostart", fs::path());
  backend.program_error_ = std::move(program).error();
  return backend;
}

fs::path FrameworkAutostartBackend::entry_path() const {
  return autostart_dir_ / (std::string(kelpa::IDENTIFIER) + ".desktop");
}

Result<void> FrameworkAutostartBackend::set_enabled(bool enabled) {
  const fs::path entry = entry_path();
  if (!enabled) {
    // A missing entry counts as success, so disabling twice is fine.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return settings_errno(errno, entry);
    return {};
  }
  // An entry that names no live program would fail at every login while the save said yes.
  if (program_error_) return *program_error_;
  std::error_code ec;
  // An existing folder is not an error here, so `ec` is tested and the returned bool is ignored.
  fs::create_directories(autostart_dir_, ec);
  if (ec) return AppError::settings(ec.message() + ": " + path_display(autostart_dir_));
  return write_file_atomically(entry, desktop_entry(program_));
}

}  // namespace kelpa::settings::autostart
