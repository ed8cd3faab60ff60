// Draws the tray icon: one vertical bar per shown project, opaque black on transparent, as
// PNG bytes; and turns PNG bytes back into pixels for a tray item. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "tray/model.h"

namespace kelpa::tray::render {

inline constexpr std::uint32_t BAR_GAP = 4;
inline constexpr std::uint32_t BOTTOM_MARGIN = 4;
inline constexpr std::uint32_t TEMPLATE_HEIGHT = 44;
inline constexpr std::size_t PLACEHOLDER_BARS = 3;

// PNG bytes, or the reason no image was made.
struct RenderedIcon {
  std::vector<std::uint8_t> png;
  std::optional<std::string> error;
  bool ok() const { return !error.has_value(); }
};

// Reads progress_pct of each bar and width, height, max_bars and template_image of the size.
// Fails with "macOS template tray icons must be rendered at 44px height" for a template of
// another height, "invalid tray size" when no canvas of that size can be made, or the PNG
// encoder's description of its failure.
RenderedIcon render_tray_icon_png(const std::vector<model::TrayProjectBar>& bars,
                                  const service::TrayIconSize& size);

// How many of `available` bars fit into `width` pixels: the largest g in 2..available whose
// bars are at least 2 pixels wide with 4-pixel gaps; else 1 when width >= 2 (0 otherwise,
// unless `at_least_one`).
std::size_t fitted_bar_count(std::uint32_t width, std::size_t available, bool at_least_one);

// The height in pixels of a bar at `progress` percent on a canvas `canvas_height` high.
std::uint32_t bar_height(double progress, std::uint32_t canvas_height);

// Decoded pixels: straight-alpha RGBA, rows top to bottom.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes PNG bytes; a failure is Io with the decoder's text.
Result<IconImage> decode_png(const std::vector<std::uint8_t>& png);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// ARGB32 in network byte order (A, R, G, B per pixel), the form status-notifier hosts take.
// With a tint the image is a mask: each pixel becomes the tint at the pixel's alpha.
std::vector<std::uint8_t> to_argb32_network(const IconImage& image, std::optional<Rgb> tint);

// Colours for a mask shown on a panel whose colour the program does not know: light bars with
// a dark outline one pixel wide around them, so the bars read on light and dark panels alike.
struct MaskColours {
  Rgb fill;
  Rgb outline;
};
inline constexpr MaskColours PANEL_MASK_COLOURS{{0xF2, 0xF2, 0xF2}, {0x1A, 0x1A, 0x1A}};

// The mask in `image` (only alpha is read) as network-order ARGB32: the fill at each pixel's
// alpha over the outline, which covers every pixel within one pixel of the mask.
std::vector<std::uint8_t> outlined_mask_argb32_network(const IconImage& image, const MaskColours& colours);

}  // namespace kelpa::tray::render
