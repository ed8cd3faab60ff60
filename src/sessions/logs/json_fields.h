// Key look-ups on parsed log records, with the rules both record readers share: keys exist only
// in objects, a repeated key means its last value, a usable text is a non-empty string and a
// count is an integer within the signed 64-bit range, a negative one read as 0.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelpa::sessions::logs {

// A looked-up key: absent, or its value.
using Field = std::optional<simdjson::dom::element>;

// Most candidate keys of equal length already differ in their first byte, which spares the
// call to memcmp.
inline bool same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || a.front() == b.front()) && a == b;
}

inline Field lookup(simdjson::dom::element value, std::string_view key) {
  if (value.type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
  Field found;
  const simdjson::dom::object object = value.get_object().value_unsafe();
  for (simdjson::dom::key_value_pair field : object) {
    if (same_key(field.key, key)) found = field.value;
  }
  return found;
}

inline Field lookup(const Field& value, std::string_view key) {
  return value ? lookup(*value, key) : std::nullopt;
}

// Several keys of one object in one pass over its fields: fields[i] is what lookup(value,
// keys[i]) gives. The readers want a handful of keys from records of a dozen or more, so one
// pass instead of one per key saves most of their time.
template <std::size_t N>
std::array<Field, N> pick(simdjson::dom::element value, const std::array<std::string_view, N>& keys) {
  std::array<Field, N> fields;
  if (value.type() != simdjson::dom::element_type::OBJECT) return fields;
  const simdjson::dom::object object = value.get_object().value_unsafe();
  for (simdjson::dom::key_value_pair field : object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (same_key(field.key, keys[i])) {
        fields[i] = field.value;
        break;
      }
    }
  }
  return fields;
}

template <std::size_t N>
std::array<Field, N> pick(const Field& value, const std::array<std::string_view, N>& keys) {
  return value ? pick(*value, keys) : std::array<Field, N>{};
}

inline std::optional<std::string_view> usable_text(const Field& value) {
  if (!value || value->type() != simdjson::dom::element_type::STRING) return std::nullopt;
  std::string_view text = value->get_string().value_unsafe();
  if (text.empty()) return std::nullopt;
  return text;
}

// A negative count reads as 0: no log uses a negative token count, and one would make every
// total it is added into wrong.
inline std::optional<std::int64_t> integer_count(const Field& value) {
  if (!value || value->type() != simdjson::dom::element_type::INT64) return std::nullopt;
  return std::max<std::int64_t>(value->get_int64().value_unsafe(), 0);
}

// The first present value among the candidates.
template <class... Fs>
std::optional<std::int64_t> first_count(const Fs&... candidates) {
  std::optional<std::int64_t> found;
  ((found = found ? found : integer_count(candidates)), ...);
  return found;
}

}  // namespace kelpa::sessions::logs
