// The phase in hand, on milestone lists written as a roadmap would number them.

#include "scan/standing/phase_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kelpa::scan::standing;

namespace {

// "1+ 2! 3* 4" : phase numbers, each marked done (+), waiting on others (!) or with work on
// disk (*); a done phase has work on disk too.
std::vector<PhaseView> phases(const std::string& list) {
  std::vector<PhaseView> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(' ', start);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(start, end - start);
    PhaseView v;
    // Marks are stripped from the end in whatever order they stand, so "3*!" gives phase 3 both
    // worked and blocked.
    while (!word.empty() && (word.back() == '+' || word.back() == '!' || word.back() == '*')) {
      if (word.back() == '+') v.done = v.worked = true;
      if (word.back() == '!') v.blocked = true;
      if (word.back() == '*') v.worked = true;
      word.pop_back();
    }
    v.number = word;
    // The key is the number as written, with no normalising, so lists here must use the key form
    // directly: "2a", not "02A".
    v.key = word;
    out.push_back(v);
    start = end + 1;
  }
  return out;
}

std::optional<StatedPhase> stated(const char* key) {
  // The empty string stands for no STATE.md phase. The first character is read unchecked, so the
  // pointer must not be null.
  if (*key == '\0') return std::nullopt;
  return StatedPhase{key, key, ""};
}

}  // namespace

// An open phase named by STATE.md wins outright. Once it is done, the choice moves on only with
// evidence: in "1+ 2+ 3* 4* 5" work on disk leads to position 3, phase 4, whereas in "1+ 2+ 3" it
// stays on phase 2.
TEST(PhaseChoice, ThePhaseInHand) {
  struct Case {
    const char* what;
    const char* list;
    const char* stated;  // "" for none
    bool listed;         // STATE.md's phase is listed somewhere in the folder
    // The first list names the phases to go to next, the second those held back. Holding back 3
    // also stops the move to 4, although 4 has work on disk.
    NextPhases named;
    std::optional<std::size_t> at;
  };
  const Case cases[] = {
      {"STATE.md's, not done", "1+ 2 3", "2", true, {}, 1},
      {"a lettered part of STATE.md's", "1+ 2a 3", "2", true, {}, 1},
      {"STATE.md's, done, later work on disk: the latest such", "1+ 2+ 3* 4* 5", "2", true, {}, 3},
      {"STATE.md's, done, later work that waits on others passed over", "1+ 2+ 3*!", "2", true, {}, 1},
      {"STATE.md's, done, the next it names", "1+ 2+ 3 4", "2", true, {{"4"}, {}}, 3},
      {"STATE.md's, done, work only past a phase it holds back", "1+ 2+ 3 4*", "2", true, {{}, {"3"}}, 1},
      {"STATE.md's, done, nothing says where next: it stays", "1+ 2+ 3", "2", true, {}, 1},
      {"a folder phase listed after but numbered before is not later", "3+ 1*", "3", true, {}, 0},
      {"STATE.md's that no file lists: none of the list", "1+ 2", "7", false, {}, std::nullopt},
      {"STATE.md's in another milestone: the list's own first open", "1+ 2 3", "9", true, {}, 1},
      {"no STATE.md phase: the first open that waits on nothing", "1+ 2! 3", "", true, {}, 2},
      {"no STATE.md phase: else the first not done", "1+ 2!", "", true, {}, 1},
      {"every phase done, the milestone open: its last", "1+ 2+", "", true, {}, 1},
      {"no phases", "", "", true, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const PhaseChoice choice = choose_phase(phases(c.list), stated(c.stated), c.listed, c.named);
    EXPECT_EQ(choice.at, c.at) << c.what;
    // The ground must be given exactly when a phase is chosen, so a choice without a reason fails
    // here, as does a reason without a choice.
    EXPECT_EQ(choice.ground.empty(), !c.at.has_value()) << c.what;
  }
}

// A stated number covers itself and the same number with one letter after it: "2" names "2a" but
// not "2ab". A plain prefix test would wrongly let "2" claim "21" and "2.1".
TEST(PhaseChoice, WhichPhaseKeysStateMdNames) {
  struct Case {
    const char* stated;
    const char* key;
    bool names;
  };
  const Case cases[] = {
      {"2", "2", true},    {"2", "2a", true},     {"2", "2ab", false}, {"2", "21", false},
      {"2", "2.1", false}, {"2.1", "2.1b", true}, {"3", "2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_phase(StatedPhase{c.stated, c.stated, ""}, c.key), c.names) << c.stated << " / " << c.key;
  }
}
