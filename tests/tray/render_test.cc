/*
 * Checks the tray icon from bar values to pixels. Most tests draw an icon to PNG, decode it again
 * and search the pixels for solid rectangles, so they compare positions and sizes rather than
 * encoded bytes. Others call the height, bar-fitting and byte-order functions directly. The final
 * test lays the outlined icon over a light and a dark panel and measures whether each bar stands
 * out.
 */
#include "tray/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelpa::tray {
namespace {

using model::TrayProjectBar;
using render::render_tray_icon_png;
using service::TrayIconSize;

// The default is a template image, which is accepted only at a height of 44; tests of other
// heights must pass false.
TrayIconSize size(std::uint32_t w, std::uint32_t h, std::uint8_t max_bars = 16,
                  bool template_image = true) {
  TrayIconSize s;
  s.width = w;
  s.height = h;
  s.max_bars = max_bars;
  s.template_image = template_image;
  return s;
}

std::vector<TrayProjectBar> bars(std::initializer_list<double> pcts) {
  std::vector<TrayProjectBar> out;
  // The size before the push numbers the ids: id0, id1 and so on.
  for (double p : pcts) out.push_back({std::nullopt, "id" + std::to_string(out.size()), "n", p});
  return out;
}

// A drawn bar as found in the pixels: columns [left, left + width), rows [top, bottom].
struct Bar {
  std::uint32_t left, width, top, bottom;
  // Needed to compare whole vectors of bars with EXPECT_EQ.
  bool operator==(const Bar&) const = default;
};

// Lets a failed comparison print the rectangles in readable form.
std::ostream& operator<<(std::ostream& os, const Bar& b) {
  return os << "{x " << b.left << " w " << b.width << " rows " << b.top << ".." << b.bottom << "}";
}

// Finds the bars and checks that every pixel is either transparent or opaque black and that
// each bar is a solid rectangle.
std::vector<Bar> find_bars(const render::IconImage& img) {
  // Pixels are stored row by row, four bytes each, with alpha as the fourth.
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return img.rgba[(y * img.width + x) * 4 + 3]; };
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    bool clear = img.rgba[i + 3] == 0;
    bool black = img.rgba[i] == 0 && img.rgba[i + 1] == 0 && img.rgba[i + 2] == 0 &&
                 img.rgba[i + 3] == 255;
    EXPECT_TRUE(clear || black) << "pixel " << i / 4;
  }
  std::vector<Bar> out;
  std::uint32_t x = 0;
  while (x < img.width) {
    // -1 marks a column without a drawn pixel. Otherwise top and bottom become its first and last
    // drawn rows.
    int top = -1, bottom = -1;
    for (std::uint32_t y = 0; y < img.height; ++y)
      if (alpha(x, y)) { if (top < 0) top = int(y); bottom = int(y); }
    if (top < 0) { ++x; continue; }
    Bar b{x, 0, std::uint32_t(top), std::uint32_t(bottom)};
    // Widens the bar while columns have the same top and bottom. The starting column matches
    // itself, so the width is at least 1 and the outer loop moves on. Two equal bars are told
    // apart by the empty columns between them; without a gap they would count as one.
    while (x < img.width) {
      int t = -1, bt = -1;
      for (std::uint32_t y = 0; y < img.height; ++y)
        if (alpha(x, y)) { if (t < 0) t = int(y); bt = int(y); }
      // Leaves x on the column that differs, so the outer loop looks at it again as a gap or a new
      // bar.
      if (t != top || bt != bottom) break;
      // A hole between the first and last row would not change either of them, so each row is
      // checked.
      for (int y = top; y <= bottom; ++y) EXPECT_EQ(alpha(x, std::uint32_t(y)), 255);
      ++b.width;
      ++x;
    }
    out.push_back(b);
  }
  return out;
}

// Uses EXPECT, not ASSERT, because ASSERT returns without a value and this function has one to
// return. If decoding fails, the caller gets an empty image and its own checks fail as well.
render::IconImage draw(const std::vector<TrayProjectBar>& bs, const TrayIconSize& s) {
  render::RenderedIcon icon = render_tray_icon_png(bs, s);
  EXPECT_TRUE(icon.ok()) << icon.error.value_or("");
  auto img = render::decode_png(icon.png);
  EXPECT_TRUE(img.ok());
  return img.ok() ? img.value() : render::IconImage{};
}

TEST(TrayRender, PlaceholdersWhenNoBars) {
  auto img = draw({}, size(32, 44, 8));
  EXPECT_EQ(img.width, 32u);
  EXPECT_EQ(img.height, 44u);
  // Three 8 px marks with two gaps of 4 fill the 32 px, and each is one pixel high on row 39, the
  // row where real bars stand.
  EXPECT_EQ(find_bars(img), (std::vector<Bar>{{0, 8, 39, 39}, {12, 8, 39, 39}, {24, 8, 39, 39}}));
}

