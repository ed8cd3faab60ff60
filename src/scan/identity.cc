#include "scan/identity.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/text.h"

namespace kelpa::scan {

namespace fs = std::filesystem;

namespace {

// The last component as a project's source text, or nothing for "/", a path ending in ".."
// and an empty path.
std::optional<std::string> last_component(const fs::path& root) {
  std::optional<std::string> last;
  for (const fs::path& part : root) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;  // a trailing separator, or a "." the split drops
    if (s == "/") {
      last.reset();
      continue;
    }
    last = s;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

}  // namespace

std::string stored_path_text(const fs::path& path) { return kelpa::stored_path_text(path); }

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char b : bytes) {
    h ^= static_cast<unsigned char>(b);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string project_slug(std::string_view s) {
  std::string slug;
  slug.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') slug.push_back(static_cast<char>(c - 'A' + 'a'));
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug.push_back(static_cast<char>(c));
      else slug.push_back('-');
      ++i;
      continue;
    }
    // One hyphen per non-ASCII character: skip the whole scalar (the text is valid UTF-8).
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    slug.push_back('-');
    i += len;
  }
  std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "project";
  std::size_t last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

ProjectIdentity infer_project_identity(const scan::PlanningProjectCandidate& candidate) {
  std::optional<std::string> component = last_component(candidate.root_path);
  std::string source = component && text::is_valid_utf8(*component) ? *component : "project";

  // The path's own bytes: for valid UTF-8 exactly its text, while folders whose names differ
  // only in bytes that are not UTF-8 still hash apart.
  std::error_code ec;
  fs::path canonical = fs::canonical(candidate.root_path, ec);
  const std::string& hashed = ec ? candidate.root_path.native() : canonical.native();
  auto low = static_cast<std::uint32_t>(fnv1a_64(hashed) & 0xffffffffULL);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", low);

  std::string name = source;
  for (char& c : name) {
    if (c == '-' || c == '_') c = ' ';
  }
  return ProjectIdentity{project_slug(source) + "-" + hex, std::move(name)};
}

}  // namespace kelpa::scan
