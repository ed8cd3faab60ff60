// A project's identity: the id and display name derived from its root folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/discovery.h"

namespace kelpa::scan {

struct ProjectIdentity {
  std::string id;    // slug, "-", 8 lower-case hex digits of the root path's hash
  std::string name;  // the folder name with "-" and "_" shown as spaces

  bool operator==(const ProjectIdentity&) const = default;
};

// Derives the id and name from the candidate's root folder alone; canonicalises the root for
// the hash, so it blocks briefly on the file system. Cannot fail.
ProjectIdentity infer_project_identity(const scan::PlanningProjectCandidate& candidate);

// The slug of a folder name: ASCII letters lower-cased, ASCII digits kept, every other
// character one "-", hyphens trimmed at both ends; "project" when nothing is left.
std::string project_slug(std::string_view folder_name);

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

}  // namespace kelpa::scan
