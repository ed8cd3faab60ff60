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

// The input and output counts of one usage object; input includes cached input.
UsageCounts read_counts(const Field& usage) {
  const auto [input_tokens, tokens_in, output_tokens, tokens_out, completion_tokens] =
      pick(usage, std::array<std::string_view, 5>{"input_tokens", "tokens_in", "output_tokens", "tokens_out",
                                                  "completion_tokens"});
  UsageCounts counts;
  counts.in = first_count(input_tokens, tokens_in);
  counts.out = first_count(output_tokens, tokens_out, completion_tokens);
  return counts;
}

bool has_flag(const SessionParseAccumulator& acc, std::int64_t flag) { return (acc.carry.flags & flag) != 0; }

void end_replay(SessionParseAccumulator& acc) {
  acc.carry.flags &= ~(codex_flags::REPLAYING | codex_flags::REPLAY_DATED);
}

// The first session_meta tells whether the log was forked from another session (or spawned as
// a subagent of one): such a log first replays its parent's records, stamped at the fork time.
void note_session_meta(const Field& payload, std::optional<std::int64_t> at, SessionParseAccumulator& acc) {
  if (has_flag(acc, codex_flags::META_SEEN)) return;
  acc.carry.flags |= codex_flags::META_SEEN;
  const auto [id, forked_from, source] =
      pick(payload, std::array<std::string_view, 3>{"id", "forked_from_id", "source"});
  if (acc.own_session_id.empty()) {
    if (auto own = usable_text(id)) acc.own_session_id.assign(*own);
  }
  const bool forked = usable_text(forked_from) || logs::lookup(source, "subagent");
  if (forked && at) {
    acc.carry.flags |= codex_flags::REPLAYING;
    acc.carry.since = at;
  }
}

// A turn starting while the parent is replayed: the log's own first turn when it started after
// the fork. A task that names its start is judged by it; a replayed one that does shows that
// replayed records are stamped later than the fork, so record times decide nothing from then on.
void note_turn_start(std::optional<std::int64_t> started, std::optional<std::int64_t> at,
                     SessionParseAccumulator& acc) {
  if (!has_flag(acc, codex_flags::REPLAYING) || !acc.carry.since) return;
  const std::int64_t fork_at = *acc.carry.since;
  if (started) {
    // Task starts are whole seconds: one in the fork's own second is the log's own.
    if (*started >= fork_at - fork_at % 1000) {
      end_replay(acc);
    } else {
      acc.carry.flags |= codex_flags::REPLAY_DATED;
    }
  } else if (at && *at > fork_at && !has_flag(acc, codex_flags::REPLAY_DATED)) {
    end_replay(acc);
  }
}

// One response's usage record, by its response id; a record of another thread is a replayed one.
void fold_usage_record(const Field& payload, SessionParseAccumulator& acc) {
  const auto [thread_id, response_id, usage] =
      pick(payload, std::array<std::string_view, 3>{"thread_id", "response_id", "usage"});
  const std::optional<std::string_view> thread = usable_text(thread_id);
  if (thread && !acc.own_session_id.empty() && *thread != acc.own_session_id) return;
  end_replay(acc);
  const std::optional<std::string_view> response = usable_text(response_id);
  if (response) {
    if (acc.carry.response == *response) return;
    acc.carry.response.emplace(*response);
  }
  acc.add_usage(read_counts(usage));
  acc.carry.flags |= codex_flags::RECORD_ECHO;
}

// A token_count event: the usage of the last response and the running totals of the session.
// A total that did not move repeats the last event; one that follows a usage record reports that
// record's response; without the last response's usage, the totals' difference is the turn.
void fold_token_count(const Field& last_usage, const Field& total_usage, SessionParseAccumulator& acc) {
  const UsageCounts total = read_counts(total_usage);
  ReadCarry& carry = acc.carry;
  if (!total.empty() && total.in == carry.tokens_in && total.out == carry.tokens_out) return;
  const bool echo = has_flag(acc, codex_flags::RECORD_ECHO);
  carry.flags &= ~codex_flags::RECORD_ECHO;
  if (!has_flag(acc, codex_flags::REPLAYING) && !echo) {
    const UsageCounts last = read_counts(last_usage);
    if (!last.empty()) {
      acc.add_usage(last);
    } else if (!total.empty()) {
      UsageCounts turn;
      if (total.in) turn.in = std::max<std::int64_t>(saturating_sub(*total.in, carry.tokens_in.value_or(0)), 0);
      if (total.out) turn.out = std::max<std::int64_t>(saturating_sub(*total.out, carry.tokens_out.value_or(0)), 0);
      acc.add_usage(turn);
    }
  }
  if (!total.empty()) {
    carry.tokens_in = total.in;
    carry.tokens_out = total.out;
  }
}

}  // namespace

void parse_codex_record(simdjson::dom::element record, SessionParseAccumulator& acc) {
  IndexedSession& s = acc.session;
  const auto [payload, timestamp, cwd, id, model, type] =
      pick(record, std::array<std::string_view, 6>{"payload", "timestamp", "cwd", "id", "model", "type"});
  const auto [meta, p_timestamp, p_cwd, p_id, p_model, p_provider_model, p_info, p_usage, p_token_usage, p_type] =
      pick(payload, std::array<std::string_view, 10>{"session_meta", "timestamp", "cwd", "id", "model",
                                                     "provider_model", "info", "usage", "token_usage", "type"});
  const auto [m_timestamp, m_cwd, m_model] =
      pick(meta, std::array<std::string_view, 3>{"timestamp", "cwd", "model"});

  // A present timestamp that does not convert falls through to the next one.
  std::optional<std::int64_t> at;
  for (const Field* ts : {&timestamp, &p_timestamp, &m_timestamp}) {
    if (!*ts) continue;
    if ((at = parse_timestamp_ms(**ts))) {
      acc.note_time(*at);
      break;
    }
  }

  if (!s.cwd) SessionParseAccumulator::set_once(s.cwd, usable_text(first_present(m_cwd, p_cwd, cwd)));
  if (!s.source_session_id) SessionParseAccumulator::set_once(s.source_session_id, usable_text(p_id ? p_id : id));
  if (!s.model) {
    SessionParseAccumulator::set_once(s.model, usable_text(first_present(p_model, p_provider_model, m_model, model)));
  }

  const std::string_view record_type = usable_text(type).value_or("");
  if (record_type != "session_meta" && record_type != "turn_context") acc.count_message();

  if (!payload) return;
  const std::string_view payload_type = usable_text(p_type).value_or("");
  if (record_type == "session_meta") {
    note_session_meta(payload, at, acc);
  } else if (record_type == "turn_context") {
    note_turn_start(std::nullopt, at, acc);
  } else if (payload_type == "task_started") {
    const Field started_at = logs::lookup(payload, "started_at");
    note_turn_start(started_at ? parse_timestamp_ms(*started_at) : std::nullopt, at, acc);
  }

  if (record_type == "token_usage_record") return fold_usage_record(payload, acc);
  if (const Field usage = first_present(p_usage, p_token_usage)) {
    if (!has_flag(acc, codex_flags::REPLAYING)) acc.add_usage(read_counts(usage));
    return;
  }
  const auto [last_usage, total_usage] =
      pick(p_info, std::array<std::string_view, 2>{"last_token_usage", "total_token_usage"});
  if (last_usage || total_usage) fold_token_count(last_usage, total_usage, acc);
}

}  // namespace kelpa::sessions::codex
