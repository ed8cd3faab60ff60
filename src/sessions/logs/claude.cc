#include "sessions/logs/claude.h"

#include <string>

#include "sessions/logs/json_fields.h"
#include "sessions/logs/timestamp.h"

namespace kelpa::sessions::claude {

using logs::Field;
using logs::integer_count;
using logs::lookup;
using logs::usable_text;

UsageCounts read_usage(std::optional<simdjson::dom::element> usage) {
  UsageCounts counts;
  if (!usage || usage->type() != simdjson::dom::element_type::OBJECT) return counts;
  for (std::string_view key : {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
    if (auto n = integer_count(lookup(*usage, key))) add_count(counts.in, *n);
  }
  if (auto n = integer_count(lookup(*usage, "output_tokens"))) add_count(counts.out, *n);
  return counts;
}

void add_usage(std::optional<simdjson::dom::element> usage, SessionParseAccumulator& acc) {
  acc.add_usage(read_usage(usage));
}

void parse_claude_record(simdjson::dom::element record, SessionParseAccumulator& acc) {
  if (record.type() != simdjson::dom::element_type::OBJECT) return;
  IndexedSession& s = acc.session;

  if (Field ts = lookup(record, "timestamp")) {
    if (auto ms = parse_timestamp_ms(*ts)) acc.note_time(*ms);
  }
  SessionParseAccumulator::set_once(s.cwd, usable_text(lookup(record, "cwd")));
  SessionParseAccumulator::set_once(s.source_session_id, usable_text(lookup(record, "sessionId")));

  if (auto type = usable_text(lookup(record, "type"))) {
    if (*type == "assistant" || *type == "user" || *type == "message") acc.count_message();
  }

  const Field message = lookup(record, "message");
  if (!s.model) {
    // A message's own "model" key, whatever it holds, hides the record's top-level one.
    Field message_model = lookup(message, "model");
    SessionParseAccumulator::set_once(s.model, usable_text(message_model ? message_model : lookup(record, "model")));
  }

  UsageCounts usage = read_usage(lookup(record, "usage"));
  usage.add(read_usage(lookup(message, "usage")));
  if (usage.empty()) return;
  if (auto response_id = usable_text(lookup(message, "id"))) {
    // Streamed blocks of one response share the message id and the request id.
    thread_local std::string key;
    key.assign(*response_id);
    if (auto request_id = usable_text(lookup(record, "requestId"))) {
      key.push_back('\n');
      key.append(*request_id);
    }
    acc.set_response_usage(key, usage);
  } else {
    acc.add_usage(usage);
  }
}

}  // namespace kelpa::sessions::claude
