// config.json bytes: a configuration or a positioned error; a configuration survives the
// stored form unchanged.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parser/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpa::parser;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto config = config::read_config_json(bytes);
  if (!config) {
    if (config.error().message.find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  auto back = ProjectConfig::deserialize(config->serialize());
  if (!back || *back != *config) std::abort();
  return 0;
}
