/*
 * Checks the text forms of AppError: plain message, JSON object and debug string, each compared as
 * exact text. Errors come from the per-kind constructors or by conversion, from the exception of a
 * real failed parse and from errno values.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "core/error.h"

namespace kelpa {
namespace {

TEST(AppError, DisplayAndJsonPerVariant) {
  struct Case {
    AppError error;
    std::string display;
    std::string json;
  };
  // The expected JSON is the dumped text, so key order counts too. An empty message still gets its
  // key, and invalidScanRoot carries its reason twice, as message and as reason.
  const Case cases[] = {
      {AppError::store(""), "", R"({"kind":"store","message":""})"},
      {AppError::settings("agent refused"), "agent refused", R"({"kind":"settings","message":"agent refused"})"},
      {AppError::io("No such file or directory"), "No such file or directory",
       R"({"kind":"io","message":"No such file or directory"})"},
      {AppError::invalid_scan_root("/", "too broad"), "too broad",
       R"({"kind":"invalidScanRoot","message":"too broad","path":"/","reason":"too broad"})"},
      // Quotes and non-ASCII text survive the JSON form unchanged.
      {AppError::store("bad \"x\" é"), "bad \"x\" é", R"({"kind":"store","message":"bad \"x\" é"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.to_json().dump(), c.json);
  }
}

TEST(AppError, DebugFormNamesTheVariantAndFields) {
  EXPECT_EQ(AppError::invalid_scan_root("/", "r").debug(), R"(InvalidScanRoot { path: "/", reason: "r" })");
  EXPECT_EQ(AppError::io("x").debug(), R"(Io { message: "x" })");
}

TEST(AppError, JsonReaderErrorKeepsItsPosition) {
  try {
    // The reader has to reach column 8, the closing bracket, before it can tell that tru is no
    // literal.
    [[maybe_unused]] const Json parsed = Json::parse("[1, tru]");
    FAIL() << "parse should fail";
  } catch (const nlohmann::json::exception& e) {
    AppError err = AppError::from_json(e);
    EXPECT_EQ(err.kind(), AppError::Kind::Store);
    const std::string& m = err.display();
    EXPECT_NE(m.rfind(" at line 1 column 8"), std::string::npos) << m;
    // The position must be the very end of the message, with nothing after it.
    EXPECT_EQ(m.substr(m.size() - std::string(" at line 1 column 8").size()), " at line 1 column 8");
    EXPECT_EQ(m.find("[json.exception"), std::string::npos) << m;
  }
}

TEST(AppError, ErrnoConversionMatchesTheIoConstructor) {
  // The system's wording for ENOENT can differ between platforms, so the expected text is looked
  // up, not spelled out.
  EXPECT_EQ(AppError::from_errno(ENOENT), AppError::io(std::error_code(ENOENT, std::generic_category()).message()));
  EXPECT_EQ(AppError::from_errno(EACCES).kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace kelpa
