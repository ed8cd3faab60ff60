/*
 * Turns foreign failures into AppErrors and writes an AppError out as debug text or as JSON for
 * the page.
 */
#include "core/error.h"

#include <cstring>
#include <regex>

namespace kelpa {

AppError AppError::from_errno(int err) { return io(std::strerror(err)); }

AppError AppError::from_json(const nlohmann::json::exception& e) {
  // nlohmann prefixes "[json.exception.parse_error.101] "; keep only the reader's sentence,
  // and put the position at the end the way users of our stored records expect it.
  std::string what = e.what();
  // The prefix counts only at the very start, so a "] " inside an ordinary message cuts nothing
  // off.
  if (auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
    what = what.substr(close + 2);
  }
  static const std::regex position(R"(^parse error at line (\d+), column (\d+): (.*)$)");
  std::smatch m;
  if (std::regex_match(what, m, position)) {
    return store(m[3].str() + " at line " + m[1].str() + " column " + m[2].str());
  }
  return store(what);
}

AppError AppError::from_exception(const std::exception& e, Kind kind) {
  return AppError(kind, e.what());
}

std::string_view AppError::kind_text(Kind kind) {
  switch (kind) {
    case Kind::Store: return "store";
    case Kind::Settings: return "settings";
    case Kind::Io: return "io";
    case Kind::InvalidScanRoot: return "invalidScanRoot";
  }
  // Reached only for a value outside the enum, since each kind returns above.
  return "io";
}

std::string AppError::debug() const {
  // Dumping as JSON adds the quotes and escapes, so a line break in a message does not split the
  // text.
  auto quoted = [](const std::string& s) { return Json(s).dump(); };
  switch (kind_) {
    case Kind::Store: return "Store { message: " + quoted(message_) + " }";
    case Kind::Settings: return "Settings { message: " + quoted(message_) + " }";
    case Kind::Io: return "Io { message: " + quoted(message_) + " }";
    case Kind::InvalidScanRoot:
      return "InvalidScanRoot { path: " + quoted(path_) + ", reason: " + quoted(message_) + " }";
  }
  return {};
}

Json serialize_message_error(std::string_view kind, std::string_view message) {
  Json j = Json::object();
  j["kind"] = kind;
  j["message"] = message;
  return j;
}

Json AppError::to_json() const {
  if (kind_ != Kind::InvalidScanRoot) return serialize_message_error(kind_text(kind_), message_);
  Json j = Json::object();
  j["kind"] = "invalidScanRoot";
  // The reason is stored as the message, so both keys carry the same text.
  j["message"] = message_;
  j["path"] = path_;
  j["reason"] = message_;
  return j;
}

}  // namespace kelpa
