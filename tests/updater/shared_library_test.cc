// Libraries opened when first needed: what a missing library or function gives.
#include "updater/shared_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kelpa::updater {
namespace {

TEST(SharedLibrary, OpensByFileNameAndNamesWhatIsMissing) {
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc.ok()) << libc.error().message();
  // The type comes from the system header, so the bound pointer has the right signature and can be
  // compared with a direct call in the same process.
  decltype(&::getpid) own_pid = nullptr;
  ASSERT_TRUE(libc->bind(own_pid, "getpid").ok());
  EXPECT_EQ(own_pid(), ::getpid());

  // Starts as null so that the last check shows a failed bind leaves no address behind.
  decltype(&::getpid) missing = nullptr;
  auto unbound = libc->bind(missing, "kelpa_no_such_function");
  ASSERT_FALSE(unbound.ok());
  EXPECT_EQ(unbound.error().kind(), AppError::Kind::Io);
  // Only the start is compared, which names the library and the function; the reason after the
  // colon is left open.
  EXPECT_TRUE(unbound.error().message().starts_with("libc.so.6 has no kelpa_no_such_function: "))
      << unbound.error().message();
  EXPECT_EQ(missing, nullptr);

  auto absent = SharedLibrary::open("libkelpa-no-such-library.so.1");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(absent.error().message().starts_with("cannot load libkelpa-no-such-library.so.1: "))
      << absent.error().message();
}

}  // namespace
}  // namespace kelpa::updater
