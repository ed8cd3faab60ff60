// Unicode default lower-casing of whole texts, used to order project names the way a reader
// expects ("Élan" next to "élan", "ΟΔΟΣ" next to "οδος").
#pragma once

#include <string>
#include <string_view>

namespace kelpa::tray {

// Full default lower-case mapping of UTF-8 text: per-code-point simple mappings from the C
// library's Unicode tables, plus the special cases a one-to-one mapping cannot express
// (U+0130 becomes "i" with a combining dot above; a word-final capital sigma becomes the final
// small sigma). Invalid UTF-8 bytes are copied through unchanged.
std::string to_lower_full(std::string_view text);

}  // namespace kelpa::tray
