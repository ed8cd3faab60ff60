// The session under construction while one log file (or its newly appended part) is read, and
// the saturating arithmetic its counts use: the numbers come from outside files.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Where a Codex log stands towards its own first turn, in ReadCarry::flags.
namespace codex_flags {
inline constexpr std::int64_t META_SEEN = 1;  // the log's first session_meta was read
// A forked or subagent log whose own first turn has not begun: what it replays of its parent
// counts nothing, and the totals at its end are the baseline.
inline constexpr std::int64_t REPLAYING = 2;
// A replayed turn carried its original start, so replayed records are stamped after the fork
// too: from then on only a turn that started after the fork ends the replay.
inline constexpr std::int64_t REPLAY_DATED = 4;
// A usage record was counted: the token_count that follows reports the same response.
inline constexpr std::int64_t RECORD_ECHO = 8;
}  // namespace codex_flags

struct SessionParseAccumulator {
  IndexedSession session;
  // The log's own session id where the reader needs it: a Claude Code session log (not a
  // subagent's) is named after its session, so its lines of another session are copies from an
  // earlier log; a Codex log is the thread its usage records name.
  std::string own_session_id;
  // What the previous read of the log left (given before the read) and what this one leaves
  // (after fold_response_usage). The Codex reader keeps its running state in it.
  ReadCarry carry;

  // The reader's starting values: id "<source>:<path text>", nothing else known.
  static SessionParseAccumulator start(SessionSource source, std::string path_text);

  // A record's converted timestamp: the earliest one starts the session, the latest one ends
  // it, whatever order the lines were written in.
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
  // Whether a line naming `line_session` belongs to another session than the log's own.
  bool is_other_session(std::optional<std::string_view> line_session) const {
    return !own_session_id.empty() && line_session && *line_session != own_session_id;
  }
  // One API response is written as one record per content block, each repeating the response's
  // usage: the last record read of a response stands for all of them. `copied_from` names the
  // other session a copied line belongs to, empty for the log's own lines.
  void set_response_usage(std::string_view response_key, std::string_view copied_from, const UsageCounts& usage);
  // Usage of a line that names no response.
  void add_line_usage(std::string_view copied_from, const UsageCounts& usage);

  // Decides whether the lines copied from another session count here after all (when no log of
  // that session holds them); without it they count.
  using CopiedCounts = std::function<bool(std::string_view session_id)>;
  // Adds the per-response usage into the session totals, the response that the previous read
  // left open replacing what that read counted for it, and leaves in `carry` the response open
  // now. Call once, when the read ends.
  void fold_response_usage(const CopiedCounts& copied_counts = {});

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Response {
    UsageCounts usage;
    std::size_t copied_from = 0;  // 0: the log's own; else 1 + index into copied_
  };
  struct Copied {
    std::string session_id;
    UsageCounts usage;  // of its lines that name no response
  };
  std::size_t copied_index(std::string_view session_id);

  std::unordered_map<std::string, Response, KeyHash, std::equal_to<>> response_usage_;
  // The last response read; elements stay put when the map grows.
  std::pair<const std::string, Response>* last_response_ = nullptr;
  std::vector<Copied> copied_;
};

}  // namespace kelpa::sessions
