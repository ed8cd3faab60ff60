/*
 * Turns the text of a release manifest into a Release for one platform. The checks run from the
 * outside in: valid JSON, an object, a parsable version, a platform entry, then that entry's
 * signature and URL. The first failure returns an Io error, so a caller that gets a Release has a
 * parsed version and a non-empty signature, though the signature is not verified here.
 */
#include "updater/manifest.h"

#include "core/json.h"
#include "updater/https.h"

namespace kelpa::updater {

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const std::exception& e) {
    return AppError::io(std::string("the release manifest is not valid JSON: ") + e.what());
  }
  // A missing key and a value that is not a string both give an empty string, so a numeric
  // signature is refused below as missing.
  auto text_of = [&j](const Json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!j.is_object()) return AppError::io("the release manifest is not an object");
  Release r;
  r.version_text = text_of(j, "version");
  auto v = SemVer::parse(r.version_text);
  if (!v) return AppError::io("the release manifest has no valid version: " + r.version_text);
  r.version = *v;
  r.notes = text_of(j, "notes");
  r.pub_date = text_of(j, "pub_date");
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object() || !platforms->contains(platform)) {
    return AppError::io("the release manifest has no entry for " + std::string(platform));
  }
  const Json& entry = (*platforms)[std::string(platform)];
  if (!entry.is_object()) return AppError::io("the release manifest entry is malformed");
  r.url = text_of(entry, "url");
  r.signature = text_of(entry, "signature");
  if (r.signature.empty()) return AppError::io("the release manifest entry has no signature");
  if (!is_https_url(r.url)) return AppError::io("refusing a non-HTTPS update URL: " + r.url);
  return r;
}

}  // namespace kelpa::updater
