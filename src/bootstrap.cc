/*
 * Works out where the program's files live, then creates the data folder and opens the cache in
 * it, handing any failure back as a Result.
 */
#include "bootstrap.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kelpa::bootstrap {

Result<Paths> resolve_paths() {
  Paths p;
  if (const char* home = std::getenv("HOME"); home && *home) {
    p.home_dir = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    p.home_dir = pw->pw_dir;
  } else {
    return AppError::io("could not determine the home folder");
  }
  std::filesystem::path data_home;
  // A relative value is ignored, since it would make the data folder depend on the current
  // directory. With home /home/a the cache becomes
  // /home/a/.local/share/com.vorlane.kelpa-dashboard/cache.db.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    data_home = xdg;
  } else {
    data_home = p.home_dir / ".local" / "share";
  }
  p.app_data_dir = data_home / APP_IDENTIFIER;
  p.cache_path = p.app_data_dir / "cache.db";
  return p;
}

Result<AppState> bootstrap_from_paths(const Paths& paths) {
  std::error_code ec;
  // The folder must exist before the pool opens a file in it; one that is already there is no
  // error.
  std::filesystem::create_directories(paths.app_data_dir, ec);
  if (ec) return AppError::io(ec.message());
  KELPA_ASSIGN_OR_RETURN(auto pool, store::Pool::open(paths.cache_path));
  // TODO(foundation): migrations with the one-time reset, settings, boot status probes.
  BootStatus status;
  status.app_data_dir = path_display(paths.app_data_dir);
  status.cache_path = path_display(paths.cache_path);
  return AppState::create(std::move(pool), paths.home_dir, paths.app_data_dir, paths.cache_path,
                          std::move(status));
}

}  // namespace kelpa::bootstrap
