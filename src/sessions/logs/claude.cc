/*
 * Takes one parsed log record apart and passes what it finds to the accumulator: time, folder,
 * session id, message count and model first, token usage last. Each object's keys are fetched in a
 * single pass, and a missing or mistyped one skips just its own step. Usage then goes in either
 * under a key built from the response's ids or, without a message id, as the line's own.
 */
#include "sessions/logs/claude.h"

#include <array>
#include <string>
#include <string_view>

#include "sessions/logs/json_fields.h"
#include "sessions/logs/timestamp.h"

namespace kelpa::sessions::claude {

using logs::Field;
using logs::integer_count;
using logs::pick;
using logs::usable_text;

UsageCounts read_usage(std::optional<simdjson::dom::element> usage) {
  UsageCounts counts;
  if (!usage || usage->type() != simdjson::dom::element_type::OBJECT) return counts;
  const auto [input, cache_creation, cache_read, output] =
      pick(*usage, std::array<std::string_view, 4>{"input_tokens", "cache_creation_input_tokens",
                                                   "cache_read_input_tokens", "output_tokens"});
  // Three kinds of input share one total: 10 fresh, 200 cache-creation and 3000 cache-read tokens
  // give 3210. A key that is absent or holds no integer adds nothing.
  for (const Field* in : {&input, &cache_creation, &cache_read}) {
    if (auto n = integer_count(*in)) add_count(counts.in, *n);
  }
  if (auto n = integer_count(output)) add_count(counts.out, *n);
  return counts;
}

void add_usage(std::optional<simdjson::dom::element> usage, SessionParseAccumulator& acc) {
  acc.add_usage(read_usage(usage));
}

void parse_claude_record(simdjson::dom::element record, SessionParseAccumulator& acc) {
  if (record.type() != simdjson::dom::element_type::OBJECT) return;
  IndexedSession& s = acc.session;
  const auto [timestamp, cwd, session_id, type, message, top_model, top_usage, request_id] =
      pick(record, std::array<std::string_view, 8>{"timestamp", "cwd", "sessionId", "type", "message", "model",
                                                   "usage", "requestId"});
  const auto [message_model, message_usage, message_id] =
      pick(message, std::array<std::string_view, 3>{"model", "usage", "id"});

  if (timestamp) {
    if (auto ms = parse_timestamp_ms(*timestamp)) acc.note_time(*ms);
  }
  SessionParseAccumulator::set_once(s.cwd, usable_text(cwd));
  SessionParseAccumulator::set_once(s.source_session_id, usable_text(session_id));

  // Records of other types are not counted as messages, yet their time, folder, model and usage
  // are still taken.
  if (auto t = usable_text(type)) {
    if (*t == "assistant" || *t == "user" || *t == "message") acc.count_message();
  }

  // A message's own "model" key, whatever it holds, hides the record's top-level one.
  if (!s.model) SessionParseAccumulator::set_once(s.model, usable_text(message_model ? message_model : top_model));

  // Unlike the model, where one place hides the other, counts found in both places are summed.
  UsageCounts usage = read_usage(top_usage);
  usage.add(read_usage(message_usage));
  // Without this return, a record with no counts would still be entered under its response's key
  // below.
  if (usage.empty()) return;
  // A resumed session's log starts with the lines of the earlier one, which still name it.
  const std::optional<std::string_view> line_session = usable_text(session_id);
  // Stays empty for a line that is not from another session.
  const std::string_view copied_from = acc.is_other_session(line_session) ? *line_session : std::string_view();
  if (auto response_id = usable_text(message_id)) {
    // Streamed blocks of one response share the message id and the request id.
    thread_local std::string key;
    key.assign(*response_id);
    if (auto request = usable_text(request_id)) {
      // The separator keeps id pairs apart: "ab" with "c" and "a" with "bc" would otherwise give
      // the same key.
      key.push_back('\n');
      key.append(*request);
    }
    acc.set_response_usage(key, copied_from, usage);
  } else {
    // With no message id there is nothing to match this line to others of its response.
    acc.add_line_usage(copied_from, usage);
  }
}

}  // namespace kelpa::sessions::claude
