// Lets a test deny itself a folder by its permissions. Root reads every folder whatever its
// mode, so under root the whole process (every thread) acts as the user "nobody" for the life
// of the object, and the tree the test works in is handed to that user first.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kelpa::testing {

class AsUnprivilegedUser {
 public:
  static constexpr uid_t NOBODY = 65534;

  explicit AsUnprivilegedUser(const std::filesystem::path& tree) {
    if (::geteuid() != 0) return;
    std::error_code ec;
    (void)::lchown(tree.c_str(), NOBODY, NOBODY);
    for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      (void)::lchown(it->path().c_str(), NOBODY, NOBODY);
    }
    // glibc applies both to every thread of the process, the runtime's pools included.
    if (::setegid(NOBODY) != 0 || ::seteuid(NOBODY) != 0) {
      ADD_FAILURE() << "cannot act as nobody";
      restore();
      return;
    }
    dropped_ = true;
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
  ~AsUnprivilegedUser() {
    if (dropped_) restore();
  }

 private:
  static void restore() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) ADD_FAILURE() << "cannot act as root again";
  }
  bool dropped_ = false;
};

}  // namespace kelpa::testing
