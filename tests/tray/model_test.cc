/*
 * Checks how stored project snapshots become the ordered list of bars the tray shows. A snapshot
 * is converted to a tray project, then one function drops hidden ids, sorts by the chosen key and
 * cuts the list to a maximum. Ties fall through to the lower-cased name and then the id, which
 * makes the order independent of the input order. The last test covers the lower-casing itself,
 * since the name order rests on it.
 */
#include "tray/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tray/unicode_lower.h"

namespace kelpa::tray {
namespace {

using model::TrayProject;
using model::TrayProjectBar;
using model::visible_tray_projects;

// Defaults leave progress at 0 and activity absent, so a test sets just the key it sorts by.
TrayProject project(std::string id, std::string name, double pct = 0,
                    std::optional<std::int64_t> activity = std::nullopt) {
  TrayProject p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.milestone_progress_pct = pct;
  p.last_activity_at = activity;
  p.next_command = "/kelpa-next";
  return p;
}

// Keeps the order of the bars, so one comparison checks both which projects were chosen and how
// they were sorted.
std::vector<std::string> ids(const std::vector<TrayProjectBar>& bars) {
  std::vector<std::string> out;
  for (const auto& b : bars) out.push_back(b.id);
  return out;
}

TEST(TrayModel, ConversionKeepsFiveFieldsUnclamped) {
  store::project_repo::StoredProjectSnapshot s;
  s.id = "alpha-1";
  s.name = "Alpha";
  s.next_command = "/kelpa-plan";
  s.milestone_progress_pct = 150.5;
  s.last_activity_at = 42;
  s.root_path = "/home/u/alpha";
  TrayProject p = TrayProject::from_snapshot(s);
  EXPECT_EQ(p.id, "alpha-1");
  EXPECT_EQ(p.name, "Alpha");
  EXPECT_EQ(p.next_command, "/kelpa-plan");
  // The value above 100 must survive the conversion: sorting by progress uses the raw number, and
  // limiting to 0..100 is left to the display.
  EXPECT_EQ(p.milestone_progress_pct, 150.5);
  EXPECT_EQ(p.last_activity_at, 42);
}

TEST(TrayModel, HidingIsExactAndCoversBothLists) {
  std::vector<TrayProject> ps = {project("a", "A"), project("b", "B"), project("c", "C"),
                                 project("d", "D")};
  // Ids match by exact text: "D" does not hide "d", and "nobody", which fits no project, has no
  // effect.
  auto bars = visible_tray_projects(ps, {"a", "nobody"}, {"c", "D"}, settings::TrayBarSort::Name, 8);
  EXPECT_EQ(ids(bars), (std::vector<std::string>{"b", "d"}));

  EXPECT_TRUE(visible_tray_projects({}, {}, {}, settings::TrayBarSort::Name, 8).empty());
  // The two lists together hide everything, so the result is empty even though the maximum is 8.
  EXPECT_TRUE(visible_tray_projects(ps, {"a", "b"}, {"c", "d"}, settings::TrayBarSort::Name, 8).empty());
}

TEST(TrayModel, MaximumCutsButZeroKeepsOne) {
  std::vector<TrayProject> ps;
  // Starting at 100 gives the ids equal length, so their text order is also their number order.
  for (int i = 0; i < 40; ++i) ps.push_back(project("p" + std::to_string(100 + i), "n"));
  EXPECT_EQ(visible_tray_projects(ps, {}, {}, settings::TrayBarSort::Name, 0).size(), 1u);
  EXPECT_EQ(visible_tray_projects(ps, {}, {}, settings::TrayBarSort::Name, 3).size(), 3u);
  EXPECT_EQ(visible_tray_projects(ps, {}, {}, settings::TrayBarSort::Name, 255).size(), 40u);
}

TEST(TrayModel, SortOrders) {
  // name: case folded, then id.
  std::vector<TrayProject> names = {project("z", "beta"), project("y", "Alpha"),
                                    project("x", "alpha")};
  // "Alpha" and "alpha" are equal once folded, so the ids decide and x comes before y. Comparing
  // raw bytes would put y first, as capital A sorts before small a.
  EXPECT_EQ(ids(visible_tray_projects(names, {}, {}, settings::TrayBarSort::Name, 8)),
            (std::vector<std::string>{"x", "y", "z"}));

  // progress: descending raw value, ties by lower-cased name then id.
  std::vector<TrayProject> progress = {project("m", "Mid", 40), project("neg", "Neg", -5),
                                       project("k", "mid", 40), project("big", "Big", 150),
                                       project("a", "Apple", 40)};
  // The raw 150 leads and -5 ends the list. The three at 40 go by name: "apple" first, then the
  // two "mid", where id k precedes m.
  EXPECT_EQ(ids(visible_tray_projects(progress, {}, {}, settings::TrayBarSort::Progress, 8)),
            (std::vector<std::string>{"big", "a", "k", "m", "neg"}));

  // recent_activity: present before absent, later first; then name, id.
  std::vector<TrayProject> recent = {project("none", "Aaa"), project("old", "Zed", 0, 10),
                                     project("new", "Yak", 0, 20), project("tie", "Bee", 0, 20)};
  // "tie" and "new" share activity 20, so "Bee" goes before "Yak". "none" comes last although
  // "Aaa" would be first by name.
  EXPECT_EQ(ids(visible_tray_projects(recent, {}, {}, settings::TrayBarSort::RecentActivity, 8)),
            (std::vector<std::string>{"tie", "new", "old", "none"}));

  // With no activity recorded anywhere recent_activity is the name order.
  EXPECT_EQ(ids(visible_tray_projects(names, {}, {}, settings::TrayBarSort::RecentActivity, 8)),
            ids(visible_tray_projects(names, {}, {}, settings::TrayBarSort::Name, 8)));
}

TEST(TrayModel, ResultDoesNotDependOnInputOrder) {
  std::vector<TrayProject> ps = {project("b", "same", 10), project("a", "same", 10),
                                 project("c", "Same", 10)};
  // The names are equal when folded and the other keys are equal too, so just the id can settle
  // the order. A sort that kept input order for ties would give c, a, b here.
  std::vector<TrayProject> reversed(ps.rbegin(), ps.rend());
  for (auto sort : {settings::TrayBarSort::Name, settings::TrayBarSort::Progress, settings::TrayBarSort::RecentActivity}) {
    EXPECT_EQ(ids(visible_tray_projects(ps, {}, {}, sort, 8)),
              ids(visible_tray_projects(reversed, {}, {}, sort, 8)));
    EXPECT_EQ(ids(visible_tray_projects(ps, {}, {}, sort, 8)),
              (std::vector<std::string>{"a", "b", "c"}));
  }
}

TEST(TrayModel, ProgressUsesIeeeTotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Negating NaN flips its sign bit, which gives the two NaNs different places: above infinity and
  // below minus infinity. The two zeros also differ, with 0.0 ahead of -0.0; were they equal, the
  // id "neg-zero" would win the tie. Plain < on doubles would not do, since with NaN present it is
  // no valid ordering for a sort.
  std::vector<TrayProject> ps = {project("neg-zero", "a", -0.0), project("pos-nan", "a", nan),
                                 project("neg-nan", "a", -nan),  project("zero", "a", 0.0),
                                 project("inf", "a", inf),       project("minus-inf", "a", -inf),
                                 project("fifty", "a", 50)};
  EXPECT_EQ(ids(visible_tray_projects(ps, {}, {}, settings::TrayBarSort::Progress, 8)),
            (std::vector<std::string>{"pos-nan", "inf", "fifty", "zero", "neg-zero", "minus-inf",
                                      "neg-nan"}));
}

TEST(TrayModel, NameOrderUsesFullUnicodeLowercase) {
  // Raw bytes, or ASCII-only lower-casing, put "Éb" (C3 89) before "éa" (C3 A9); lower-cased
  // names compare "éa" < "éb". Ids are chosen against the expected order.
  std::vector<TrayProject> ps = {project("1", "Éb"), project("2", "éa"), project("3", "z")};
  // "z" comes first because the comparison is by bytes of the lower-cased UTF-8, not by language
  // rules: z is 7A, and é starts with C3.
  EXPECT_EQ(ids(visible_tray_projects(ps, {}, {}, settings::TrayBarSort::Name, 8)),
            (std::vector<std::string>{"3", "2", "1"}));
}

TEST(TrayModel, FullLowercaseSpecialCases) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In the last row the literals are split because B and b are hex digits and would otherwise be
  // read as part of the \xFF escape.
  const Case cases[] = {
      {"ASCII Name 42", "ascii name 42"},
      {"ÉLAN", "élan"},
      {"ΟΔΟΣ", "οδος"},                  // final capital sigma → ς
      {"ΟΔΟΣ ΣΑ", "οδος σα"},            // word-final, then word-initial
      {"ΟΔΟΣ.", "οδος."},                // punctuation after a final sigma
      {"Σ", "σ"},                        // no cased letter before: not final
      {"AΣ'B", "aσ'b"},                  // apostrophe is ignorable: a letter follows
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // U+0130 becomes two code points
      {"ДОМ", "дом"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the BMP
      {"A\xFF" "B", "a\xFF" "b"},        // stray byte kept
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelpa::tray
