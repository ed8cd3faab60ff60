// Dense numbers for distinct texts, in the order first seen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpa {

// Open addressing over a flat table: a chart looks up a project id per session, and a
// node-based map there costs a cache miss and a division each time.
class TextIndex {
 public:
  const std::vector<std::string>& texts() const { return texts_; }

  // The text's number, and whether it was new.
  std::pair<int, bool> insert(std::string_view text) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(text);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.index < 0) {
        slot = {hash, static_cast<int>(texts_.size())};
        texts_.emplace_back(text);
        return {slot.index, true};
      }
      if (slot.hash == hash && texts_[static_cast<std::size_t>(slot.index)] == text) {
        return {slot.index, false};
      }
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    int index = -1;
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    for (const Slot& slot : old) {
      if (slot.index < 0) continue;
      std::size_t i = slot.hash & (slots_.size() - 1);
      while (slots_[i].index >= 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> texts_;
};

}  // namespace kelpa