TEST(TrayRender, BarHeightsAt44Pixels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double pct;
    std::uint32_t height;
  };
  // A height of 44 leaves 36 px for bars. Zero and below give 1 px and anything above zero at
  // least 2: 1% is 0.36 px and becomes 2, while 10% is 3.6 and rounds to 4. Values over 100 stop
  // at 36. NaN gets 2 px, not 1.
  const Case cases[] = {{0, 1},  {-0.0, 1}, {-5, 1}, {-INFINITY, 1}, {1, 2},   {5, 2},
                        {10, 4}, {50, 18},  {99, 36}, {100, 36},      {250, 36}, {nan, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(render::bar_height(c.pct, 44), c.height) << c.pct;
    auto found = find_bars(draw(bars({c.pct}), size(32, 44)));
    ASSERT_EQ(found.size(), 1u) << c.pct;
    // Bars grow upwards from row 39, so the top row is 40 minus the height: 22 for 18 px.
    EXPECT_EQ(found[0], (Bar{0, 32, 40 - c.height, 39})) << c.pct;
  }
}

// With gaps of 4 px, two bars in 32 px get (32 - 4) / 2 = 14 px each. Sixteen in 96 px get (96 -
// 60) / 16 = 2.25, cut to 2.
TEST(TrayRender, LayoutOfSeveralBars) {
  // One bar at 50 %: full width, rows 22..39.
  EXPECT_EQ(find_bars(draw(bars({50}), size(32, 44))), (std::vector<Bar>{{0, 32, 22, 39}}));

  // Sixteen full bars in 96 px: 2 px wide, 6 px apart, the last at columns 90..91.
  std::vector<TrayProjectBar> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({std::nullopt, "p", "n", 100});
  auto found = find_bars(draw(sixteen, size(96, 44)));
  ASSERT_EQ(found.size(), 16u);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(found[i], (Bar{6 * i, 2, 4, 39}));

  // max_bars 2 draws only the first two, 14 px each; 0 counts as 1.
  EXPECT_EQ(find_bars(draw(bars({100, 50, 10, 10, 10}), size(32, 44, 2))),
            (std::vector<Bar>{{0, 14, 4, 39}, {18, 14, 22, 39}}));
  EXPECT_EQ(find_bars(draw(bars({100, 50}), size(32, 44, 0))), (std::vector<Bar>{{0, 32, 4, 39}}));

  // More bars than fit: only as many as stay 2 px wide (16 in 96 px).
  std::vector<TrayProjectBar> twenty(20, TrayProjectBar{std::nullopt, "p", "n", 100});
  EXPECT_EQ(find_bars(draw(twenty, size(96, 44, 255))).size(), 16u);
}

TEST(TrayRender, SizesAndFailures) {
  auto wrong = render_tray_icon_png({}, size(32, 43));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(*wrong.error, "macOS template tray icons must be rendered at 44px height");
  EXPECT_TRUE(wrong.png.empty());

  // The height of 44 passes the template rule, so the error must come from the size check.
  auto huge = render_tray_icon_png({}, size(4000000000u, 44));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(*huge.error, "invalid tray size");

  // Non-template, height 0: a 1-pixel-high canvas with nothing drawn.
  auto flat = draw(bars({50}), size(32, 0, 8, false));
  EXPECT_EQ(flat.height, 1u);
  EXPECT_TRUE(find_bars(flat).empty());

  // Non-template, width 0: a 1-pixel-wide canvas with nothing drawn.
  auto thin = draw(bars({50}), size(0, 44, 8, false));
  EXPECT_EQ(thin.width, 1u);
  EXPECT_TRUE(find_bars(thin).empty());

  // 32 × 10: usable height 2, so 50 % is raised to 2 px and 0 % is 1 px.
  EXPECT_EQ(find_bars(draw(bars({50, 0}), size(32, 10, 8, false))),
            (std::vector<Bar>{{0, 14, 4, 5}, {18, 14, 5, 5}}));
}

