/*
 * Converts a session source to text and back; both functions must agree on the spellings, or
 * stored rows would fail to load.
 */
#include "sessions/records.h"

namespace kelpa::sessions {

std::string_view source_text(SessionSource source) {
  return source == SessionSource::Claude ? "claude" : "codex";
}

Result<SessionSource> source_try_from(std::string_view text) {
  if (text == "claude") return SessionSource::Claude;
  if (text == "codex") return SessionSource::Codex;
  return AppError::store("unknown session source: " + std::string(text));
}

}  // namespace kelpa::sessions
