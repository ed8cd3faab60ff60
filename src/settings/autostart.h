// Launch at login: an XDG autostart entry that starts the program with "--autostart".
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpa::settings::autostart {

inline constexpr std::string_view AUTOSTART_ARG = "--autostart";

// True when any argument, the program path included, is exactly "--autostart".
bool is_autostart_launch(int argc, const char* const* argv);

// Sets launch at login to the wanted state, or fails with a Settings error.
class AutostartBackend {
 public:
  virtual ~AutostartBackend() = default;
  virtual Result<void> set_enabled(bool enabled) = 0;
};

// The program that launch at login starts, found from the running executable `exe` (what
// /proc/self/exe names, which ends in " (deleted)" once an update has swapped its folder): the
// launcher that the install marker of its folder names, when that is an executable file; else
// the desktop program in the same folder, also when `exe` is the headless command runner. A
// Settings error when neither is an executable file.
Result<std::filesystem::path> login_program(const std::filesystem::path& exe);

// Writes or removes "<autostart folder>/com.vorlane.kelpa-dashboard.desktop" whose Exec line
// starts `program` with "--autostart".
class FrameworkAutostartBackend : public AutostartBackend {
 public:
  FrameworkAutostartBackend(std::filesystem::path autostart_dir, std::filesystem::path program);
  // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) and login_program of
  // /proc/self/exe; when that finds no program, enabling fails with its error.
  static FrameworkAutostartBackend for_home(const std::filesystem::path& home_dir);

  Result<void> set_enabled(bool enabled) override;
  std::filesystem::path entry_path() const;

 private:
  std::filesystem::path autostart_dir_;
  std::filesystem::path program_;
  std::optional<AppError> program_error_;
};

// One argument of an Exec line: quoted when it holds a reserved character, with the escapes of
// both the quoting rule and the key-file string rule, and "%" doubled.
std::string quote_exec_arg(std::string_view arg);

// The whole desktop entry for `program`.
std::string desktop_entry(const std::filesystem::path& program);

}  // namespace kelpa::settings::autostart
