// The sort and paging arguments that both paged session lists take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatcher.h"

namespace kelpa::commands {

struct PagingArgs {
  std::optional<std::string> sort;
  std::optional<std::string> direction;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> page_size;
};

// Reads "sort", "direction", "page" and "pageSize" in that order. The first one of the wrong
// type leaves its refusal in `refusal` and gives nothing.
inline std::optional<PagingArgs> read_paging_args(const Args& args, CommandReply& refusal) {
  auto take = [&refusal](auto read, auto& into) {
    if (read.failed()) {
      refusal = read.reject();
      return false;
    }
    into = std::move(read.value);
    return true;
  };
  PagingArgs out;
  if (take(args.optional_string("sort"), out.sort) &&
      take(args.optional_string("direction"), out.direction) &&
      take(args.optional_i64("page"), out.page) &&
      take(args.optional_i64("pageSize"), out.page_size)) {
    return out;
  }
  return std::nullopt;
}

}  // namespace kelpa::commands
