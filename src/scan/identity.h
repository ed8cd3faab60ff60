// A project's identity: the id and display name derived from its root folder.
#pragma once

#include <cstdint>
#include <filesystem>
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

// A path as the project cache stores it (root and planning folders): its text where it is
// valid UTF-8, each byte that is not shown as U+FFFD followed by its two hex digits. Unlike
// the lossy display text it keeps apart folders whose names differ only in such bytes, which
// the cache's one-row-per-root-path rule needs.
std::string stored_path_text(const std::filesystem::path& path);

// The slug of a folder name: ASCII letters lower-cased, ASCII digits kept, every other
// character one "-", hyphens trimmed at both ends; "project" when nothing is left.
std::string project_slug(std::string_view folder_name);

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

}  // namespace kelpa::scan
