// The catalogue of milestones: one entry per milestone however many files and forms name it.

#include "scan/standing/milestones.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/outline.h"

using kelpa::parser::outline::MilestoneMention;
using kelpa::parser::outline::PhaseSpan;
using namespace kelpa::scan::standing;

namespace {

MilestoneMention mention(std::optional<std::string> version, std::string name, Status status = Status::unknown,
                         std::vector<PhaseSpan> spans = {}) {
  MilestoneMention m;
  m.version = std::move(version);
  m.name = std::move(name);
  m.status = status;
  m.spans = std::move(spans);
  return m;
}

}  // namespace

TEST(Catalogue, EachMilestoneOnceWhateverFormNamesIt) {
  Catalogue c;
  const std::size_t mvp = c.merge(mention("v1.0", "MVP", Status::shipped), LISTED);
  const std::size_t polish = c.merge(mention(std::nullopt, "Milestone 2: Polish"), SECTION);
  struct Case {
    const char* what;
    std::optional<std::string> version;
    std::string name;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"the same version written another way", "V1.0.0", "", mvp},
      {"a version it does not hold", "v1.1", "", std::nullopt},
      {"its name shown with the version", std::nullopt, "v1.0 MVP", mvp},
      {"its name alone", std::nullopt, "mvp", mvp},
      {"the name after its label", std::nullopt, "Polish", polish},
      {"its number alone", std::nullopt, "Milestone 2", polish},
      {"a name it does not hold", std::nullopt, "Scale", std::nullopt},
      {"no name", std::nullopt, "", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(c.find(k.version, k.name), k.found) << k.what;

  // A later mention with a version joins the entry named without one, and is found by it.
  EXPECT_EQ(c.merge(mention("v1.1", "Milestone 2: Polish", Status::in_progress), HISTORY), polish);
  EXPECT_EQ(c.find(std::string("v1.1"), ""), polish);
  EXPECT_EQ(c.items().size(), 2u);
  // A name written where it is trusted more replaces it, and the old form no longer finds it.
  EXPECT_EQ(c.merge(mention("v1.0", "Launch"), LISTED - 0), mvp);
  EXPECT_EQ(c.items()[mvp].name, "MVP");  // the same rank keeps the first name
  EXPECT_EQ(c.merge(mention("v1.0", "Launch"), LISTED - 1), mvp);
  EXPECT_EQ(c.items()[mvp].name, "Launch");
  EXPECT_EQ(c.find(std::nullopt, "MVP"), std::nullopt);
  EXPECT_EQ(c.find(std::nullopt, "Launch"), mvp);
  // Sorting by version keeps every entry findable in its new place.
  const std::vector<std::size_t> moved = c.sort_by_version();
  EXPECT_EQ(c.find(std::string("v1.0"), ""), moved[mvp]);
  EXPECT_EQ(c.find(std::nullopt, "Polish"), moved[polish]);
}

TEST(SpanIndex, TheMilestonesWhoseRangesHoldANumber) {
  std::vector<Milestone> items(4);
  items[0].spans = {{"1", "6"}};
  items[1].spans = {{"7", "9"}, {"4.1", "4.1"}};
  items[2].spans = {{"1", "3"}};  // numbering begun anew
  items[3].spans = {{"20", "20"}};
  const SpanIndex index(items);
  struct Case {
    const char* number;
    std::vector<std::size_t> holding;
  };
  const Case cases[] = {
      {"2", {0, 2}}, {"02", {0, 2}}, {"6", {0}},  {"6A", {0}},  {"4.1", {0, 1}},
      {"8", {1}},    {"10", {}},     {"20", {3}}, {"20B", {3}}, {"0", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(index.holding(c.number), c.holding) << c.number;
}
