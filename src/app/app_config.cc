/*
 * Assembles the fixed settings the application starts with and draws its default window icon in
 * code. build_app_context gathers the version, window, content policy, update feed and asset table
 * into one context, and throws if the version does not parse or an endpoint is not HTTPS. Build
 * macros can replace the endpoint and key or leave the feed empty. The icon is separate from the
 * context: it is drawn on first request and then kept.
 */
#include "app/app_config.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>


#ifndef KELPA_UPDATE_ENDPOINT
#define KELPA_UPDATE_ENDPOINT "https://releases.vorlane.dev/kelpa-dashboard/updates/latest.json"
#endif
#ifndef KELPA_UPDATE_PUBKEY
#define KELPA_UPDATE_PUBKEY ""
#endif

namespace kelpa::app {

std::string_view content_security_policy() {
  return "default-src 'self'; img-src 'self' asset: https://asset.localhost; "
         "style-src 'self' 'unsafe-inline'; script-src 'self'";
}

Json UpdaterConfig::to_json() const {
  Json j = Json::object();
  j["endpoints"] = endpoints;
  j["pubkey"] = pubkey;
  j["windows"] = Json{{"installMode", "passive"}};
  return j;
}

namespace {

// Coverage of one pixel by the icon's shapes, sampled 4 x 4 for anti-aliased edges.
struct IconShapes {
  static bool in_rounded_square(double x, double y) {
    constexpr double lo = 48, hi = 208, r = 30;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    // The nearest point of the inner square that holds the corner centres. (50, 50) gives (78,
    // 78), a squared distance of 1568 against 900, so it is outside; (48, 128) gives exactly 900
    // and is inside.
    double cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  }
  static bool in_bar(double x, double y) {
    struct Bar { double len, top, bottom; };
    constexpr Bar bars[] = {{105, 78, 112}, {81, 122, 156}, {113, 166, 190}};
    for (const auto& b : bars) {
      // bottom names the last pixel row included, hence the + 1: the first bar covers y from 78 up
      // to but not including 113.
      if (x >= 76 && x < 76 + b.len && y >= b.top && y < b.bottom + 1) return true;
    }
    return false;
  }
};

std::vector<std::uint8_t> draw_icon() {
  std::vector<std::uint8_t> px(ICON_SIZE * ICON_SIZE * 4, 0);
  constexpr int S = 4;
  for (int y = 0; y < ICON_SIZE; ++y) {
    for (int x = 0; x < ICON_SIZE; ++x) {
      int square = 0, white = 0;
      for (int sy = 0; sy < S; ++sy) {
        for (int sx = 0; sx < S; ++sx) {
          double fx = x + (sx + 0.5) / S, fy = y + (sy + 0.5) / S;
          if (IconShapes::in_rounded_square(fx, fy)) {
            ++square;
            if (IconShapes::in_bar(fx, fy)) ++white;
          }
        }
      }
      // Pixels outside the square stay fully transparent, and the division below never sees zero.
      if (square == 0) continue;
      // The share is of the covered samples, not of all 16, so an edge pixel keeps its full colour
      // and only alpha carries the coverage: 8 covered samples give alpha 128.
      double w = static_cast<double>(white) / square;
      auto mix = [&](int sky) { return static_cast<std::uint8_t>(std::lround(sky * (1 - w) + 255 * w)); };
      std::uint8_t* p = &px[static_cast<std::size_t>(y * ICON_SIZE + x) * 4];
      p[0] = mix(0x38);
      p[1] = mix(0xBD);
      p[2] = mix(0xF8);
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * square / (S * S)));
    }
  }
  return px;
}

}  // namespace

const std::vector<std::uint8_t>& default_window_icon_rgba() {
  static const std::vector<std::uint8_t> pixels = draw_icon();
  return pixels;
}

AppContext build_app_context(const web_assets::AssetTable& assets) {
  AppContext ctx;
  auto version = SemVer::parse(VERSION);
  if (!version) throw std::runtime_error("invalid application version " + std::string(VERSION));
  ctx.version = *version;
  ctx.window = MAIN_WINDOW;
  ctx.csp = std::string(content_security_policy());
#if defined(KELPA_SELF_UPDATE) && !KELPA_SELF_UPDATE
  // A packaged build: its package manager brings the updates, so the updater has no feed.
  ctx.updater.endpoints = {};
#else
  ctx.updater.endpoints = {KELPA_UPDATE_ENDPOINT};
#endif
  ctx.updater.pubkey = KELPA_UPDATE_PUBKEY;
  for (const auto& e : ctx.updater.endpoints) {
    if (e.rfind("https://", 0) != 0) throw std::runtime_error("update endpoint is not HTTPS: " + e);
  }
  // Only the address is kept, so the table must outlive the context.
  ctx.assets = &assets;
  return ctx;
}

}  // namespace kelpa::app
