// STATE.md bytes: a document or a parse error, and an excerpt within its limits.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/state.h"
#include "parser/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpa::parser;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = state::parse_state(bytes);
  if (doc && doc->next_command.empty()) std::abort();
  if (text::utf8_error(bytes)) return 0;
  const std::string excerpt = state::extract_state_excerpt(bytes, 20, 2048);
  if (excerpt.size() > 2048 || text::utf8_error(excerpt)) std::abort();
  return 0;
}
