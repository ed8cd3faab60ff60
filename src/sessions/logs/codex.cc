#include "sessions/logs/codex.h"

#include <array>
#include <string_view>

#include "sessions/logs/json_fields.h"
#include "sessions/logs/timestamp.h"

namespace kelpa::sessions::codex {

using logs::Field;
using logs::first_count;
using logs::pick;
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
  const auto [payload, timestamp, cwd, id, model, type] =
      pick(record, std::array<std::string_view, 6>{"payload", "timestamp", "cwd", "id", "model", "type"});
  const auto [meta, p_timestamp, p_cwd, p_id, p_model, p_provider_model, p_info, p_usage, p_token_usage] =
      pick(payload, std::array<std::string_view, 9>{"session_meta", "timestamp", "cwd", "id", "model",
                                                    "provider_model", "info", "usage", "token_usage"});
  const auto [m_timestamp, m_cwd, m_model] =
      pick(meta, std::array<std::string_view, 3>{"timestamp", "cwd", "model"});

  // A present timestamp that does not convert falls through to the next one.
  for (const Field* ts : {&timestamp, &p_timestamp, &m_timestamp}) {
    if (!*ts) continue;
    if (auto ms = parse_timestamp_ms(**ts)) {
      acc.note_time(*ms);
      break;
    }
  }

  if (!s.cwd) SessionParseAccumulator::set_once(s.cwd, usable_text(first_present(m_cwd, p_cwd, cwd)));
  if (!s.source_session_id) SessionParseAccumulator::set_once(s.source_session_id, usable_text(p_id ? p_id : id));
  if (!s.model) {
    SessionParseAccumulator::set_once(s.model, usable_text(first_present(p_model, p_provider_model, m_model, model)));
  }

  const bool meta_type = type && type->is_string() && (type->get_string().value_unsafe() == "session_meta" ||
                                                       type->get_string().value_unsafe() == "turn_context");
  if (!meta_type) acc.count_message();

  if (!payload) return;
  const auto [last_usage, total_usage] =
      pick(p_info, std::array<std::string_view, 2>{"last_token_usage", "total_token_usage"});
  const Field usage = first_present(p_usage, p_token_usage, last_usage, total_usage);
  if (!usage) return;
  const auto [input_tokens, tokens_in, output_tokens, tokens_out, completion_tokens] =
      pick(usage, std::array<std::string_view, 5>{"input_tokens", "tokens_in", "output_tokens", "tokens_out",
                                                  "completion_tokens"});
  UsageCounts counts;
  counts.in = first_count(input_tokens, tokens_in);
  counts.out = first_count(output_tokens, tokens_out, completion_tokens);
  acc.add_usage(counts);
}

}  // namespace kelpa::sessions::codex
