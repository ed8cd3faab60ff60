// Paths compared as their components, the way the watcher and the scan-root checks need: no
// file-system access, and a trailing or doubled separator makes no difference.
#pragma once

#include <filesystem>

namespace kelpa {

// Component-wise equality.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `path` is `root` or lies below it, comparing whole components.
[[nodiscard]] bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace kelpa
