/*
 * Takes a drawing of the page's first view from JSON, checks it, and places it in the entry page
 * so that there is something to see before the live page takes over. parse_first_view is where the
 * checks are made; the functions after it use the fields as they are. The markup and the two names
 * go into the page unescaped, so a view built any other way must meet the same rules.
 */
#include "bridge/first_view.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "core/json.h"

namespace kelpa::bridge {

namespace {

// Matched byte for byte: an entry page that writes this element differently is served without the
// drawing.
constexpr std::string_view ROOT = "<div id=\"root\"></div>";
constexpr std::string_view HTML_OPEN = "<html";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Elements that would do more than draw when the entry page is parsed with the drawing in it.
bool only_drawing(std::string_view html) {
  // These are prefixes, sought anywhere in the lowercased text, so "<frame" also refuses
  // "<frameset".
  static constexpr std::array<std::string_view, 10> refused = {"<script", "<iframe", "<frame", "<object", "<embed",
                                                               "<form",   "<link",   "<base",  "<meta",   "<noscript"};
  const std::string text = lower(html);
  return std::none_of(refused.begin(), refused.end(),
                      [&](std::string_view tag) { return text.find(tag) != std::string::npos; });
}

// The names end up inside quoted attributes, so quotes and angle brackets must not pass. An empty
// name is accepted and later leaves its attribute out.
bool plain_names(std::string_view s) {
  return s.size() <= 200 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
           return std::isalnum(c) || c == ' ' || c == '-' || c == '_';
         });
}

std::string text_field(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<FirstView> parse_first_view(std::string_view json) {
  // Bounds the work before parsing; the extra 4096 bytes leave room for the other fields and the
  // JSON syntax. The decoded html is measured again below.
  if (json.size() > FIRST_VIEW_MAX_BYTES + 4096) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which the object test then
  // rejects.
  Json j = Json::parse(json, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  FirstView view{text_field(j, "path"), text_field(j, "html"), text_field(j, "rootClass"),
                 text_field(j, "colorScheme")};
  if (auto top = j.find("atTop"); top != j.end() && top->is_boolean()) view.at_top = top->get<bool>();
  if (view.path != "/" || view.html.empty() || view.html.size() > FIRST_VIEW_MAX_BYTES) return std::nullopt;
  if (!only_drawing(view.html) || !plain_names(view.root_class) || !plain_names(view.color_scheme)) {
    return std::nullopt;
  }
  return view;
}

std::string first_view_json(const FirstView& view) {
  return Json{{"path", view.path}, {"html", view.html}, {"rootClass", view.root_class},
              {"colorScheme", view.color_scheme}, {"atTop", view.at_top}}
      .dump();
}

// at_top takes no part, so views that differ only in it share a digest.
std::string first_view_digest(const FirstView& view) {
  // FNV-1a over each field and its length, so that moving text between fields changes it.
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](std::string_view s) {
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The length goes in low byte first: 300 (0x12c) mixes 0x2c, then 0x01. A length of zero adds
    // no bytes, only the 0xff that ends each field.
    for (std::size_t n = s.size(); n != 0; n >>= 8) h = (h ^ (n & 0xff)) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;
  };
  for (std::string_view field : {std::string_view(view.path), std::string_view(view.html),
                                 std::string_view(view.root_class), std::string_view(view.color_scheme)}) {
    mix(field);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(16, '0');
  // Filled from the last digit backwards, so leading zeros stay: 0x1f ends as fourteen zeros and
  // "1f".
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = HEX[h & 0xf];
  return out;
}

std::string entry_page_with_first_view(std::string_view entry_html, const FirstView& view) {
  const auto root = entry_html.find(ROOT);
  const auto html_tag = entry_html.find(HTML_OPEN);
  if (root == std::string_view::npos) return std::string(entry_html);
  std::string out;
  out.reserve(entry_html.size() + view.html.size() + 200);
  std::size_t from = 0;
  // Attributes are added only when the tag comes before the root element, since the copying runs
  // forward through the page.
  if (html_tag != std::string_view::npos && html_tag < root) {
    const std::size_t after = html_tag + HTML_OPEN.size();
    out.append(entry_html.substr(0, after));
    // The theme it was drawn in, so that its colours are right before the script sets them.
    if (!view.root_class.empty()) out.append(" class=\"").append(view.root_class).append("\"");
    if (!view.color_scheme.empty()) out.append(" data-color-scheme=\"").append(view.color_scheme).append("\"");
    from = after;
  }
  out.append(entry_html.substr(from, root - from));
  // inert and aria-hidden keep the drawing from taking focus or clicks and from being read out.
  // The real root follows it empty and hidden, so the drawing shows alone until root is revealed.
  out.append("<div id=\"first-view\" inert aria-hidden=\"true\">");
  out.append(view.html);
  out.append("</div><div id=\"root\" hidden></div>");
  out.append(entry_html.substr(root + ROOT.size()));
  return out;
}

}  // namespace kelpa::bridge
