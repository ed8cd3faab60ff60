#include "platform/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

namespace kelpa::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

struct FolderKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Everything the watcher thread needs; shared so that the owner can let go without waiting.
struct Shared {
  int inotify_fd = -1;
  int wake_fd = -1;
  std::chrono::milliseconds timeout;
  watcher::NativeWatcher::Callback callback;

  std::mutex mu;  // guards everything below
  bool stopped = false;
  struct Folder {
    fs::path path;
    bool follow_links;  // the rule of the root it was reached from
  };
  std::unordered_map<int, Folder> folders;          // watch descriptor -> folder
  std::map<FolderKey, int> watched;                 // folder identity -> descriptor
  std::vector<fs::path> roots;                      // for a queue overflow
  std::unordered_map<int, fs::path> root_watches;   // each root's own descriptor -> root
  std::map<fs::path, std::chrono::steady_clock::time_point> pending;

  ~Shared() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Adds a watch on `folder` and every folder below it, each folder entered once. Links to
  // folders below the root are followed only with `follow_links`; the root itself may always be
  // one. Newly met files are recorded as changed when `report` is set (they may have been
  // written before the watch existed). Returns 0 or the errno of the first failure.
  int add_tree(const fs::path& folder, bool report, std::vector<int>* added, bool is_root, bool follow_links) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
      if (!is_root) return 0;
      int wd = inotify_add_watch(inotify_fd, folder.c_str(), WATCH_MASK);
      if (wd < 0) return errno;
      folders[wd] = {folder, follow_links};
      if (added) added->push_back(wd);
      return 0;
    }
    if (watched.count({st.st_dev, st.st_ino})) return 0;
    const std::uint32_t no_link = is_root || follow_links ? 0 : IN_DONT_FOLLOW;
    int wd = inotify_add_watch(inotify_fd, folder.c_str(), WATCH_MASK | IN_ONLYDIR | no_link);
    if (wd < 0) return errno;
    folders[wd] = {folder, follow_links};
    watched[{st.st_dev, st.st_ino}] = wd;
    if (added) added->push_back(wd);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return is_root ? ec.value() : 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      fs::path child = folder / it->path().filename();
      struct stat cst{};
      if ((follow_links ? ::stat(child.c_str(), &cst) : ::lstat(child.c_str(), &cst)) != 0) continue;
      if (S_ISDIR(cst.st_mode)) {
        int err = add_tree(child, report, added, false, follow_links);
        // Running out of watches ends the root; an unreadable subfolder only loses its part.
        if (err == ENOSPC || err == ENOMEM) return err;
      } else if (report) {
        pending[child] = std::chrono::steady_clock::now();
      }
    }
    return 0;
  }

  void forget(int wd) {
    auto it = folders.find(wd);
    if (it == folders.end()) return;
    for (auto w = watched.begin(); w != watched.end(); ++w) {
      if (w->second == wd) {
        watched.erase(w);
        break;
      }
    }
    folders.erase(it);
  }
};

void deliver_ready(Shared& s) {
  watcher::DebouncedDelivery delivery;
  {
    std::lock_guard lock(s.mu);
    if (s.stopped) return;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = s.pending.begin(); it != s.pending.end();) {
      if (now - it->second >= s.timeout) {
        delivery.events.push_back({it->first});
        it = s.pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!delivery.events.empty()) s.callback(std::move(delivery));
}

// A root that was removed, moved away or made unreadable can no longer be watched: it is
// reported as an error for that root, so the generation polls it from then on.
std::optional<watcher::WatchError> root_lost(Shared& s, const inotify_event& ev) {
  if (ev.len != 0) return std::nullopt;
  auto root = s.root_watches.find(ev.wd);
  if (root == s.root_watches.end()) return std::nullopt;
  int err = 0;
  if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
    err = ENOENT;
  } else if ((ev.mask & IN_ATTRIB) && ::access(root->second.c_str(), R_OK | X_OK) != 0) {
    err = errno;
  }
  if (err == 0) return std::nullopt;
  watcher::WatchError lost{std::strerror(err), {root->second}};
  s.root_watches.erase(root);
  return lost;
}

