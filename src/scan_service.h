// The scan of planning folders: project identity, reading one candidate into its snapshot,
// and the loop over the scan roots that the scan commands share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanner.h"

namespace kelpa::scan_service {

struct ProjectIdentity {
  std::string id;    // slug, "-", 8 lower-case hex digits of the root path's hash
  std::string name;  // the folder name with "-" and "_" shown as spaces

  bool operator==(const ProjectIdentity&) const = default;
};

// Derives the id and name from the candidate's root folder alone; canonicalises the root for
// the hash, so it blocks briefly on the file system. Cannot fail.
ProjectIdentity infer_project_identity(const scanner::PlanningProjectCandidate& candidate);

// The slug of a folder name: ASCII letters lower-cased, ASCII digits kept, every other
// character one "-", hyphens trimmed at both ends; "project" when nothing is left.
std::string project_slug(std::string_view folder_name);

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

}  // namespace kelpa::scan_service
