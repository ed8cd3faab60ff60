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
  if (!session.started_at) session.started_at = ms;
  session.ended_at = ms;
  session.duration_ms = saturating_sub(ms, *session.started_at);
}

void SessionParseAccumulator::set_response_usage(std::string_view response_key, const UsageCounts& usage) {
  if (auto it = response_usage_.find(response_key); it != response_usage_.end()) {
    it->second = usage;
  } else {
    response_usage_.emplace(std::string(response_key), usage);
  }
}

void SessionParseAccumulator::fold_response_usage() {
  for (const auto& [key, usage] : response_usage_) add_usage(usage);
  response_usage_.clear();
}

}  // namespace kelpa::sessions
