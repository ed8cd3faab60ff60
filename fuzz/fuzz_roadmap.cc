// ROADMAP.md / MILESTONES.md bytes: a document or an InvalidUtf8 error, never a crash; the
// rendered lines are never empty and never carry line breaks or edge white space.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/markdown.h"
#include "parser/roadmap.h"
#include "parser/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpa::parser;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = roadmap::parse_roadmap(bytes);
  auto milestones = roadmap::parse_milestones(bytes);
  if (doc.has_value() != milestones.has_value()) std::abort();
  if (!doc) return 0;
  if (doc->milestones.empty() || doc->percent > 100 || doc->checkbox_completed > doc->checkbox_total) std::abort();
  if (doc->milestones != *milestones) std::abort();
  for (const auto& line : markdown::raw_markdown_lines(bytes)) {
    if (line.empty() || line.find('\n') != std::string::npos || text::trim(line).size() != line.size()) std::abort();
  }
  return 0;
}
