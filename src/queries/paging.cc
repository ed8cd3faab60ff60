/*
 * Turns a one-based page number into the number of rows to skip: page 3 of size 100 gives 200.
 */
#include "queries/paging.h"

#include <limits>

namespace kelpa::queries {

std::int64_t page_offset(std::int64_t page, std::int64_t page_size) {
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(page - 1, page_size, &offset)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return offset;
}

}  // namespace kelpa::queries
