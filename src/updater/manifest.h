// The release manifest on the update feed:
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz", "signature": "<base64 .minisig>"}}}
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/semver.h"

namespace kelpa::updater {

struct Release {
  SemVer version;
  std::string version_text;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

// The manifest's platform key for this build, e.g. "linux-x86_64".
std::string_view platform_key();

// Parses a manifest and picks this platform's entry. Fails when the JSON, the version or the
// platform entry is missing or malformed, or when the bundle URL is not HTTPS.
Result<Release> parse_manifest(std::string_view text, std::string_view platform = platform_key());

}  // namespace kelpa::updater
