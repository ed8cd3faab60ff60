// The one error type that crosses module and user-interface boundaries, and the result type
// every fallible operation outside the planning-file parser returns.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json.h"

namespace kelpa {

class AppError {
 public:
  enum class Kind {
    Store,            // cache database, pool, migrations, stored-record JSON, query texts
    Settings,         // launch at login
    Io,               // file system, operating system, background jobs, watcher, desktop host
    InvalidScanRoot,  // a scan root refused by validation; carries path and reason
  };

  static AppError store(std::string message) { return AppError(Kind::Store, std::move(message)); }
  static AppError settings(std::string message) { return AppError(Kind::Settings, std::move(message)); }
  static AppError io(std::string message) { return AppError(Kind::Io, std::move(message)); }
  static AppError invalid_scan_root(std::string path, std::string reason) {
    AppError e(Kind::InvalidScanRoot, std::move(reason));
    e.path_ = std::move(path);
    return e;
  }

  // Conversions at the boundary of foreign error sources.
  static AppError from_errno(int err);                                  // Io, strerror text
  static AppError from_json(const nlohmann::json::exception& e);        // Store, reader text
  static AppError from_exception(const std::exception& e, Kind kind);   // kind, what()

  Kind kind() const { return kind_; }
  // For InvalidScanRoot this is the reason.
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return message_; }

  // Display text: the message, or for an invalid scan root the reason alone.
  const std::string& display() const { return message_; }
  // Debug form: the variant name and its fields, e.g. InvalidScanRoot { path: "/", reason: "..." }.
  std::string debug() const;

  // {"kind","message"} or, for an invalid scan root, {"kind","message","path","reason"}.
  Json to_json() const;
  static std::string_view kind_text(Kind kind);

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  std::string path_;
};

// Writes the two-key {"kind","message"} object shared by every variant but InvalidScanRoot.
Json serialize_message_error(std::string_view kind, std::string_view message);

// Either a value or an AppError. Construct from either; test with ok() / operator bool.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, T> &&
                                              !std::is_same_v<std::decay_t<U>, AppError>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const AppError& error() const& { assert(!ok()); return std::get<1>(v_); }
  AppError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)), ok_(false) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }
  const AppError& error() const& { assert(!ok_); return error_; }
  AppError&& error() && { assert(!ok_); return std::move(error_); }

 private:
  AppError error_ = AppError::io("");
  bool ok_ = true;
};

inline Result<void> ok() { return {}; }

}  // namespace kelpa

#define KELPA_CONCAT_INNER(a, b) a##b
#define KELPA_CONCAT(a, b) KELPA_CONCAT_INNER(a, b)

// Returns the error of a Result<void> expression from the enclosing function.
#define KELPA_TRY(expr)                                   \
  do {                                                    \
    auto&& kelpa_try_result_ = (expr);                    \
    if (!kelpa_try_result_) return std::move(kelpa_try_result_).error(); \
  } while (0)

// Declares `lhs` from the value of a Result<T> expression, or returns its error.
#define KELPA_ASSIGN_OR_RETURN(lhs, expr) \
  KELPA_ASSIGN_OR_RETURN_IMPL(KELPA_CONCAT(kelpa_result_, __LINE__), lhs, expr)
#define KELPA_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                                \
  if (!tmp) return std::move(tmp).error();          \
  lhs = std::move(tmp).value()
