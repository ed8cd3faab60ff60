// The next command a card offers.

#include "scan/standing/next_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kelpa::parser::PhaseIdentity;
using namespace kelpa::scan::standing;

// A command from STATE.md is passed on unchanged, even when it names phase 05 and the phase in
// hand is 4. Otherwise the phase number goes in as written, so "03" keeps its zero, and an empty
// phase name does no harm.
TEST(NextCommand, StateMdsOwnThenThePhaseThenTheDefault) {
  struct Case {
    std::optional<std::string> stated;
    std::optional<PhaseIdentity> phase;
    const char* command;
  };
  const Case cases[] = {
      {"/kelpa:plan-phase 05", PhaseIdentity{"4", "Sync"}, "/kelpa:plan-phase 05"},
      {std::nullopt, PhaseIdentity{"03", "Core"}, "/kelpa-execute-phase 03"},
      {std::nullopt, PhaseIdentity{"2.1", ""}, "/kelpa-execute-phase 2.1"},
      {std::nullopt, std::nullopt, "/kelpa-next"},
  };
  for (const Case& c : cases) EXPECT_EQ(next_command(c.stated, c.phase), c.command) << c.command;
}
