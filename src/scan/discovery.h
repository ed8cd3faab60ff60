// Planning-folder discovery: walks one scan root with the ignore-aware walker and returns one
// candidate per distinct ".planning" folder that counts as a project.
#pragma once

#include <filesystem>
#include <vector>

#include "core/error.h"

namespace kelpa::scan {

// A discovered project. Both paths are as the walk produced them (the scan root followed by
// the entry's components), not canonicalised.
struct PlanningProjectCandidate {
  std::filesystem::path root_path;      // the folder that holds the planning folder
  std::filesystem::path planning_path;  // root_path / ".planning"

  bool operator==(const PlanningProjectCandidate&) const = default;
};

// Validates the root against the home folder (a refusal is the only error), then walks it.
// Candidates come in the order of their first hit. Blocking: run it on the blocking pool.
[[nodiscard]] Result<std::vector<PlanningProjectCandidate>> discover_planning_dirs(
    const std::filesystem::path& root, const std::filesystem::path& home_dir);

}  // namespace kelpa::scan
