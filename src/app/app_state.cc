#include "app/app_state.h"

namespace kelpa {

Json BootStatus::to_json() const {
  Json j = Json::object();
  j["appDataDir"] = app_data_dir;
  j["cachePath"] = cache_path;
  j["cacheReady"] = cache_ready;
  j["walEnabled"] = wal_enabled;
  j["migrationsApplied"] = migrations_applied;
  j["settingsInitialized"] = settings_initialized;
  return j;
}

AppState AppState::create(std::shared_ptr<store::Pool> pool, std::filesystem::path home_dir,
                          std::filesystem::path app_data_dir, std::filesystem::path cache_path,
                          BootStatus boot_status) {
  AppState s;
  s.pool = std::move(pool);
  s.home_dir = std::move(home_dir);
  s.app_data_dir = std::move(app_data_dir);
  s.cache_path = std::move(cache_path);
  s.boot_status = std::move(boot_status);
  s.watcher = std::make_shared<watcher::WatcherRuntime>();
  s.settings_lock = std::make_shared<std::mutex>();
  return s;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) { out.push_back(static_cast<char>(c)); ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; }
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) { len = 4; min = 0x10000; }
    bool valid = len != 0 && i + 1 <= n;
    std::uint32_t cp = len ? (c & (0x7F >> len)) : 0;
    std::size_t j = 1;
    for (; valid && j < len; ++j) {
      if (i + j >= n || (p[i + j] & 0xC0) != 0x80) { valid = false; break; }
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) { valid = false; j = 1; }
    if (valid) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One replacement character per maximal invalid prefix, as lossy decoders do.
      out += "\xEF\xBF\xBD";
      i += std::max<std::size_t>(1, j);
    }
  }
  return out;
}

std::string path_display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace kelpa
