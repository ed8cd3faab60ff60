/*
 * Holds the hand-written JSON text of PortfolioDto to the tree built by to_json. One test fills a
 * DTO with awkward values, leaves a second one nearly empty, and compares write_json with the
 * tree's dump byte for byte in both character forms. A field added to one of the two writers and
 * not the other, or in another order, makes the texts differ.
 */
#include "queries/portfolio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelpa::queries::portfolio {
namespace {

PortfolioProjectCardDto card(std::string id, std::string name, double pct) {
  PortfolioProjectCardDto c;
  c.project.id = std::move(id);
  c.project.name = std::move(name);
  c.project.root_path = "/home/u/" + c.project.id;
  c.project.planning_path = c.project.root_path + "/.planning";
  c.project.milestone_progress_pct = pct;
  c.project.next_command = "/plan";
  c.project.last_scanned_at = 1'709'596'800;
  // Seven points with counts 0 to 6, which add up to the 21 set below. The dates are just distinct
  // strings, as nothing here parses them.
  for (int d = 0; d < 7; ++d) c.session_sparkline_7d.push_back({std::to_string(1'709'596'800'000 + d), d});
  c.sessions_last_7d = 21;
  return c;
}

// The text written card by card is the one the tree's compact dump gives, in both the page's
// ASCII-only form and the headless UTF-8 one: names that need escaping, broken UTF-8, numbers
// that are not finite, empty and null parts included.
TEST(PortfolioText, is_the_trees_compact_dump) {
  PortfolioDto filled;
  filled.stats = {3, 1, 4, 1'000'000'000'000};
  // Covers two-byte, three-byte and four-byte characters; in the ASCII form the last becomes a
  // surrogate pair. The percentage needs all 17 digits to read back as the same double.
  filled.projects.push_back(card("a", "Caf\u00e9 \u201cquoted\u201d \u2028 \U0001F600", 33.333333333333336));
  filled.projects.back().project.current_milestone_name = "v1\t\"tab\"";
  filled.projects.back().project.current_phase_number = "2.1";
  filled.projects.back().project.current_phase_name = "back\\slash";
  // The length is given because a plain C string would end at the NUL and the five characters from
  // there on would be lost.
  filled.projects.back().project.parse_error = std::string("nul\0here", 8);
  filled.projects.back().project.last_activity_at = -5;
  // Two bytes that can never occur in UTF-8, then a three-byte character cut short at the end of
  // the string. NaN has no JSON form and is dumped as null, like the infinity below.
  filled.projects.push_back(card("b", "broken \xff\xfe utf-8 \xe2\x82", std::nan("")));
  filled.projects.push_back(card("c", "", std::numeric_limits<double>::infinity()));
  filled.projects.push_back(card("d", "whole", 100.0));
  filled.hidden_projects.push_back({"h1", "Hidden \u00fc", "/home/u/h1", "/execute"});
  filled.hidden_projects.push_back({"h2", "\x01\x1f", "", ""});
  filled.unmatched_sessions = {2, "2 unmatched sessions", 1, 1, {}};
  filled.unmatched_sessions.recent.push_back({"s1", "claude", "/logs/\u00e9.jsonl", 1'709'596'800'000});
  filled.unmatched_sessions.recent.push_back({"s2", "codex", "/logs/x.jsonl", std::nullopt});

  PortfolioDto empty;
  empty.unmatched_sessions.label = "No unmatched sessions";

  for (const PortfolioDto* dto : {&filled, &empty}) {
    for (bool ascii : {true, false}) {
      // Text already in the buffer shows that write_json appends and does not clear what the
      // caller has written.
      std::string written = "prefix:";
      dto->write_json(written, ascii);
      // An indent of -1 gives the compact form. The replace handler is needed because the default
      // one throws on the broken UTF-8 above.
      EXPECT_EQ(written, "prefix:" + dto->to_json().dump(-1, ' ', ascii, Json::error_handler_t::replace))
          << (dto == &empty ? "empty" : "filled") << (ascii ? ", ascii" : ", utf-8");
    }
  }
}

}  // namespace
}  // namespace kelpa::queries::portfolio
