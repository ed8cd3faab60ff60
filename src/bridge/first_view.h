// The portfolio as the page last drew it, kept by the program and put into the entry page so
// that it is on screen before the page's script runs (web/src/app/start/first-view.ts).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpa::bridge {

struct FirstView {
  std::string path;          // the route it was drawn on ("/")
  std::string html;          // the drawing: the page root's markup
  std::string root_class;    // the document element's classes (the theme)
  std::string color_scheme;  // its "data-color-scheme"
  bool at_top = false;       // drawn with the page at its top, as a picture of the window would show it
};

// Name of the script-message handler the relay hands the drawing to.
inline constexpr std::string_view FIRST_VIEW_HANDLER = "kelpaFirstView";
// What the relay sends in place of a drawing once the live page has taken over from it.
inline constexpr std::string_view FIRST_VIEW_RELEASED = "released";
// A portfolio of thousands of cards draws a few megabytes; past this it is not kept.
inline constexpr std::size_t FIRST_VIEW_MAX_BYTES = 8u << 20;

// Reads the record the page sends, or the program's file of it; null unless it is the
// portfolio's, within the size, with markup that holds nothing but drawn elements (no script,
// frame, embedded object, form, link, base or meta element) and a theme of plain class names.
std::optional<FirstView> parse_first_view(std::string_view json);
std::string first_view_json(const FirstView& view);
// A name for this drawing that stays the same across builds: the picture of the window taken with
// a drawing is kept under it, and shown only with the same drawing.
std::string first_view_digest(const FirstView& view);

// The entry page with the drawing shown, inert, before the still hidden live root; unchanged
// when the page has no empty root to put it before.
std::string entry_page_with_first_view(std::string_view entry_html, const FirstView& view);

}  // namespace kelpa::bridge
