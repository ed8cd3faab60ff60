// The program's fixed configuration, carried inside it: identity, the one window, the
// content-security policy and the updater settings, joined into the application context that
// start-up hands to the desktop host. Nothing here changes while the program runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/semver.h"
#include "core/version.h"
#include "web_assets/asset_table.h"

namespace kelpa::app {

inline constexpr std::string_view PRODUCT_NAME = "KELPA Dashboard";
inline constexpr std::string_view PACKAGE_NAME = kelpa::PACKAGE_NAME;
inline constexpr std::string_view AUTHOR = "vorlane";
inline constexpr std::string_view DESCRIPTION = "KELPA Dashboard desktop app";
inline constexpr std::string_view IDENTIFIER = kelpa::IDENTIFIER;
inline constexpr std::string_view VERSION = kelpa::VERSION;

// The app's own URL scheme; every page of the window is served from this origin.
inline constexpr std::string_view APP_SCHEME = "kelpa";
inline constexpr std::string_view APP_ORIGIN = "kelpa://localhost";
// Loopback development server; the built program never contacts it.
inline constexpr std::string_view DEV_SERVER_URL = "http://localhost:1420/";

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view page;  // relative to the app origin
  int width;
  int height;
  int min_width;
  int min_height;
  bool visible_at_creation;
};

inline constexpr WindowConfig MAIN_WINDOW{"main", PRODUCT_NAME, "index.html", 1100, 760, 800, 560, false};

// "default-src 'self'; img-src 'self' asset: https://asset.localhost; style-src 'self'
// 'unsafe-inline'; script-src 'self'". The script hashes are added when the entry page is served.
std::string_view content_security_policy();

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public key file
  Json to_json() const;  // {"endpoints", "pubkey", "windows": {"installMode": "passive"}}
};

// The default window icon: 256 x 256 8-bit RGBA pixels, drawn once on first use.
inline constexpr int ICON_SIZE = 256;
const std::vector<std::uint8_t>& default_window_icon_rgba();

struct AppContext {
  SemVer version;
  WindowConfig window;
  std::string csp;
  UpdaterConfig updater;
  const web_assets::AssetTable* assets = nullptr;
};

// Builds the context from the constants above. Throws std::runtime_error when a constant does
// not parse (a build fault). Any thread.
AppContext build_app_context(const web_assets::AssetTable& assets);

}  // namespace kelpa::app
