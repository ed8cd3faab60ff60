/*
 * Reads phase keys and names out of folder slugs, and finds the folder that stands for a plan's
 * phase. Both the naming and the folder search rely on slug_phase_key to tell a numbered folder
 * from a plain one.
 */
#include "scan/standing/plan_folders.h"

#include "core/text.h"
#include "parser/roadmap.h"
#include "parser/text.h"

namespace kelpa::scan {

std::optional<std::string> slug_phase_key(std::string_view value) {
  // Without a hyphen, find gives npos and the whole value is the head, so "02" works like
  // "02-core".
  const std::string_view head = value.substr(0, value.find('-'));
  if (head.empty() || !parser::text::is_ascii_digit(head.front())) return std::nullopt;
  for (const char c : head) {
    const bool ok = parser::text::is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
    if (!ok) return std::nullopt;
  }
  return parser::roadmap::phase_key(head);
}

std::string name_from_slug(std::string_view slug) {
  std::string_view rest = slug;
  // The part before the hyphen goes only when it is a phase key: "docs-site" keeps both words,
  // while a bare "02" leaves an empty name.
  if (const std::size_t hyphen = slug.find('-'); hyphen != std::string_view::npos && slug_phase_key(slug)) {
    rest = slug.substr(hyphen + 1);
  } else if (slug_phase_key(slug)) {
    rest = {};
  }
  std::string out;
  for (const char c : rest) out.push_back(c == '-' || c == '_' ? ' ' : c);
  std::string_view trimmed = text::trim(out);
  std::string name(trimmed);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

namespace standing {

std::optional<std::string> plan_phase_folder(std::string_view plan_path, std::string_view phases_root) {
  if (phases_root.empty()) return std::nullopt;
  // The slash keeps a sibling such as "phases-old" from matching "phases". The root must come
  // without a trailing slash, or nothing matches.
  const std::string prefix = std::string(phases_root) + "/";
  if (plan_path.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rel = plan_path.substr(prefix.size());
  const std::size_t last = rel.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view dirs = rel.substr(0, last);
  // Climbs from the innermost folder outwards, so the numbered folder closest to the plan wins.
  while (!dirs.empty()) {
    const std::size_t slash = dirs.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? dirs : dirs.substr(slash + 1);
    if (slug_phase_key(name)) return std::string(name);
    if (slash == std::string_view::npos) break;
    dirs = dirs.substr(0, slash);
  }
  return std::string(rel.substr(0, rel.find('/')));
}

}  // namespace standing

}  // namespace kelpa::scan
