// Stored snapshot text: a record or a positioned error; a record read back from its own
// text is equal to itself.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpa::parser;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto snapshot = ProjectSnapshot::deserialize(bytes);
  if (!snapshot) {
    if (snapshot.error().message.find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  const std::string text = snapshot->serialize();
  auto back = ProjectSnapshot::deserialize(text);
  if (!back || back->serialize() != text) std::abort();
  return 0;
}
