// Dense numbers for distinct texts, in the order first seen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpa {

// Open addressing over a flat table: a chart looks up a project id per session, and a
// node-based map there costs a cache miss and a division each time. The texts the table
// compares against sit end to end in one buffer, so a lookup touches one slot and one short
// stretch of that buffer rather than a string object and its own allocation.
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
        slot = {hash, bytes_.size(), text.size(), static_cast<int>(texts_.size())};
        bytes_.append(text);
        texts_.emplace_back(text);
        return {slot.index, true};
      }
      if (slot.hash == hash && slot.size == text.size() &&
          same_bytes(bytes_.data() + slot.offset, text.data(), text.size())) {
        return {slot.index, false};
      }
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::size_t offset = 0;  // into bytes_
    std::size_t size = 0;
    int index = -1;
  };

  // Ids are a few tens of bytes: word by word in line beats a call into the C library.
  static bool same_bytes(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    for (; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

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
  std::string bytes_;
  std::vector<std::string> texts_;
};

}  // namespace kelpa
