/*
 * Gathers one read of a log into a session and its token totals. Usage is held back per response
 * and per copied session while lines arrive, because a later line can replace a response's counts.
 * fold_response_usage then adds what counts to the totals and empties the held state, so it must
 * follow the last usage line.
 */
#include "sessions/logs/accumulator.h"

namespace kelpa::sessions {

SessionParseAccumulator SessionParseAccumulator::start(SessionSource source, std::string path_text) {
  SessionParseAccumulator acc;
  acc.session.source = source;
  acc.session.id = std::string(source_text(source)) + ":" + path_text;
  acc.session.source_path = std::move(path_text);
  acc.session.attribution_method = "unmatched";
  return acc;
}

void SessionParseAccumulator::note_time(std::int64_t ms) {
  if (!session.started_at || ms < *session.started_at) session.started_at = ms;
  if (!session.ended_at || ms > *session.ended_at) session.ended_at = ms;
  session.duration_ms = saturating_sub(*session.ended_at, *session.started_at);
}

// Group 0 is the log's own lines, so stored groups are numbered from 1: the first other session
// gets 1 and sits at copied_[0].
std::size_t SessionParseAccumulator::copied_index(std::string_view session_id) {
  if (session_id.empty()) return 0;
  for (std::size_t i = 0; i < copied_.size(); ++i) {
    if (copied_[i].session_id == session_id) return i + 1;
  }
  copied_.push_back({std::string(session_id), {}});
  return copied_.size();
}

void SessionParseAccumulator::set_response_usage(std::string_view response_key, std::string_view copied_from,
                                                 const UsageCounts& usage) {
  const Response response{usage, copied_index(copied_from)};
  // The blocks of one response follow each other: most lines update the response before them.
  if (last_response_ && last_response_->first == response_key) {
    last_response_->second = response;
    return;
  }
  auto it = response_usage_.find(response_key);
  if (it != response_usage_.end()) {
    it->second = response;
  } else {
    it = response_usage_.emplace(std::string(response_key), response).first;
  }
  last_response_ = &*it;
}

void SessionParseAccumulator::add_line_usage(std::string_view copied_from, const UsageCounts& usage) {
  const std::size_t group = copied_index(copied_from);
  if (group == 0) {
    add_usage(usage);
  } else {
    copied_[group - 1].usage.add(usage);
  }
}

void SessionParseAccumulator::fold_response_usage(const CopiedCounts& copied_counts) {
  // Slot 0, the log's own usage, stays true; without a callback the loop does not run and every
  // group counts.
  std::vector<bool> counted(copied_.size() + 1, true);
  for (std::size_t i = 0; copied_counts && i < copied_.size(); ++i) counted[i + 1] = copied_counts(copied_[i].session_id);
  for (const auto& [key, response] : response_usage_) {
    if (counted[response.copied_from]) add_usage(response.usage);
  }
  for (std::size_t i = 0; i < copied_.size(); ++i) {
    if (counted[i + 1]) add_usage(copied_[i].usage);
  }
  // The response the previous read ended in was read on here: what that read counted for it is
  // replaced by what its last line says now.
  if (carry.response && response_usage_.contains(*carry.response)) {
    // The new counts are already in the total: with 50 from the previous read and 80 now, 130 less
    // 50 leaves 80.
    if (carry.tokens_in) session.tokens_in = saturating_sub(session.tokens_in.value_or(0), *carry.tokens_in);
    if (carry.tokens_out) session.tokens_out = saturating_sub(session.tokens_out.value_or(0), *carry.tokens_out);
  }
  if (last_response_) {
    const auto& [key, response] = *last_response_;
    carry.response = key;
    // A response that was not counted leaves no amounts, so the next read subtracts nothing for
    // it.
    carry.tokens_in = counted[response.copied_from] ? response.usage.in : std::nullopt;
    carry.tokens_out = counted[response.copied_from] ? response.usage.out : std::nullopt;
  }
  // Reset along with the map, because it points at one of the map's elements.
  last_response_ = nullptr;
  response_usage_.clear();
  copied_.clear();
}

}  // namespace kelpa::sessions
