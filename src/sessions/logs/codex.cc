#include "sessions/logs/codex.h"

#include "sessions/logs/json_fields.h"
#include "sessions/logs/timestamp.h"

namespace kelpa::sessions::codex {

using logs::Field;
using logs::first_count;
using logs::lookup;
using logs::usable_text;

namespace {

// The first candidate whose key exists.
template <class... Fs>
Field first_present(const Fs&... candidates) {
  Field found;
  ((found = found ? found : candidates), ...);
  return found;
}

}  // namespace

void parse_codex_record(simdjson::dom::element record, SessionParseAccumulator& acc) {
  IndexedSession& s = acc.session;
  const Field payload = lookup(record, "payload");
  const Field meta = lookup(payload, "session_meta");

  // A present timestamp that does not convert falls through to the next one.
  for (const Field& ts : {lookup(record, "timestamp"), lookup(payload, "timestamp"), lookup(meta, "timestamp")}) {
    if (!ts) continue;
    if (auto ms = parse_timestamp_ms(*ts)) {
      acc.note_time(*ms);
      break;
    }
  }

  if (!s.cwd) {
    SessionParseAccumulator::set_once(
        s.cwd, usable_text(first_present(lookup(meta, "cwd"), lookup(payload, "cwd"), lookup(record, "cwd"))));
  }
  if (!s.source_session_id) {
    Field payload_id = lookup(payload, "id");
    SessionParseAccumulator::set_once(s.source_session_id,
                                      usable_text(payload_id ? payload_id : lookup(record, "id")));
  }
  if (!s.model) {
    SessionParseAccumulator::set_once(
        s.model, usable_text(first_present(lookup(payload, "model"), lookup(payload, "provider_model"),
                                           lookup(meta, "model"), lookup(record, "model"))));
  }

  auto type = lookup(record, "type");
  auto type_text = type && type->is_string() ? type->get_string().value_unsafe() : std::string_view();
  if (!(type && type->is_string() && (type_text == "session_meta" || type_text == "turn_context"))) {
    acc.count_message();
  }

  if (!payload) return;
  const Field info = lookup(payload, "info");
  const Field usage = first_present(lookup(payload, "usage"), lookup(payload, "token_usage"),
                                    lookup(info, "last_token_usage"), lookup(info, "total_token_usage"));
  if (!usage) return;
  UsageCounts counts;
  counts.in = first_count(lookup(usage, "input_tokens"), lookup(usage, "tokens_in"));
  counts.out = first_count(lookup(usage, "output_tokens"), lookup(usage, "tokens_out"),
                           lookup(usage, "completion_tokens"));
  acc.add_usage(counts);
}

}  // namespace kelpa::sessions::codex
