#include "scan/signature.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "core/version.h"
#include "scan/reader_stamp.h"

namespace kelpa::scan {

namespace {

// Two changes closer together than this may leave a file with the same size and times on a
// file system that keeps coarse times; a folder touched within it is not trusted yet.
constexpr std::int64_t SETTLE_NS = 2'000'000'000;

std::int64_t ns_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The folder `name` of `dir_fd` opened for listing (links followed), or nothing after its error
// was noted by `note`.
template <class Note>
DIR* open_folder_at(int dir_fd, const char* name, Note&& note) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    note(errno);
    return nullptr;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    note(errno);
    ::close(fd);
  }
  return dir;
}

class Builder {
 public:
  explicit Builder(std::int64_t now_ns) : now_ns_(now_ns) {}

  void text(std::string_view s) {
    number(static_cast<std::int64_t>(s.size()));
    out_.append(s);
  }
  void number(std::int64_t v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out_.append(bytes, sizeof v);
  }
  void tag(char c) { out_.push_back(c); }

  // The entry `name` of the folder `dir_fd` as a stat that follows links sees it, or its error.
  // Names are taken relative to their open folder, as `find` does, so that no stat walks the
  // whole path again.
  void stat_at(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, 0) != 0) {
      error(errno);
      return;
    }
    tag('S');
    number(static_cast<std::int64_t>(st.st_mode & S_IFMT));
    number(static_cast<std::int64_t>(st.st_dev));
    number(static_cast<std::int64_t>(st.st_ino));
    number(static_cast<std::int64_t>(st.st_size));
    const std::int64_t mtime = ns_of(st.st_mtim), ctime = ns_of(st.st_ctim);
    number(mtime);
    number(ctime);
    if (now_ns_ - mtime < SETTLE_NS || now_ns_ - ctime < SETTLE_NS) unsettled_ = true;
  }

  // Every entry of the folder `name` (in `dir_fd`) in the order the system lists them (reading
  // takes them in that order), each non-folder with its stat, each folder's contents in turn
  // when `deep`. A folder is told as the reading tells it: by its listed type, links never
  // entered below the first.
  void tree(int dir_fd, const char* name, bool deep) {
    DIR* dir = open_folder(dir_fd, name);
    if (!dir) return;
    tag('[');
    const int fd = ::dirfd(dir);
    while (true) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        if (errno != 0) error(errno);
        break;
      }
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        type = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
               : S_ISDIR(st.st_mode)                                 ? DT_DIR
                                                                     : DT_REG;
      }
      text(n);
      number(type);
      if (type == DT_DIR && deep) {
        tree(fd, e->d_name, true);
      } else {
        stat_at(fd, e->d_name);
      }
    }
    ::closedir(dir);
    tag(']');
  }

  // The names of the folder's entries with their stats, and one level below for the folders
  // among them: what the milestone archives' listing looks at.
  void listing(int dir_fd, const char* name) {
    DIR* dir = open_folder(dir_fd, name);
    if (!dir) return;
    tag('[');
    const int fd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      text(n);
      number(e->d_type);
      stat_at(fd, e->d_name);
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) tree(fd, e->d_name, false);
    }
    ::closedir(dir);
    tag(']');
  }

  void error(int err) {
    tag('E');
    number(err);
  }

  DIR* open_folder(int dir_fd, const char* name) {
    return open_folder_at(dir_fd, name, [this](int err) { error(err); });
  }

  bool unsettled() const { return unsettled_; }
  std::string take() { return std::move(out_); }

 private:
  std::int64_t now_ns_;
  std::string out_;
  bool unsettled_ = false;
};

// The program that read the folder: a build with other reading code must read it again. Both
// programs of one build (the window and the headless one) share it.
std::string reader_stamp() { return std::string(VERSION) + ":" + READER_STAMP; }

}  // namespace

std::int64_t signature_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string> planning_signature(const PlanningProjectCandidate& candidate, std::int64_t now_ns) {
  Builder b(now_ns);
  b.text(reader_stamp());
  b.text(candidate.root_path.native());
  b.text(candidate.planning_path.native());
  // Opened once; each name below is taken relative to it.
  const int planning = ::open(candidate.planning_path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (planning < 0) {
    b.error(errno);
  } else {
    for (const char* name : {"ROADMAP.md", "MILESTONES.md", "STATE.md", "config.json"}) b.stat_at(planning, name);
    b.tree(planning, "phases", true);
    b.listing(planning, "milestones");
    ::close(planning);
  }
  if (b.unsettled()) return std::nullopt;
  return b.take();
}

}  // namespace kelpa::scan