void read_events(Shared& s) {
  alignas(inotify_event) char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(s.inotify_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;
      watcher::DebouncedDelivery errors;
      errors.errors.push_back({std::strerror(errno), {}});
      s.callback(std::move(errors));
      return;
    }
    if (n == 0) return;
    watcher::DebouncedDelivery lost;
    std::unique_lock lock(s.mu);
    const auto now = std::chrono::steady_clock::now();
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (auto error = root_lost(s, *ev)) lost.errors.push_back(std::move(*error));
      if (ev->mask & IN_Q_OVERFLOW) {
        // Changes were lost: treat every root as changed.
        for (const auto& r : s.roots) s.pending[r] = now;
        continue;
      }
      auto folder = s.folders.find(ev->wd);
      if (folder == s.folders.end()) continue;
      fs::path path = ev->len > 0 ? folder->second.path / ev->name : folder->second.path;
      s.pending[path] = now;
      if (ev->mask & IN_IGNORED) {
        s.forget(ev->wd);
        continue;
      }
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
        (void)s.add_tree(path, true, nullptr, false, folder->second.follow_links);
      }
    }
    const bool stopped = s.stopped;
    lock.unlock();
    if (!lost.errors.empty() && !stopped) s.callback(std::move(lost));
  }
}

void run(std::shared_ptr<Shared> s) {
  const auto tick = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(10), s->timeout / 4);
  pollfd fds[2] = {{s->inotify_fd, POLLIN, 0}, {s->wake_fd, POLLIN, 0}};
  while (true) {
    int rc = ::poll(fds, 2, static_cast<int>(tick.count()));
    {
      std::lock_guard lock(s->mu);
      if (s->stopped) return;
    }
    if (rc < 0 && errno != EINTR) return;
    if (rc > 0 && (fds[0].revents & POLLIN)) read_events(*s);
    deliver_ready(*s);
  }
}

class InotifyWatcher : public watcher::NativeWatcher {
 public:
  explicit InotifyWatcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    std::thread(run, shared_).detach();
  }
  ~InotifyWatcher() override {
    {
      std::lock_guard lock(shared_->mu);
      shared_->stopped = true;
    }
    std::uint64_t one = 1;
    (void)!::write(shared_->wake_fd, &one, sizeof one);
    // The thread holds its own reference and closes the descriptors when it ends.
  }

  Result<void> watch_recursive(const fs::path& root) override { return watch(root, true); }
  Result<void> watch_recursive_without_links(const fs::path& root) override { return watch(root, false); }

 private:
  Result<void> watch(const fs::path& root, bool follow_links) {
    std::lock_guard lock(shared_->mu);
    std::vector<int> added;
    int err = shared_->add_tree(root, false, &added, true, follow_links);
    if (err != 0) {
      for (int wd : added) {
        inotify_rm_watch(shared_->inotify_fd, wd);
        shared_->forget(wd);
      }
      return AppError::io(std::strerror(err));
    }
    shared_->roots.push_back(root);
    if (!added.empty()) shared_->root_watches[added.front()] = root;
    return {};
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

Result<std::unique_ptr<watcher::NativeWatcher>> make_inotify_watcher(std::chrono::milliseconds timeout,
                                                                     watcher::NativeWatcher::Callback callback) {
  auto shared = std::make_shared<Shared>();
  shared->timeout = timeout;
  shared->callback = std::move(callback);
  // Each failure here is a per-user or system limit (instances, open files, memory); the text
  // names inotify so that the roots polled instead are reported under the watch limit.
  shared->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (shared->inotify_fd < 0) return AppError::io(std::string("inotify unavailable: ") + std::strerror(errno));
  shared->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared->wake_fd < 0) return AppError::io(std::string("inotify unavailable: ") + std::strerror(errno));
  return std::unique_ptr<watcher::NativeWatcher>(new InotifyWatcher(std::move(shared)));
}

}  // namespace kelpa::platform
