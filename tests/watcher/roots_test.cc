#include "watcher/roots.h"

#include <gtest/gtest.h>

namespace kelpa::watcher::roots {
namespace {

// However a root is spelled or repeated, the polling pass walks it once, as the scan does.
TEST(PollingRoots, EachRootIsPolledOnce) {
  settings::AppSettings settings;
  settings.scan_roots = {"~/Documents", "/home/u/Documents", "~/Documents/", "~/Code"};
  auto roots = derive_polling_scan_roots("/home/u", settings);
  ASSERT_TRUE(roots) << roots.error().message();
  EXPECT_EQ(*roots, (std::vector<std::filesystem::path>{"/home/u/Documents", "/home/u/Code"}));
}

}  // namespace
}  // namespace kelpa::watcher::roots
