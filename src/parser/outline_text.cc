/*
 * Text helpers that reduce a line to plain words and judge its status from symbols or vocabulary.
 * plain_inline strips inline markup, skip_marks and ends_with_done_mark look at symbols at either
 * end of a text, and status_of_words looks for known words. The word searches compare bytes
 * exactly, so their text has to go through lower_ascii first, as status_of_words does. No state is
 * kept between calls, and the trimmed views that are returned point into the caller's text.
 */
#include "parser/detail/outline_text.h"

#include "parser/outline.h"
#include "parser/text.h"

namespace kelpa::parser::outline {

namespace detail {

// substr clamps the length, so a text shorter than the prefix compares unequal instead of being
// read past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_alnum(char c) { return text::is_ascii_alpha(c) || text::is_ascii_digit(c); }

namespace {

// Only ASCII letters change and the byte count stays the same, so offsets found in lowered text
// also hold in the original.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Symbols that decorate a line rather than say something: check marks, construction signs,
// clipboards, coloured circles, arrows, and the joiners and selectors emoji are written with.
bool is_mark(char32_t c) {
  // The first range is broad and takes in punctuation such as the em dash U+2014, so callers that
  // drop marks drop such dashes as well.
  return (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x200D ||
         c == 0x20E3;
}

Status status_of_mark(char32_t c) {
  switch (c) {
    case 0x2705: case 0x2713: case 0x2714: case 0x2611: case 0x1F7E2: case 0x1F3C1: case 0x1F389:
      return Status::shipped;
    case 0x1F6A7: case 0x1F504: case 0x23F3: case 0x1F528: case 0x1F7E1: case 0x1F3D7: case 0x25B6:
      return Status::in_progress;
    case 0x1F4CB: case 0x2B1C: case 0x1F51C: case 0x1F532: case 0x23F8: case 0x1F4C5: case 0x1F5D3:
    case 0x1F52E: case 0x25CB: case 0x26AA: case 0x1F4DD: case 0x1F4A1:
      return Status::planned;
    // Arrows, joiners and other unlisted marks say nothing about status, which lets skip_marks
    // keep looking at the marks behind them.
    default:
      return Status::unknown;
  }
}

// Skips a leading run of marks and white space; reports what the first meaningful mark says.
std::string_view skip_marks(std::string_view s, Status* status) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    const char32_t c = text::decode_at(s, i, len);
    if (text::is_unicode_space(c)) {
      i += len;
      continue;
    }
    if (!is_mark(c)) break;
    // The status pointer may be null when the caller wants just the text. The first mark with a
    // known meaning wins, and later marks are skipped without changing it; a status the caller has
    // already set is also kept.
    if (status && *status == Status::unknown) *status = status_of_mark(c);
    i += len;
  }
  return s.substr(i);
}

// Whether the text ends in a done mark ("Core Domain ✅", "Setup ✓").
bool ends_with_done_mark(std::string_view s) {
  s = text::trim_end(s);
  while (!s.empty()) {
    // Walks back over UTF-8 continuation bytes, which have the bits 10 on top, to the start of the
    // last character. For "✅", bytes E2 9C 85, it moves from 85 to E2.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    const char32_t c = text::decode_at(s, start, len);
    // This selector is invisible and follows the symbol it styles, so it is cut off and the
    // character before it is judged.
    if (c == 0xFE0F) {
      s = s.substr(0, start);
      continue;
    }
    return status_of_mark(c) == Status::shipped;
  }
  return false;
}

bool is_word_at(std::string_view lower_text, std::size_t at, std::size_t len) {
  // Both ends of the text count as word boundaries. ASCII letters and digits are what extend a
  // word, so "_", "-" and the bytes of accented letters end one.
  const bool before = at == 0 || !is_alnum(lower_text[at - 1]);
  const bool after = at + len >= lower_text.size() || !is_alnum(lower_text[at + len]);
  return before && after;
}

// The position of `word` as a whole word in `lower_text`, or npos.
std::size_t find_word(std::string_view lower_text, std::string_view word, std::size_t from) {
  // A hit inside a longer word is not the end of the search: it resumes one byte further on, so
  // "undone, done" finds the second "done".
  for (std::size_t at = lower_text.find(word, from); at != std::string_view::npos;
       at = lower_text.find(word, at + 1)) {
    if (is_word_at(lower_text, at, word.size())) return at;
  }
  return std::string_view::npos;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace detail

using namespace detail;

// Makes one pass that drops or rewrites markup and copies the rest. Each branch moves forward, so
// the loop ends on unfinished markup too. "[Setup](x.md) -- _v1_" becomes "Setup – v1".
std::string plain_inline(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // Dashes typed as hyphens, as a renderer's smart punctuation reads them: " -- " is an en
    // dash, " --- " an em dash.
    if (c == ' ' && s.substr(i, 5) == " --- ") {
      out.append(" \u2014 ");
      i += 5;
      continue;
    }
    // A space is required on both sides, so "--flag" and "a--b" keep their hyphens.
    if (c == ' ' && s.substr(i, 4) == " -- ") {
      out.append(" \u2013 ");
      i += 4;
      continue;
    }
    if (c == '*' || c == '`') {
      ++i;
      continue;
    }
    // Unlike the single underscore below, a pair is dropped wherever it stands, even inside a
    // word. A single "~" stays.
    if ((c == '_' && i + 1 < s.size() && s[i + 1] == '_') || (c == '~' && i + 1 < s.size() && s[i + 1] == '~')) {
      i += 2;
      continue;
    }
    // "_v1.0 MVP_": an underscore that opens or closes a word is emphasis; one inside a word
    // ("milestone_complete") is text.
    if (c == '_') {
      const bool word_before = i > 0 && is_alnum(s[i - 1]);
      const bool word_after = i + 1 < s.size() && is_alnum(s[i + 1]);
      // Exactly one side touching a word means emphasis. With a word on both sides, or on neither,
      // the underscore is copied as text.
      if (word_before != word_after) {
        ++i;
        continue;
      }
    }
    if (c == '<') {
      const std::size_t close = s.find('>', i);
      // Requiring a letter, "/" or "!" after the bracket keeps comparisons such as "a < b". A tag
      // that isn't closed stays as text as well.
      const bool tag = i + 1 < s.size() && (text::is_ascii_alpha(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!');
      if (tag && close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    // Drops just the "!" of an image; the next round then treats the rest as a link, leaving the
    // alternative text.
    if (c == '!' && i + 1 < s.size() && s[i + 1] == '[') {
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t close = s.find(']', i + 1);
      // The target must follow the label directly, so a check box such as "[x] Setup" keeps its
      // brackets.
      if (close != std::string_view::npos && close + 1 < s.size() && (s[close + 1] == '(' || s[close + 1] == '[')) {
        const char end_char = s[close + 1] == '(' ? ')' : ']';
        const std::size_t end = s.find(end_char, close + 2);
        if (end != std::string_view::npos) {
          // The label goes through the same function, so markup inside it is removed too; the
          // target is discarded.
          out.append(plain_inline(s.substr(i + 1, close - i - 1)));
          i = end + 1;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return std::string(text::trim(out));
}

Status status_of_words(std::string_view s) {
  const std::string low = lower_ascii(s);
  struct Word {
    std::string_view word;
    Status status;
  };
  static constexpr Word WORDS[] = {
      {"shipped", Status::shipped},          {"released", Status::shipped},
      {"complete", Status::shipped},         {"completed", Status::shipped},
      {"done", Status::shipped},             {"archived", Status::shipped},
      {"finished", Status::shipped},         {"delivered", Status::shipped},
      {"verified", Status::shipped},         {"in progress", Status::in_progress},
      {"in-progress", Status::in_progress},  {"in_progress", Status::in_progress},
      {"active", Status::in_progress},       {"current", Status::in_progress},
      {"executing", Status::in_progress},    {"ongoing", Status::in_progress},
      {"wip", Status::in_progress},          {"underway", Status::in_progress},
      {"planned", Status::planned},          {"planning", Status::planned},
      {"upcoming", Status::planned},         {"not started", Status::planned},
      {"next", Status::planned},             {"future", Status::planned},
      {"proposed", Status::planned},         {"defining", Status::planned},
      {"queued", Status::planned},           {"todo", Status::planned},
  };
  // The word that stands earliest in the text decides, not the order of the table: "planned, later
  // shipped" is planned. Starting at npos lets the first hit replace it.
  std::size_t best = std::string::npos;
  Status status = Status::unknown;
  for (const Word& w : WORDS) {
    // A negated hit moves on to the same word's next occurrence. In "not done, done later" the hit
    // at 4 is passed over and the one at 10 counts.
    for (std::size_t at = find_word(low, w.word); at != std::string::npos; at = find_word(low, w.word, at + 1)) {
      // "not shipped", "not complete" say the opposite.
      if (w.status == Status::shipped && at >= 4 && std::string_view(low).substr(at - 4, 4) == "not ") continue;
      if (at < best) {
        best = at;
        status = w.status;
      }
      break;
    }
  }
  return status;
}

}  // namespace kelpa::parser::outline