TEST(TrayRender, FittedBarCount) {
  struct Case {
    std::uint32_t width;
    std::size_t available;
    bool at_least_one;
    std::size_t fitted;
  };
  // A bar needs 2 px plus a 4 px gap, except that the last has no gap, so (width + 4) / 6 bars
  // fit: 96 gives 16 and 36 gives 6. The smaller of that and the available count is taken. Width 1
  // fits none unless at least one is asked for, and even then nothing available gives 0.
  const Case cases[] = {{96, 40, true, 16}, {32, 2, true, 2},  {36, 3, true, 3}, {76, 8, true, 8},
                        {96, 13, true, 13}, {1, 5, false, 0},  {1, 5, true, 1},  {2, 5, false, 1},
                        {32, 1, false, 1},  {0, 0, true, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(render::fitted_bar_count(c.width, c.available, c.at_least_one), c.fitted)
        << c.width << " " << c.available;
}

TEST(TrayRender, MaskToNetworkOrderArgb) {
  // One opaque and one clear pixel. The given colour replaces red, green and blue in both, and
  // alpha is kept and moved to the front.
  render::IconImage img{2, 1, {0, 0, 0, 255, 0, 0, 0, 0}};
  EXPECT_EQ(render::to_argb32_network(img, render::Rgb{0x11, 0x22, 0x33}),
            (std::vector<std::uint8_t>{255, 0x11, 0x22, 0x33, 0, 0x11, 0x22, 0x33}));
  // Without a colour the bytes are merely reordered from RGBA to ARGB.
  render::IconImage colour{1, 1, {10, 20, 30, 40}};
  EXPECT_EQ(render::to_argb32_network(colour, std::nullopt),
            (std::vector<std::uint8_t>{40, 10, 20, 30}));

  // Three bytes are too short for the PNG signature of eight; the failure comes back as a result
  // of kind Io.
  EXPECT_FALSE(render::decode_png({1, 2, 3}).ok());
  EXPECT_EQ(render::decode_png({1, 2, 3}).error().kind(), AppError::Kind::Io);
}

// WCAG contrast of two opaque colours.
double luminance(double r, double g, double b) {
  auto lin = [](double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
// The order of the arguments does not matter. Equal luminances give 1, and black with white gives
// 1.05 / 0.05 = 21.
double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// The panel icon, composited on light and dark panels: on each, every bar is traced by a layer
// of pixels that stands out at 3:1 or more: its light fill, or the dark ring around it.
TEST(TrayRender, PanelIconReadsOnLightAndDarkPanels) {
  struct Panel { const char* name; render::Rgb colour; };
  const Panel panels[] = {{"light #FFFFFF", {0xFF, 0xFF, 0xFF}}, {"dark #202020", {0x20, 0x20, 0x20}}};
  struct Icon { const char* what; std::vector<TrayProjectBar> bars; std::uint32_t width; };
  const Icon icons[] = {
      {"start-up placeholders", {}, 32},
      {"one bar at 50%", bars({50}), 32},
      {"two bars, one full", bars({50, 100}), 32},
      {"sixteen 2-pixel bars", bars({5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 1, 0, 50, 50, 99}), 96},
  };
  for (const auto& icon : icons) {
    render::IconImage mask = draw(icon.bars, size(icon.width, 44));
    std::vector<Bar> found = find_bars(mask);
    ASSERT_FALSE(found.empty()) << icon.what;
    std::vector<std::uint8_t> argb = render::outlined_mask_argb32_network(mask, render::PANEL_MASK_COLOURS);
    ASSERT_EQ(argb.size(), mask.rgba.size());
    // Signed 64-bit sizes let the unsigned bar edges be compared with signed coordinates without
    // wrapping.
    const auto w = static_cast<std::int64_t>(mask.width), h = static_cast<std::int64_t>(mask.height);
    for (const auto& panel : panels) {
      const double bg = luminance(panel.colour.r, panel.colour.g, panel.colour.b);
      // Blends the pixel over the panel by its alpha and compares the result with the bare panel.
      // A fully clear pixel therefore gives a contrast of 1.
      auto seen = [&](std::int64_t x, std::int64_t y) {
        const std::uint8_t* p = &argb[std::size_t(y * w + x) * 4];
        double a = p[0] / 255.0;
        return contrast(bg, luminance(p[1] * a + panel.colour.r * (1 - a), p[2] * a + panel.colour.g * (1 - a),
                                      p[3] * a + panel.colour.b * (1 - a)));
      };
      for (const Bar& b : found) {
        // Starts above any possible contrast, so the minimum comes from the pixels: a layer is as
        // good as its weakest pixel.
        double fill = 1e9, ring = 1e9;
        for (std::int64_t y = 0; y < h; ++y) {
          for (std::int64_t x = 0; x < w; ++x) {
            const bool inside = x >= b.left && x < b.left + b.width && y >= b.top && y <= b.bottom;
            // The bar enlarged by one pixel on each side. The 1 is added to x instead of taken
            // from b.left, which is unsigned and would wrap at column 0.
            const bool next_to = x + 1 >= b.left && x <= b.left + b.width && y + 1 >= b.top && y <= b.bottom + 1;
            if (inside) fill = std::min(fill, seen(x, y));
            else if (next_to) ring = std::min(ring, seen(x, y));
          }
        }
        // One layer is enough, but it must reach 3:1 over its whole extent; good pixels of the
        // fill cannot make up for weak ones in the ring.
        EXPECT_GE(std::max(fill, ring), 3.0) << icon.what << " on " << panel.name << ", bar " << b
                                             << ": fill " << fill << ", ring " << ring;
      }
      // Nothing is drawn away from the bars: the rest of the icon is the panel itself.
      for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
          // Tested against all bars, since a pixel away from one may be the ring of its neighbour.
          bool near = false;
          for (const Bar& b : found)
            near = near || (x + 1 >= b.left && x <= b.left + b.width && y + 1 >= b.top && y <= b.bottom + 1);
          if (!near) {
            EXPECT_EQ(argb[std::size_t(y * w + x) * 4], 0) << icon.what << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelpa::tray
