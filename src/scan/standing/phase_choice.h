// Which phase of the current milestone is in hand: the conventions in their order, on what the
// files show of each phase. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/standing/state_words.h"

namespace kelpa::scan::standing {

// What the choice weighs of one phase of the milestone's list, in the list's order.
struct PhaseView {
  std::string number;
  std::string key;
  bool done = false;
  bool blocked = false;  // waits on others
  bool worked = false;   // has plan files or a done mark: work on disk
};

// Whether a phase is the one STATE.md names: the same key, or a lettered part of it ("2a" of a
// STATE.md that counts "Phase: 2 of 4").
[[nodiscard]] bool names_phase(const StatedPhase& stated, std::string_view key);

struct PhaseChoice {
  std::optional<std::size_t> at;  // into the list
  std::string ground;             // which convention decided, for the developer's tool
};

// Where the folder says the finished phase at `at` has moved on to: the latest later phase with
// work on disk, else the later phase STATE.md names as the next, never past one it holds back.
// Without either, nothing: the finished phase stays in hand.
[[nodiscard]] PhaseChoice moved_on_from(const std::vector<PhaseView>& list, std::size_t at, const NextPhases& named);

// The phase in hand: STATE.md's when the list holds it and it is not done; when it is done,
// where the folder says it moved on to, else still it; without one, the first not done that
// waits on nothing, else the first not done, else (every phase done and the milestone open)
// the last. A phase STATE.md names that no file lists (`stated_listed` false) is none of these.
[[nodiscard]] PhaseChoice choose_phase(const std::vector<PhaseView>& list, const std::optional<StatedPhase>& stated,
                                       bool stated_listed, const NextPhases& named);

}  // namespace kelpa::scan::standing
