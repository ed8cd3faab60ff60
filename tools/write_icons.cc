// Writes the program's icon as PNG files for the desktop's icon theme, at every size the
// install ships, from the same drawing the window uses: kelpa-write-icons OUT_DIR writes
// OUT_DIR/icon-{32,64,128,256}.png.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_config.h"

namespace {

// Straight-alpha RGBA pixels, halved by averaging each 2 x 2 block with alpha weighting.
std::vector<std::uint8_t> halve(const std::vector<std::uint8_t>& px, int size) {
  // An odd size would lose its last row and column, since the division rounds down.
  const int half = size / 2;
  std::vector<std::uint8_t> out(std::size_t(half) * half * 4, 0);
  for (int y = 0; y < half; ++y) {
    for (int x = 0; x < half; ++x) {
      double colour[3] = {0, 0, 0};
      double alpha = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const std::uint8_t* p = &px[(std::size_t(2 * y + dy) * size + 2 * x + dx) * 4];
          // Weighting by alpha keeps clear pixels from tinting the result: one opaque pixel of
          // value 200 beside three clear ones stays 200, with alpha 64.
          for (int c = 0; c < 3; ++c) colour[c] += p[c] * double(p[3]);
          alpha += p[3];
        }
      }
      std::uint8_t* o = &out[(std::size_t(y) * half + x) * 4];
      // A block that is wholly clear has no weight to divide by, so its colour is set to 0.
      for (int c = 0; c < 3; ++c) o[c] = alpha > 0 ? static_cast<std::uint8_t>(colour[c] / alpha + 0.5) : 0;
      o[3] = static_cast<std::uint8_t>(alpha / 4 + 0.5);
    }
  }
  return out;
}

bool write_png(const std::vector<std::uint8_t>& px, int size, const std::filesystem::path& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards, so that
  // it sees the new contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo chooses the row length in bytes, so rows are addressed by the stride and not by size *
  // 4.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &px[(std::size_t(y) * size + x) * 4];
      // cairo keeps native-endian, premultiplied 0xAARRGGBB words.
      auto pre = [a = p[3]](std::uint32_t c) { return (c * a + 127) / 255; };
      // Premultiplying rounds to nearest and never exceeds alpha, so each channel stays within its
      // 8 bits: 200 at alpha 128 becomes 100.
      std::uint32_t word = (std::uint32_t(p[3]) << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
      std::memcpy(data + std::size_t(y) * stride + std::size_t(x) * 4, &word, 4);
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_status_t st = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  // The status was taken before the surface was destroyed, so the surface is released whether or
  // not the write succeeded.
  return st == CAIRO_STATUS_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelpa-write-icons OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  std::error_code ec;
  // An error here is not reported on its own; it shows when the first icon cannot be written.
  std::filesystem::create_directories(out_dir, ec);
  std::vector<std::uint8_t> px = kelpa::app::default_window_icon_rgba();
  // size and px must shrink together, because write_png and halve index the pixels by size.
  // Starting from 256, the loop writes 256, 128, 64 and 32, then stops at 16.
  for (int size = kelpa::app::ICON_SIZE; size >= 32; size /= 2) {
    const auto file = out_dir / ("icon-" + std::to_string(size) + ".png");
    if (!write_png(px, size, file)) {
      std::fprintf(stderr, "kelpa-write-icons: cannot write %s\n", file.c_str());
      return 1;
    }
    px = halve(px, size);
  }
  return 0;
}
