#include "core/text.h"

namespace kelpa::text {

namespace {

// Sequence length announced by a first byte, counting C0, C1 and F5-FF as no start at all.
std::size_t utf8_width(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid sequence at `i`, or the error: `error_len` bytes do not start a scalar,
// or (`incomplete`) the input ends inside a sequence that could still have been valid.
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
  // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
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

// Bytes that the lossy conversion replaces with one U+FFFD at `i`, where no valid scalar
// starts. The sequence is measured by its first byte's bit pattern alone; one that has all
// its continuation bytes but no scalar value gives up only its first byte.
std::size_t lossy_skip(std::string_view s, std::size_t i) {
  const auto first = static_cast<unsigned char>(s[i]);
  const std::size_t len = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 && first <= 0xF4 ? 4 : 0;
  if (len == 0) return 1;
  std::size_t j = 1;
  while (j < len && i + j < s.size() && is_continuation(static_cast<unsigned char>(s[i + j]))) ++j;
  return j == len ? 1 : j;
}

// Start of the sequence that ends right before `end`.
std::size_t sequence_start_before(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && is_continuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return !utf8_error(bytes); }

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
  // Valid runs are copied whole: paths are shown and stored this way many times per index run.
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the valid bytes not yet copied
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = step_at(bytes, i).valid_len;
    if (len > 0) {
      i += len;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    i += lossy_skip(bytes, i);
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

Scalar decode_utf8(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {};
  const std::size_t len = step_at(s, pos).valid_len;
  if (len == 0) return {};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  char32_t c = len == 1 ? b0 : b0 & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  return {c, len};
}

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  const Scalar scalar = decode_utf8(s, pos);
  if (scalar.length == 0) {
    len = 1;
    return static_cast<unsigned char>(s[pos]);
  }
  len = scalar.length;
  return scalar.value;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Scalar scalar = decode_utf8(s, begin);
    if (scalar.length == 0 || !is_unicode_space(scalar.value)) break;
    begin += scalar.length;
  }
  return s.substr(begin);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t start = sequence_start_before(s, end);
    const Scalar scalar = decode_utf8(s, start);
    if (start + scalar.length != end || !is_unicode_space(scalar.value)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kelpa::text

namespace kelpa {

std::string path_display(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::string stored_path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : text::step_at(bytes, i).valid_len;
    if (len > 0) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out += "\xEF\xBF\xBD";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
    ++i;
  }
  return out;
}

}  // namespace kelpa
