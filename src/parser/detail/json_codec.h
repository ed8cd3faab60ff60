#pragma once

// Field-table reading and writing of records in their stored JSON form. A record is read in
// either of two forms: an object with its keys in any order, or an array of its values in
// declared order. Codec<T> is specialised for each record next to its field table.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/detail/json_reader.h"
#include "parser/detail/json_writer.h"

namespace kelpa::parser::detail {

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static bool read(JsonReader& r, std::string& v) { return r.read_string(v); }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static bool read(JsonReader& r, bool& v) { return r.read_bool(v); }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::uint8_t> {
  static bool read(JsonReader& r, std::uint8_t& v) { return r.read_u8(v); }
  static void write(JsonWriter& w, std::uint8_t v) { w.number(std::uint64_t{v}); }
};

template <>
struct Codec<std::uint64_t> {
  static bool read(JsonReader& r, std::uint64_t& v) { return r.read_u64(v); }
  static void write(JsonWriter& w, std::uint64_t v) { w.number(v); }
};

template <>
struct Codec<std::int64_t> {
  static bool read(JsonReader& r, std::int64_t& v) { return r.read_i64(v); }
  static void write(JsonWriter& w, std::int64_t v) { w.number(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(JsonReader& r, std::optional<T>& v) {
    bool was_null = false;
    if (!r.take_null(was_null)) return false;
    if (was_null) {
      v.reset();
      return true;
    }
    v.emplace();
    return Codec<T>::read(r, *v);
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(JsonReader& r, std::vector<T>& v) {
    const int c = r.peek_token();
    if (c == JsonReader::END) return r.fail("EOF while parsing a value");
    if (c != '[') return r.fail_invalid_type("a sequence");
    if (!r.enter_array()) return false;
    v.clear();
    bool first = true;
    for (;;) {
      const auto next = r.next_element(first);
      if (next == JsonReader::Next::error) return false;
      if (next == JsonReader::Next::end) break;
      if (!Codec<T>::read(r, v.emplace_back())) return false;
    }
    return r.end_array();
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

enum class FieldRule {
  required,   // a missing key or array element fails the read
  optional,   // a missing key leaves it absent; a missing array element fails the read
  defaulted,  // a missing key or trailing array element keeps the record's initial value
};

template <class R>
struct Field {
  std::string_view key;
  std::string_view alias;  // a second accepted spelling, or empty
  FieldRule rule;
  bool (*read)(JsonReader&, R&);
  void (*write)(JsonWriter&, const R&);
};

// Builds a field entry for member `M` of `R`.
template <class R, auto M>
constexpr Field<R> field(std::string_view key, FieldRule rule, std::string_view alias = {}) {
  using Member = std::remove_cvref_t<decltype(std::declval<R&>().*M)>;
  return Field<R>{key, alias, rule, [](JsonReader& r, R& rec) { return Codec<Member>::read(r, rec.*M); },
                  [](JsonWriter& w, const R& rec) { Codec<Member>::write(w, rec.*M); }};
}

// Reads a record into `out`, whose fields must hold their defaults. `name` is the expectation
// named in a type error, such as "struct PhasePlan".
template <class R, std::size_t N>
bool read_record(JsonReader& r, std::string_view name, const std::array<Field<R>, N>& fields, R& out) {
  const int c = r.peek_token();
  if (c == JsonReader::END) return r.fail("EOF while parsing a value");
  if (c == '{') {
    if (!r.enter_object()) return false;
    std::array<bool, N> seen{};
    bool first = true;
    std::string key;
    for (;;) {
      const auto next = r.next_key(first, key);
      if (next == JsonReader::Next::error) return false;
      if (next == JsonReader::Next::end) break;
      std::size_t i = 0;
      while (i < N && fields[i].key != key && (fields[i].alias.empty() || fields[i].alias != key)) ++i;
      if (i == N) {
        if (!r.object_colon() || !r.skip_value()) return false;
        continue;
      }
      // Refused before the second value is read.
      if (seen[i]) return r.fail("duplicate field `" + std::string(fields[i].key) + "`");
      seen[i] = true;
      if (!r.object_colon() || !fields[i].read(r, out)) return false;
    }
    if (!r.end_object()) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].rule == FieldRule::required) {
        return r.fail("missing field `" + std::string(fields[i].key) + "`");
      }
    }
    return true;
  }
  if (c == '[') {
    if (!r.enter_array()) return false;
    bool first = true;
    bool ended = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!ended) {
        const auto next = r.next_element(first);
        if (next == JsonReader::Next::error) return false;
        if (next == JsonReader::Next::value) {
          if (!fields[i].read(r, out)) return false;
          continue;
        }
        ended = true;
      }
      if (fields[i].rule != FieldRule::defaulted) {
        return r.fail("invalid length " + std::to_string(i) + ", expected " + std::string(name) + " with " +
                      std::to_string(N) + " elements");
      }
    }
    return r.end_array();
  }
  return r.fail_invalid_type(name);
}

template <class R, std::size_t N>
void write_record(JsonWriter& w, const std::array<Field<R>, N>& fields, const R& rec) {
  w.begin_object();
  for (const Field<R>& f : fields) {
    w.key(f.key);
    f.write(w, rec);
  }
  w.end_object();
}

// Reads one whole text as T; nothing but white space may follow it.
template <class T>
JsonResult<T> read_whole(std::string_view text) {
  JsonReader r(text);
  T value{};
  if (!Codec<T>::read(r, value) || !r.finish()) return r.error();
  return value;
}

template <class T>
std::string write_whole(const T& value) {
  JsonWriter w;
  Codec<T>::write(w, value);
  return w.take();
}

}  // namespace kelpa::parser::detail
