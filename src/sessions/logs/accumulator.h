// The session under construction while one log file (or its newly appended part) is read, and
// the saturating arithmetic its counts use: the numbers come from outside files.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sessions/records.h"

namespace kelpa::sessions {

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

// Adds to an optional total; an added count makes the total present, even a count of 0.
constexpr void add_count(std::optional<std::int64_t>& total, std::int64_t count) {
  total = saturating_add(total.value_or(0), count);
}

// The token counts one record (or one API response) contributes.
struct UsageCounts {
  std::optional<std::int64_t> in;
  std::optional<std::int64_t> out;

  bool empty() const { return !in && !out; }
  void add(const UsageCounts& other) {
    if (other.in) add_count(in, *other.in);
    if (other.out) add_count(out, *other.out);
  }
};

struct SessionParseAccumulator {
  IndexedSession session;

  // The reader's starting values: id "<source>:<path text>", nothing else known.
  static SessionParseAccumulator start(SessionSource source, std::string path_text);

  // A record's converted timestamp: the first one starts the session, the last one ends it.
  void note_time(std::int64_t ms);
  // Sets a text field once, from the first record that gives a non-empty text.
  static void set_once(std::optional<std::string>& field, std::optional<std::string_view> text) {
    if (!field && text && !text->empty()) field.emplace(*text);
  }
  void count_message() { session.message_count = saturating_add(session.message_count, 1); }
  void add_usage(const UsageCounts& usage) {
    if (usage.in) add_count(session.tokens_in, *usage.in);
    if (usage.out) add_count(session.tokens_out, *usage.out);
  }
  // One API response is written as one record per content block, each repeating the response's
  // usage: within one read the last record of a response stands for all of them.
  void set_response_usage(std::string_view response_key, const UsageCounts& usage);
  // Adds the per-response usage into the session totals; call once, when the read ends.
  void fold_response_usage();

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, UsageCounts, KeyHash, std::equal_to<>> response_usage_;
};

}  // namespace kelpa::sessions
