// Semantic versions (semver.org 2.0): parsing and precedence, for the application version and
// for comparing it with a release manifest's version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // ignored by comparisons

  // "1.2.3", "1.2.3-rc.1+build.5"; a leading "v" is accepted. Null for anything else.
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;

  // Precedence: <0, 0 or >0. Build metadata does not count.
  static int compare(const SemVer& a, const SemVer& b);
  bool operator<(const SemVer& o) const { return compare(*this, o) < 0; }
  bool operator==(const SemVer& o) const { return compare(*this, o) == 0; }
};

}  // namespace kelpa
