// Small text helpers shared by the settings and the planning-file readers.
#pragma once

#include <string>
#include <string_view>

namespace kelpa::text {

// Removes characters with the Unicode White_Space property from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view s);

// ASCII lower-casing; every other byte unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace kelpa::text
