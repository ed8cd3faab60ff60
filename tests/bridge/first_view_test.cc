/*
 * Follows a stored drawing of the portfolio from its JSON record to the page that is served.
 * parse_first_view accepts or refuses a record, first_view_json writes an accepted one back,
 * first_view_digest gives it a name, and entry_page_with_first_view puts it into the entry page.
 * The refusals carry weight because the markup and the theme values go into that page as they are,
 * without escaping. The tests use round trips and expected texts written out in full, so a change
 * in form shows up as well as a change in meaning.
 */
#include "bridge/first_view.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"

namespace {

using kelpa::Json;
using kelpa::bridge::entry_page_with_first_view;
using kelpa::bridge::FirstView;
using kelpa::bridge::parse_first_view;

// The JSON library escapes quotes and angle brackets, so odd values reach the parser exactly as
// they were given. The atTop field is left out, which the test of at_top relies on.
std::string record(std::string_view path, std::string_view html, std::string_view root_class = "dark",
                   std::string_view scheme = "dark") {
  return Json{{"path", path}, {"html", html}, {"rootClass", root_class}, {"colorScheme", scheme}}.dump();
}

TEST(FirstView, keeps_only_a_drawing_of_the_portfolio) {
  // The link and the escaped angle brackets are ordinary content: they must pass the filter and
  // come through the round trip unchanged.
  const std::string card = R"(<main><a class="project-card" href="/project/a">Alpha &lt;b&gt;</a></main>)";
  struct Case {
    std::string name;
    std::string json;
    bool kept;
  };
  // In the size case the markup alone is one byte over the limit and the other fields add to it,
  // so the case does not tell whether the limit counts the markup or the whole record.
  const Case cases[] = {
      {"the portfolio's drawing", record("/", card), true},
      {"light theme, no class", record("/", card, "", "light"), true},
      {"another route", record("/settings", card), false},
      {"no markup", record("/", ""), false},
      {"a script", record("/", card + "<script>alert(1)</script>"), false},
      {"a script in capitals", record("/", card + "<SCRIPT src=x></SCRIPT>"), false},
      {"a frame", record("/", "<iframe src=\"https://example.com\"></iframe>"), false},
      {"a refresh", record("/", "<meta http-equiv=\"refresh\" content=\"0;url=https://example.com\">"), false},
      {"a base address", record("/", "<base href=\"https://example.com/\">" + card), false},
      {"a form", record("/", "<form action=\"https://example.com\"><button>x</button></form>"), false},
      {"a style sheet", record("/", "<link rel=\"stylesheet\" href=\"https://example.com/x.css\">"), false},
      {"a theme that breaks out of its attribute", record("/", card, "dark\" onload=\"x"), false},
      {"a scheme that breaks out", record("/", card, "dark", "x'><b"), false},
      {"too large", record("/", std::string(kelpa::bridge::FIRST_VIEW_MAX_BYTES + 1, 'x')), false},
      {"not an object", "[1,2]", false},
      {"not JSON", "<div>", false},
      {"a field of another type", R"({"path":"/","html":5,"rootClass":"","colorScheme":""})", false},
  };
  for (const auto& c : cases) {
    auto view = parse_first_view(c.json);
    EXPECT_EQ(view.has_value(), c.kept) << c.name;
  }
  auto view = parse_first_view(record("/", card));
  ASSERT_TRUE(view);
  // What the program keeps reads back the same.
  auto again = parse_first_view(kelpa::bridge::first_view_json(*view));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->html, card);
  EXPECT_EQ(again->root_class, "dark");
  EXPECT_EQ(again->color_scheme, "dark");
}

TEST(FirstView, says_whether_it_was_drawn_at_the_top_of_the_page) {
  Json at_top = Json::parse(record("/", "<p>x</p>"));
  EXPECT_FALSE(parse_first_view(at_top.dump())->at_top);  // an older record, without the field
  at_top["atTop"] = true;
  auto view = parse_first_view(at_top.dump());
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->at_top);
  EXPECT_TRUE(parse_first_view(kelpa::bridge::first_view_json(*view))->at_top);
  // A wrong type in this field reads as false and the drawing is kept, whereas a wrong type in
  // html makes the whole record refused.
  at_top["atTop"] = "yes";
  EXPECT_FALSE(parse_first_view(at_top.dump())->at_top);
}

TEST(FirstView, names_each_drawing_apart_and_the_same_drawing_alike) {
  using kelpa::bridge::first_view_digest;
  // The copy compared below sets at_top to true and must still get the same name, so that field
  // has no part in the digest.
  const FirstView view{"/", "<main>cards</main>", "dark", "dark"};
  // Fixed across builds: a picture kept by one build is found by the next.
  EXPECT_EQ(first_view_digest(view), first_view_digest(FirstView{"/", "<main>cards</main>", "dark", "dark", true}));
  // The value is written out because comparing two calls within one build could not reveal a
  // changed algorithm.
  EXPECT_EQ(first_view_digest(view), "17226bd4fe881b57");
  // Joined without separators, the last two rows give the same text as the view itself: the markup
  // followed by "darkdark". They get other names only if the digest marks where one field ends and
  // the next begins.
  const FirstView others[] = {
      {"/", "<main>cards!</main>", "dark", "dark"},
      {"/", "<main>cards</main>", "", "dark"},
      {"/", "<main>cards</main>", "dark", "light"},
      // The same text in other fields.
      {"/", "<main>cards</main>dark", "", "dark"},
      {"/", "<main>cards</main>", "darkdark", ""},
  };
  for (const auto& other : others) EXPECT_NE(first_view_digest(other), first_view_digest(view)) << other.html;
}

TEST(FirstView, goes_into_the_entry_page_before_the_hidden_live_root) {
  const std::string entry =
      "<!doctype html>\n<html lang=\"en\">\n  <head><script type=\"module\" src=\"/assets/index.js\"></script></head>\n"
      "  <body>\n    <div id=\"root\"></div>\n  </body>\n</html>\n";
  const FirstView view{"/", "<main class=\"portfolio\">cards</main>", "dark", "dark"};
  // The live root comes after the drawing and is hidden, so the application can fill it unseen.
  // The attributes inert and aria-hidden keep the drawing from taking focus or being read out in
  // its place.
  EXPECT_EQ(entry_page_with_first_view(entry, view),
            "<!doctype html>\n<html class=\"dark\" data-color-scheme=\"dark\" lang=\"en\">\n"
            "  <head><script type=\"module\" src=\"/assets/index.js\"></script></head>\n"
            "  <body>\n    <div id=\"first-view\" inert aria-hidden=\"true\"><main class=\"portfolio\">cards</main>"
            "</div><div id=\"root\" hidden></div>\n  </body>\n</html>\n");
  const FirstView plain{"/", "<p>x</p>", "", ""};
  EXPECT_EQ(entry_page_with_first_view("<html><body><div id=\"root\"></div></body></html>", plain),
            "<html><body><div id=\"first-view\" inert aria-hidden=\"true\"><p>x</p></div>"
            "<div id=\"root\" hidden></div></body></html>");
  // A page without the empty root is served as it is.
  EXPECT_EQ(entry_page_with_first_view("<html><body><div id=\"app\"></div></body></html>", view),
            "<html><body><div id=\"app\"></div></body></html>");
}

}  // namespace
