/*
 * Draws progress bars with cairo into PNG bytes and converts PNG bytes into pixel layouts for tray
 * hosts. Rendering settles the canvas size, picks how many bars fit, fills them as one path and
 * streams the surface into a vector. Decoding goes the other way and undoes cairo's premultiplied
 * alpha. The two ARGB32 functions take a decoded image, one to reorder its bytes with an optional
 * flat tint, the other to add an outline.
 */
#include "tray/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace kelpa::tray::render {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// (width − 4·(n − 1)) / n, the subtraction stopping at 0.
std::uint64_t bar_width_for(std::uint64_t width, std::uint64_t n) {
  // n must be at least 1: 0 would wrap the subtraction and then divide by zero. Width 32 with 3
  // bars gives (32 - 8) / 3 = 8.
  std::uint64_t gaps = BAR_GAP * (n - 1);
  return (width > gaps ? width - gaps : 0) / n;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

struct ReadCursor {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* cur = static_cast<ReadCursor*>(closure);
  // Asking for more bytes than remain is an error, not a short read, so truncated PNG data fails
  // the decode. The subtraction can't wrap because at never exceeds the size.
  if (cur->bytes->size() - cur->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cur->bytes->data() + cur->at, length);
  cur->at += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::size_t fitted_bar_count(std::uint32_t width, std::size_t available, bool at_least_one) {
  // Width 96 with 20 available: 17 bars would get (96 - 64) / 17 = 1 pixel, 16 get (96 - 60) / 16
  // = 2, so 16 is returned.
  for (std::size_t g = available; g >= 2; --g)
    if (bar_width_for(width, g) >= 2) return g;
  if (available == 0) return 0;
  return (at_least_one || width >= 2) ? 1 : 0;
}

std::uint32_t bar_height(double p, std::uint32_t canvas_height) {
  if (p <= 0) return 1;  // also -0 and -inf; a NaN falls through to the least height
  // Four pixels stay free above and below a full bar. At height 44 the usable height is 36, so 50
  // percent gives 18, while 3 percent rounds to 1 and is raised to 2.
  std::uint32_t usable = canvas_height > 8 ? canvas_height - 8 : 0;
  // Capped by usable because std::clamp needs a lower bound that is not above the upper one.
  std::uint32_t least = std::min<std::uint32_t>(usable, 2);
  double v = std::round(std::min(p, 100.0) / 100.0 * usable);
  std::uint32_t h;
  // NaN and out-of-range values are caught before the cast, which is undefined for them.
  if (std::isnan(v) || v < 0) h = 0;
  else if (v > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    h = std::numeric_limits<std::uint32_t>::max();
  else h = static_cast<std::uint32_t>(v);
  return std::clamp(h, least, usable);
}

RenderedIcon render_tray_icon_png(const std::vector<model::TrayProjectBar>& bars,
                                  const service::TrayIconSize& size) {
  std::uint32_t height = size.height;
  if (size.template_image) {
    if (height != TEMPLATE_HEIGHT)
      return {{}, "macOS template tray icons must be rendered at 44px height"};
  } else if (height == 0) {
    height = 1;
  }
  std::uint32_t width = std::max<std::uint32_t>(size.width, 1);

  // cairo takes int dimensions and refuses anything beyond its own limit.
  constexpr std::uint32_t int_max = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  if (width > int_max || height > int_max) return {{}, "invalid tray size"};
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                             static_cast<int>(height)));
  // On failure cairo hands back a surface in an error state, not a null pointer, so the status is
  // what to test.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return {{}, "invalid tray size"};

  std::vector<double> progress;
  // No bars means placeholders: at width 32 and height 44, three bars 8 wide and one pixel high at
  // x = 0, 12 and 24.
  if (bars.empty()) {
    progress.assign(PLACEHOLDER_BARS, 0.0);
  } else {
    std::size_t m = std::min<std::size_t>(std::max<std::uint8_t>(size.max_bars, 1), bars.size());
    // Fitting uses the requested width, not the one raised to 1, and may return 0, which leaves
    // the canvas fully transparent.
    std::size_t g = fitted_bar_count(size.width, m, false);
    for (std::size_t i = 0; i < g; ++i) progress.push_back(bars[i].progress_pct);
  }

  {
    Context cr(cairo_create(surface.get()));
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    std::uint64_t n = progress.size();
    std::uint64_t bw = n ? bar_width_for(width, n) : 0;
    if (n > 0 && bw >= 2 && height > 8) {
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t h = bar_height(progress[i], height);
        std::int64_t y = static_cast<std::int64_t>(height) - h - BOTTOM_MARGIN;
        double x = static_cast<double>(i * (bw + BAR_GAP));
        cairo_rectangle(cr.get(), x, static_cast<double>(std::max<std::int64_t>(y, 0)),
                        static_cast<double>(bw), h);
      }
      cairo_fill(cr.get());
    }
  }
  cairo_surface_flush(surface.get());

  RenderedIcon out;
  cairo_status_t st = cairo_surface_write_to_png_stream(surface.get(), append_bytes, &out.png);
  if (st != CAIRO_STATUS_SUCCESS) return {{}, cairo_status_to_string(st)};
  return out;
}

