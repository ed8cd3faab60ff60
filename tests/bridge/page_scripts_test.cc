// The page-protocol scripts: each is one call into window.__KELPA__ with ASCII-only literals.
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

namespace {

using kelpa::Json;
using kelpa::commands::CommandReply;

TEST(page_scripts, each_script_is_one_guarded_call_with_ascii_literals) {
  struct Case { std::string script, expected; };
  const Case cases[] = {
      {kelpa::bridge::resolve_script(7, CommandReply::success(Json{{"a", 1}})),
       R"(window.__KELPA__&&window.__KELPA__.__resolve(7,true,{"a":1}))"},
      {kelpa::bridge::resolve_script(8, CommandReply::rejected("Command x not allowed by ACL")),
       R"(window.__KELPA__&&window.__KELPA__.__resolve(8,false,"Command x not allowed by ACL"))"},
      // A command with nothing to return still settles its call.
      {kelpa::bridge::resolve_script(9, CommandReply::success(Json())),
       R"(window.__KELPA__&&window.__KELPA__.__resolve(9,true,null))"},
      // An answer written straight to text is asked for its ASCII-only form.
      {kelpa::bridge::resolve_script(10, CommandReply::written([](std::string& out, bool ascii) {
         out += ascii ? R"({"n":"\u00e9"})" : "{\"n\":\"\u00e9\"}";
       })),
       R"(window.__KELPA__&&window.__KELPA__.__resolve(10,true,{"n":"\u00e9"}))"},
      // Line separators end a string literal in older JavaScript; non-ASCII goes escaped.
      {kelpa::bridge::channel_script(3, 0, Json("a\u2028b\u00e9")),
       R"(window.__KELPA__&&window.__KELPA__.__channel(3,0,"a\u2028b\u00e9"))"},
      // Several messages of a channel in one script, numbered on from the first.
      {kelpa::bridge::channel_script(3, 5, std::vector<Json>{Json{{"n", 1}}, Json("\u00e9")}),
       R"(window.__KELPA__&&(window.__KELPA__.__channel(3,5,{"n":1}),window.__KELPA__.__channel(3,6,"\u00e9")))"},
      {kelpa::bridge::event_script("project:updated\")", Json{{"id", "p-1"}}),
       R"js(window.__KELPA__&&window.__KELPA__.__event("project:updated\")",{"id":"p-1"}))js"},
      // Invalid UTF-8 in a value cannot break the script.
      {kelpa::bridge::event_script("e", Json(std::string("x\xff"))),
       R"(window.__KELPA__&&window.__KELPA__.__event("e","x\ufffd"))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.script, c.expected);
}

}  // namespace
