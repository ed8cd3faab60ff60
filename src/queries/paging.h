// Paging arithmetic shared by the dashboard session lists.
#pragma once

#include <cstdint>
#include <optional>

namespace kelpa::queries {

// (page - 1) * page_size, or the largest 64-bit value when the product overflows (which
// yields an empty page rather than an error).
std::int64_t page_offset(std::int64_t page, std::int64_t page_size);

// A missing or non-positive page is page 1.
inline std::int64_t effective_page(std::optional<std::int64_t> page) {
  return page && *page >= 2 ? *page : 1;
}

// A given size is held to 1..200; a missing one takes the list's default.
inline std::int64_t effective_page_size(std::optional<std::int64_t> size, std::int64_t fallback) {
  if (!size) return fallback;
  if (*size < 1) return 1;
  if (*size > 200) return 200;
  return *size;
}

}  // namespace kelpa::queries