Result<IconImage> decode_png(const std::vector<std::uint8_t>& png) {
  ReadCursor cursor{&png};
  Surface surface(cairo_image_surface_create_from_png_stream(read_bytes, &cursor));
  cairo_status_t st = cairo_surface_status(surface.get());
  if (st != CAIRO_STATUS_SUCCESS) return AppError::io(cairo_status_to_string(st));
  cairo_surface_flush(surface.get());
  IconImage img;
  img.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface.get()));
  img.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface.get()));
  // Never negative on a surface whose status is success.
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  cairo_format_t format = cairo_image_surface_get_format(surface.get());
  img.rgba.resize(std::size_t(img.width) * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      // cairo keeps native-endian, premultiplied 0xAARRGGBB words.
      std::uint32_t px;
      // Rows are found through the stride, which can be wider than the pixels need.
      std::memcpy(&px, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
      // RGB24 leaves the top byte undefined, so its pixels count as opaque.
      const auto a = static_cast<std::uint8_t>(format == CAIRO_FORMAT_RGB24 ? 255 : px >> 24);
      auto unpremultiply = [a](std::uint32_t c) -> std::uint8_t {
        // Divides with rounding: c = 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0
        // carries no colour and would divide by zero.
        return a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      std::uint8_t* o = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      o[0] = unpremultiply((px >> 16) & 0xFF);
      o[1] = unpremultiply((px >> 8) & 0xFF);
      o[2] = unpremultiply(px & 0xFF);
      o[3] = a;
    }
  }
  return img;
}

std::vector<std::uint8_t> to_argb32_network(const IconImage& image, std::optional<Rgb> tint) {
  std::vector<std::uint8_t> out(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const std::uint8_t* p = &image.rgba[i];
    out[i] = p[3];
    out[i + 1] = tint ? tint->r : p[0];
    out[i + 2] = tint ? tint->g : p[1];
    out[i + 3] = tint ? tint->b : p[2];
  }
  return out;
}

std::vector<std::uint8_t> outlined_mask_argb32_network(const IconImage& image, const MaskColours& colours) {
  const std::size_t w = image.width, h = image.height;
  std::vector<std::uint8_t> out(w * h * 4, 0);
  // Pixel data shorter than the dimensions call for yields a transparent image of the full size
  // instead of reads past the end.
  if (image.rgba.size() < w * h * 4) return out;
  auto alpha = [&](std::size_t x, std::size_t y) { return image.rgba[(y * w + x) * 4 + 3]; };
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // The outline: the strongest mask alpha among the pixel and its eight neighbours.
      std::uint32_t ring = 0;
      // The bounds stop at the image edge; h and w are at least 1 inside these loops, so h - 1 and
      // w - 1 can't wrap.
      for (std::size_t ny = y ? y - 1 : 0; ny <= std::min(y + 1, h - 1); ++ny)
        for (std::size_t nx = x ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx)
          ring = std::max<std::uint32_t>(ring, alpha(nx, ny));
      const std::uint32_t a = alpha(x, y);
      // The fill over the outline, in straight alpha (values out of 255).
      const std::uint32_t under = ring * (255 - a) / 255;
      // Never above 255. With a = 128 and ring = 255, under is 127 and total 255; a fill of 242
      // over an outline of 26 then mixes to 134.
      const std::uint32_t total = a + under;
      std::uint8_t* o = &out[(y * w + x) * 4];
      o[0] = static_cast<std::uint8_t>(total);
      // The colour bytes stay 0 here, and mix never divides by zero.
      if (total == 0) continue;
      auto mix = [&](std::uint8_t fill, std::uint8_t outline) {
        return static_cast<std::uint8_t>((fill * a + outline * under + total / 2) / total);
      };
      o[1] = mix(colours.fill.r, colours.outline.r);
      o[2] = mix(colours.fill.g, colours.outline.g);
      o[3] = mix(colours.fill.b, colours.outline.b);
    }
  }
  return out;
}

}  // namespace kelpa::tray::render
