// JSON records keep their keys in insertion order: every wire format here fixes its key order.
#pragma once

#include <nlohmann/json.hpp>

namespace kelpa {
using Json = nlohmann::ordered_json;
}  // namespace kelpa
