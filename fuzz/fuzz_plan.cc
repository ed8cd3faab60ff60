// Plan-file bytes: a document or an InvalidUtf8 error; the check-list mirrors the items.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpa::parser;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = plan::parse_plan(bytes);
  if (!doc) return 0;
  // The sizes are compared first because the loop indexes both lists with the same i.
  if (doc->checklist.size() != doc->items.size()) std::abort();
  for (std::size_t i = 0; i < doc->items.size(); ++i) {
    // An item's ord is its zero-based position in the list.
    if (doc->items[i].ord != i || doc->items[i].text != doc->checklist[i].label) std::abort();
  }
  for (const auto& task : doc->tasks) {
    // A task must have a name, and has_done must agree with whether done holds a value.
    if (task.name.empty() || task.has_done != task.done.has_value()) std::abort();
  }
  return 0;
}
