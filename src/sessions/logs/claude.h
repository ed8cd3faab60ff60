// Folds one Claude Code log record into the session being built.
#pragma once

#include <simdjson.h>

#include <optional>

#include "sessions/logs/accumulator.h"

namespace kelpa::sessions::claude {

// Times, working folder, session id, message count, model and tokens of one record. Never
// fails; a record it does not understand changes nothing.
void parse_claude_record(simdjson::dom::element record, SessionParseAccumulator& acc);

// The counts of one usage object: input, cache-creation and cache-read tokens go to `in`,
// output tokens to `out`. Anything but an object gives no counts.
UsageCounts read_usage(std::optional<simdjson::dom::element> usage);

// Adds one usage object's counts to the session totals.
void add_usage(std::optional<simdjson::dom::element> usage, SessionParseAccumulator& acc);

}  // namespace kelpa::sessions::claude
