// Folds one Codex log record into the session being built.
#pragma once

#include <simdjson.h>

#include "sessions/logs/accumulator.h"

namespace kelpa::sessions::codex {

// Times, working folder, session id, model, message count and tokens of one record. Never
// fails. Every record counts as a message except "session_meta" and "turn_context" ones.
void parse_codex_record(simdjson::dom::element record, SessionParseAccumulator& acc);

}  // namespace kelpa::sessions::codex
