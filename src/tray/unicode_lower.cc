#include "tray/unicode_lower.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"

namespace kelpa::tray {
namespace {

// The C library maps case per its locale; the process locale may be "C", which knows ASCII
// only, so a private UTF-8 locale supplies the Unicode tables.
locale_t unicode_ctype() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t simple_lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  locale_t loc = unicode_ctype();
  if (loc == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

bool is_cased(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  locale_t loc = unicode_ctype();
  if (loc == static_cast<locale_t>(0)) return false;
  auto w = static_cast<wint_t>(cp);
  return iswupper_l(w, loc) || iswlower_l(w, loc) || towlower_l(w, loc) != w ||
         towupper_l(w, loc) != w;
}

// Case-ignorable characters: apostrophes and word-internal punctuation, modifier letters and
// symbols, combining marks, format controls and variation selectors. They are skipped when the
// final-sigma rule looks for the letters around a sigma.
bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case 0x27: case 0x2E: case 0x3A: case 0x5E: case 0x60: case 0xA8: case 0xAD: case 0xAF:
    case 0xB4: case 0xB7: case 0xB8: case 0x2018: case 0x2019: case 0x2024: case 0x2027:
      return true;
    default:
      break;
  }
  struct Range { char32_t lo, hi; };
  static constexpr Range ranges[] = {
      {0x02B0, 0x036F}, {0x0374, 0x0375}, {0x037A, 0x037A}, {0x0384, 0x0385},
      {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05C7}, {0x0610, 0x061A},
      {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0900, 0x0903},
      {0x093A, 0x094F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
      {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0001, 0xE007F}, {0xE0100, 0xE01EF},
  };
  for (const auto& r : ranges)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

// One decoded unit: a code point, or a stray byte kept as is (cp unset).
struct Unit {
  std::optional<char32_t> cp;
  std::string_view bytes;
};

std::vector<Unit> decode(std::string_view s) {
  std::vector<Unit> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const text::Scalar scalar = text::decode_utf8(s, i);
    if (scalar.length > 0) {
      out.push_back({scalar.value, s.substr(i, scalar.length)});
      i += scalar.length;
    } else {
      out.push_back({std::nullopt, s.substr(i, 1)});
      i += 1;
    }
  }
  return out;
}

// A capital sigma is final when a cased letter precedes it and none follows it, looking past
// case-ignorable characters on both sides.
bool is_final_sigma(const std::vector<Unit>& units, std::size_t at) {
  bool cased_before = false;
  for (std::size_t i = at; i-- > 0;) {
    if (!units[i].cp) break;
    if (is_case_ignorable(*units[i].cp)) continue;
    cased_before = is_cased(*units[i].cp);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < units.size(); ++i) {
    if (!units[i].cp) return true;
    if (is_case_ignorable(*units[i].cp)) continue;
    return !is_cased(*units[i].cp);
  }
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  std::vector<Unit> units = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (!u.cp) {
      out.append(u.bytes);
      continue;
    }
    char32_t cp = *u.cp;
    if (cp == 0x0130) {
      out += "i\xCC\x87";  // i + U+0307 COMBINING DOT ABOVE
    } else if (cp == 0x03A3) {
      text::append_utf8(out, is_final_sigma(units, i) ? 0x03C2 : 0x03C3);
    } else {
      text::append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

}  // namespace kelpa::tray
