#include "parser/text.h"

namespace kelpa::parser::text {

namespace {

std::size_t utf8_width(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid sequence at `i`, or the error: `error_len` 0 means the input ends
// inside a sequence that could still have been valid, otherwise the number of bytes to skip.
struct Step {
  std::size_t valid_len = 0;
  std::size_t error_len = 0;
  bool incomplete = false;
};

Step step_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char first = byte(i);
  const std::size_t width = utf8_width(first);
  if (width == 1) return {1, 0, false};
  if (width == 0) return {0, 1, false};
  const std::size_t n = s.size();
  if (i + 1 >= n) return {0, 0, true};
  const unsigned char second = byte(i + 1);
  bool second_ok = false;
  if (width == 2) {
    second_ok = is_continuation(second);
  } else if (width == 3) {
    second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                (first >= 0xE1 && first <= 0xEC && is_continuation(second)) ||
                (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                (first >= 0xEE && is_continuation(second));
  } else {
    second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                (first >= 0xF1 && first <= 0xF3 && is_continuation(second)) ||
                (first == 0xF4 && second >= 0x80 && second <= 0x8F);
  }
  if (!second_ok) return {0, 1, false};
  if (width == 2) return {2, 0, false};
  for (std::size_t k = 2; k < width; ++k) {
    if (i + k >= n) return {0, 0, true};
    if (!is_continuation(byte(i + k))) return {0, k, false};
  }
  return {width, 0, false};
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step step = step_at(bytes, i);
    if (step.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    if (step.valid_len == 0) {
      return "invalid utf-8 sequence of " + std::to_string(step.error_len) + " bytes from index " +
             std::to_string(i);
    }
    i += step.valid_len;
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step step = step_at(bytes, i);
    if (step.valid_len > 0) {
      out.append(bytes.substr(i, step.valid_len));
      i += step.valid_len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += step.incomplete ? bytes.size() - i : step.error_len;
    }
  }
  return out;
}

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  len = utf8_width(b0);
  if (len == 0 || pos + len > s.size()) {  // not valid UTF-8: treat the byte as itself
    len = 1;
    return b0;
  }
  char32_t c = b0 & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  return c;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(s, i, len))) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t len = 0;
    const char32_t c = decode_at(s, start, len);
    if (start + len != end || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

std::string_view cut_before(std::string_view s, std::string_view marker) {
  const std::size_t at = s.find(marker);
  return at == std::string_view::npos ? s : s.substr(0, at);
}

}  // namespace kelpa::parser::text
