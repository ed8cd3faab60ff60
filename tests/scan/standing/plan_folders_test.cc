// A plan's phase folder, as the phases folder lays plans out.

#include "scan/standing/plan_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kelpa::scan::standing::plan_phase_folder;

TEST(PlanFolders, ThePhaseFolderAPlanSitsIn) {
  const std::string root = "/p/.planning/phases";
  struct Case {
    const char* path;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"/p/.planning/phases/02-search/02-01-PLAN.md", "02-search"},
      {"/p/.planning/phases/v2.0/02-search/plans/02-01-PLAN.md", "02-search"},  // the nearest numbered folder
      {"/p/.planning/phases/notes/plans/PLAN.md", "notes"},                     // else the one under phases/
      {"/p/.planning/phases/PLAN.md", std::nullopt},                            // right in the phases folder
      {"/p/.planning/phases-old/02-search/PLAN.md", std::nullopt},              // outside it
      {"/q/02-search/PLAN.md", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_phase_folder(c.path, root), c.folder) << c.path;
  EXPECT_EQ(plan_phase_folder("/p/.planning/phases/02-search/PLAN.md", ""), std::nullopt);
}
