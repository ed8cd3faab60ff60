#include "platform/inotify_watcher.h"

#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/paths.h"

namespace kelpa::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// What a folder above a missing root is watched for: a name appearing, or the folder going.
constexpr std::uint32_t AWAIT_MASK = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// How often every root is looked at: a root can go without an event of its own (a folder above
// it renamed), and a missing one may be back although its event was lost.
constexpr std::chrono::seconds ROOT_CHECK_PERIOD{5};
// add_tree's own failure: the root's cap is reached.
constexpr int OVER_CAP = -1;

struct FolderKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
  bool operator==(const FolderKey&) const = default;
};

std::optional<fs::path> real_path(const fs::path& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return fs::path(buf);
}

// One watched root and the rules of its tree. Its paths are kept as plain text: a path object
// also keeps each of its parts, and ten thousand roots keep three paths each.
struct Root {
  std::string path;
  bool follow_links = false;
  std::size_t cap = 0;
  // Folders a followed link may lead into: the real paths of the root and of the folder that
  // holds it.
  std::vector<std::string> link_bounds;
  std::size_t watches = 0;         // folders of this root watched now
  std::optional<FolderKey> self;   // the root folder's identity while watched
  int self_wd = -1;
  bool live = false;               // watched now
  bool waiting = false;            // missing, and waited for
  int await_wd = -1;               // the folder above it watched meanwhile
  bool reported_full = false;      // its cap or the system's limit was reported once
};

struct Pending {
  Clock::time_point first;  // the first change not delivered yet
  Clock::time_point last;
};

// Everything the watcher thread needs; shared so that the owner can let go without waiting.
struct Shared {
  int inotify_fd = -1;
  int wake_fd = -1;
  std::chrono::milliseconds timeout;
  watcher::NativeWatcher::Callback callback;

  std::mutex mu;  // guards everything below
  bool stopped = false;
  // A watched folder by its name in the folder it was met in, whose path is its parent's with the
  // name added: full paths for the forty thousand folders of ten thousand planning trees were
  // most of the watcher's memory. A folder keeps the path it was met under, as its parent does.
  static constexpr int ROOT_FOLDER = -1;  // `parent` of a root's own folder: its path is the root's
  static constexpr int OWN_PATH = -2;     // `parent` of a folder whose `name` is its whole path
  struct Folder {
    int parent = ROOT_FOLDER;    // the descriptor of the folder it was met in
    std::uint32_t root = 0;      // index into roots
    std::uint32_t children = 0;  // folders that name it as their parent
    bool keyed = false;          // listed in `watched` under `key`
    FolderKey key{};
    std::string name;            // empty for a root's own folder
  };
  std::unordered_map<int, Folder> folders;   // watch descriptor -> folder
  std::map<FolderKey, int> watched;          // folder identity -> descriptor
  std::vector<Root> roots;
  std::unordered_map<int, std::size_t> awaiting;  // descriptors of folders above missing roots
  std::map<fs::path, Pending> pending;
  // Found while a root was added, for the thread to deliver: the callback is never called with
  // the lock held, nor from the thread that adds a root.
  watcher::DebouncedDelivery later;

  ~Shared() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // No pending path is ready before this; a later change of a path only moves its own time on.
  Clock::time_point next_due = Clock::time_point::max();

  void note(const fs::path& path, Clock::time_point now) {
    auto [it, fresh] = pending.try_emplace(path, Pending{now, now});
    if (!fresh) {
      it->second.last = now;
    } else {
      next_due = std::min(next_due, now + timeout);
    }
  }

  bool link_allowed(const Root& root, const fs::path& link) const {
    auto target = real_path(link);
    if (!target) return false;
    for (const auto& bound : root.link_bounds) {
      if (path_starts_with(*target, fs::path(bound))) return true;
    }
    return false;
  }

  fs::path path_of(const Folder& folder) const {
    std::vector<const Folder*> chain{&folder};
    while (chain.back()->parent >= 0) chain.push_back(&folders.at(chain.back()->parent));
    const Folder& top = *chain.back();
    fs::path path = top.parent == OWN_PATH ? fs::path(top.name) : fs::path(roots[top.root].path);
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) path /= (*it)->name;
    return path;
  }

  void record(int wd, int parent, std::size_t r, std::string name, std::optional<FolderKey> key) {
    Folder& f = folders[wd];
    f.parent = parent;
    f.root = static_cast<std::uint32_t>(r);
    f.name = std::move(name);
    f.keyed = key.has_value();
    if (key) {
      f.key = *key;
      watched[*key] = wd;
    }
    if (parent >= 0) ++folders.at(parent).children;
  }

  // Drops the folder's record; a folder below it that is still watched keeps its path whole.
  void erase_record(std::unordered_map<int, Folder>::iterator it) {
    const int wd = it->first;
    Folder& f = it->second;
    if (f.children > 0) {
      const fs::path path = path_of(f);
      for (auto& [other_wd, other] : folders) {
        if (other.parent != wd) continue;
        other.name = (path / other.name).native();
        other.parent = OWN_PATH;
      }
    }
    if (f.keyed) {
      if (auto w = watched.find(f.key); w != watched.end() && w->second == wd) watched.erase(w);
    }
    if (f.parent >= 0) {
      if (auto p = folders.find(f.parent); p != folders.end() && p->second.children > 0) --p->second.children;
    }
    folders.erase(it);
  }

  // Adds a watch on `folder` and every folder below it, each folder entered once. Links below
  // the root are followed only as the root's rules allow; the root itself may always be one.
  // Newly met files are recorded as changed when `report` is set (they may have been written
  // before the watch existed). Returns 0, OVER_CAP, or the errno of the first failure.
  int add_tree(const fs::path& folder, bool report, std::vector<int>* added, std::size_t r, bool is_root,
               int parent = ROOT_FOLDER) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (is_root) roots[r].self = FolderKey{st.st_dev, st.st_ino};
    if (!S_ISDIR(st.st_mode)) {
      if (!is_root) return 0;
      int wd = inotify_add_watch(inotify_fd, folder.c_str(), WATCH_MASK);
      if (wd < 0) return errno;
      record(wd, ROOT_FOLDER, r, {}, std::nullopt);
      roots[r].self_wd = wd;
      if (added) added->push_back(wd);
      return 0;
    }
    if (watched.count({st.st_dev, st.st_ino})) return 0;
    if (roots[r].watches >= roots[r].cap) return OVER_CAP;
    const std::uint32_t no_link = is_root || roots[r].follow_links ? 0 : IN_DONT_FOLLOW;
    int wd = inotify_add_watch(inotify_fd, folder.c_str(), WATCH_MASK | IN_ONLYDIR | no_link);
    if (wd < 0) return errno;
    record(wd, is_root ? ROOT_FOLDER : parent, r, is_root ? std::string() : folder.filename().native(),
           FolderKey{st.st_dev, st.st_ino});
    ++roots[r].watches;
    if (added) added->push_back(wd);
    if (is_root) roots[r].self_wd = wd;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return is_root ? ec.value() : 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      fs::path child = folder / it->path().filename();
      struct stat cst{};
      if (::lstat(child.c_str(), &cst) != 0) continue;
      if (S_ISLNK(cst.st_mode)) {
        if (!roots[r].follow_links || ::stat(child.c_str(), &cst) != 0) continue;
        if (S_ISDIR(cst.st_mode) && !link_allowed(roots[r], child)) continue;
      }
      if (S_ISDIR(cst.st_mode)) {
        int err = add_tree(child, report, added, r, false, wd);
        // Running out of watches ends the root; an unreadable subfolder only loses its part.
        if (err == ENOSPC || err == ENOMEM || err == OVER_CAP) return err;
      } else if (report) {
        note(child, Clock::now());
      }
    }
    return 0;
  }

  void forget(int wd) {
    auto it = folders.find(wd);
    if (it == folders.end()) return;
    Root& root = roots[it->second.root];
    if (root.watches > 0) --root.watches;
    if (root.self_wd == wd) root.self_wd = -1;
    erase_record(it);
  }

  // A root about to be watched may be a tree already watched under the name it had before (its
  // project folder renamed): that root has gone, and its watches go with it, so that the tree
  // is watched under its new name.
  void take_over_moved_tree(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return;
    auto w = watched.find({st.st_dev, st.st_ino});
    if (w == watched.end()) return;
    const std::size_t other = folders.at(w->second).root;
    struct stat now{};
    const Root& old = roots[other];
    if (::stat(old.path.c_str(), &now) == 0 && old.self && *old.self == FolderKey{now.st_dev, now.st_ino}) return;
    later.errors.push_back({std::strerror(ENOENT), {old.path}});
    lose(other);
  }

  // Removes every watch of a root (its tree may now sit under another name).
  void drop_tree(std::size_t r) {
    std::vector<int> wds;
    for (const auto& [wd, folder] : folders) {
      if (folder.root == r) wds.push_back(wd);
    }
    // A folder's watch is newer than its parent's: the folders below go first, so none needs
    // its path kept whole.
    std::sort(wds.rbegin(), wds.rend());
    for (int wd : wds) {
      inotify_rm_watch(inotify_fd, wd);
      forget(wd);
    }
    roots[r].self.reset();
  }

  void stop_awaiting(std::size_t r) {
    const int wd = std::exchange(roots[r].await_wd, -1);
    if (wd < 0) return;
    awaiting.erase(wd);
    for (std::size_t other = 0; other < roots.size(); ++other) {
      if (roots[other].await_wd == wd) {
        awaiting[wd] = other;
        return;  // still the way back to another root
      }
    }
    if (!folders.count(wd)) inotify_rm_watch(inotify_fd, wd);
  }

  // Watches the nearest folder above a missing root for the names that lead back to it.
  void await_return(std::size_t r) {
    roots[r].waiting = true;
    fs::path above = fs::path(roots[r].path).parent_path();
    while (true) {
      struct stat st{};
      if (::stat(above.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const int wd = inotify_add_watch(inotify_fd, above.c_str(), AWAIT_MASK);
        if (wd >= 0) {
          if (roots[r].await_wd != wd) {
            stop_awaiting(r);
            roots[r].await_wd = wd;
            awaiting[wd] = r;
          }
          return;
        }
      }
      if (!above.has_relative_path()) return;  // nothing left to watch: the periodic check finds it
      above = above.parent_path();
    }
  }

  // A root is watched (again) when it is there; otherwise the wait moves to the nearest folder
  // above it. Returns 0 or the errno of the failure, OVER_CAP included.
  int try_watch(std::size_t r, bool report, std::vector<int>* added) {
    Root& root = roots[r];
    take_over_moved_tree(root.path);
    std::vector<int> mine;
    int err = add_tree(root.path, report, &mine, r, true);
    if (err != 0) {
      for (auto wd = mine.rbegin(); wd != mine.rend(); ++wd) {  // the folders below first
        inotify_rm_watch(inotify_fd, *wd);
        forget(*wd);
      }
      roots[r].self.reset();
      if (err == ENOENT || err == ENOTDIR) await_return(r);
      return err;
    }
    if (added) added->insert(added->end(), mine.begin(), mine.end());
    roots[r].live = true;
    roots[r].waiting = false;
    stop_awaiting(r);
    return 0;
  }

  // The root has gone: forget its tree and wait for it.
  void lose(std::size_t r) {
    drop_tree(r);
    roots[r].live = false;
    roots[r].self_wd = -1;
    roots[r].reported_full = false;
    await_return(r);
  }
};

std::string error_text(int err, const Root& root) {
  if (err == OVER_CAP) {
    return std::string(watcher::TOO_MANY_FOLDERS) + ": more than " + std::to_string(root.cap) + " folders";
  }
  return std::strerror(err);
}

void deliver_ready(Shared& s) {
  watcher::DebouncedDelivery delivery;
  {
    std::lock_guard lock(s.mu);
    if (s.stopped) return;
    const auto now = Clock::now();
    s.next_due = Clock::time_point::max();
    for (auto it = s.pending.begin(); it != s.pending.end();) {
      const auto due = std::min(it->second.last + s.timeout, it->second.first + watcher::DEBOUNCE_MAX_DELAY);
      if (due <= now) {
        delivery.events.push_back({it->first});
        it = s.pending.erase(it);
      } else {
        s.next_due = std::min(s.next_due, due);
        ++it;
      }
    }
  }
  if (!delivery.events.empty()) s.callback(std::move(delivery));
}

// A missing root that is there again is watched again and reported as restored; one that
// fails otherwise (past its cap, say) is reported as an error and no longer waited for.
void retry_root(Shared& s, std::size_t r, watcher::DebouncedDelivery& out) {
  const int err = s.try_watch(r, true, nullptr);
  if (err == 0) {
    out.restored.push_back(s.roots[r].path);
  } else if (!s.roots[r].waiting) {
    s.stop_awaiting(r);
    out.errors.push_back({error_text(err, s.roots[r]), {s.roots[r].path}});
  }
}

// Looks at every root: one that went without telling (a folder above it renamed) is reported
// lost, one that is back is watched again.
void check_roots(Shared& s, watcher::DebouncedDelivery& out) {
  for (std::size_t r = 0; r < s.roots.size(); ++r) {
    Root& root = s.roots[r];
    struct stat st{};
    const bool there = ::stat(root.path.c_str(), &st) == 0;
    if (root.live) {
      if (!there || !root.self || !(*root.self == FolderKey{st.st_dev, st.st_ino})) {
        out.errors.push_back({std::strerror(ENOENT), {root.path}});
        s.lose(r);
      }
    } else if (root.waiting && there) {
      retry_root(s, r, out);
    }
  }
}

// What one event says of the roots: a root that went is reported as an error for that root,
// so the generation polls it meanwhile; a name appearing above a missing root may bring it back.
void root_events(Shared& s, const inotify_event& ev, watcher::DebouncedDelivery& out) {
  if (auto waiting = s.awaiting.find(ev.wd); waiting != s.awaiting.end()) {
    std::vector<std::size_t> waiting_roots;
    for (std::size_t r = 0; r < s.roots.size(); ++r) {
      if (s.roots[r].await_wd == ev.wd) waiting_roots.push_back(r);
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      s.awaiting.erase(ev.wd);
      for (std::size_t r : waiting_roots) s.roots[r].await_wd = -1;
    }
    for (std::size_t r : waiting_roots) retry_root(s, r, out);
  }
  if (ev.len != 0) return;
  for (std::size_t r = 0; r < s.roots.size(); ++r) {
    Root& root = s.roots[r];
    if (!root.live || root.self_wd != ev.wd) continue;
    int err = 0;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      err = ENOENT;
    } else if ((ev.mask & IN_ATTRIB) && ::access(root.path.c_str(), R_OK | X_OK) != 0) {
      err = errno;
      // Still there, only unreadable: it stays watched and is polled.
      out.errors.push_back({std::strerror(err), {root.path}});
      root.self_wd = -1;
      continue;
    }
    if (err == 0) continue;
    out.errors.push_back({std::strerror(err), {root.path}});
    s.lose(r);
  }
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
    watcher::DebouncedDelivery roots;
    std::unique_lock lock(s.mu);
    const auto now = Clock::now();
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        // Changes were lost: treat every root as changed.
        for (const auto& r : s.roots) {
          if (r.live) s.note(r.path, now);
        }
        continue;
      }
      // Taken before root_events, which may drop the folder's whole tree.
      std::optional<std::pair<fs::path, std::size_t>> folder;
      if (auto it = s.folders.find(ev->wd); it != s.folders.end()) {
        fs::path path = s.path_of(it->second);
        if (ev->len > 0) path /= ev->name;
        folder.emplace(std::move(path), it->second.root);
        s.note(folder->first, now);
      }
      root_events(s, *ev, roots);
      if (!folder) continue;
      const std::size_t r = folder->second;
      if (ev->mask & IN_IGNORED) {
        s.forget(ev->wd);
      } else if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && s.roots[r].live) {
        const int err = s.add_tree(folder->first, true, nullptr, r, false, ev->wd);
        if ((err == OVER_CAP || err == ENOSPC || err == ENOMEM) && !s.roots[r].reported_full) {
          // The root keeps the watches it has and is polled as well.
          s.roots[r].reported_full = true;
          roots.errors.push_back({error_text(err, s.roots[r]), {s.roots[r].path}});
        }
      }
    }
    const bool stopped = s.stopped;
    lock.unlock();
    if (!stopped && (!roots.errors.empty() || !roots.restored.empty())) s.callback(std::move(roots));
  }
}

void run(std::shared_ptr<Shared> s) {
  // Deliveries come at most once a tick, so that a storm of changes arrives in batches; a path
  // changed after a quiet spell is delivered as soon as its debounce has passed. The thread also
  // sleeps no longer than a tick, for the roots found while others were added.
  const auto tick = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(10), s->timeout / 4);
  pollfd fds[2] = {{s->inotify_fd, POLLIN, 0}, {s->wake_fd, POLLIN, 0}};
  auto next_check = Clock::now() + ROOT_CHECK_PERIOD;
  auto last_delivery = Clock::now() - tick;
  auto ready_at = [&] {
    std::lock_guard lock(s->mu);
    return s->stopped ? std::optional<Clock::time_point>() : std::max(s->next_due, last_delivery + tick);
  };
  while (true) {
    auto ready = ready_at();
    if (!ready) return;
    const auto now = Clock::now();
    const auto wait = *ready <= now ? std::chrono::milliseconds(0)
                                    : std::min<std::chrono::milliseconds>(
                                          tick, std::chrono::duration_cast<std::chrono::milliseconds>(*ready - now) +
                                                    std::chrono::milliseconds(1));
    int rc = ::poll(fds, 2, static_cast<int>(wait.count()));
    if (rc < 0 && errno != EINTR) return;
    if (rc > 0 && (fds[0].revents & POLLIN)) read_events(*s);
    ready = ready_at();
    if (!ready) return;
    const auto after = Clock::now();
    if (after >= *ready) {
      deliver_ready(*s);
      last_delivery = after;
    }
    watcher::DebouncedDelivery roots;
    {
      std::lock_guard lock(s->mu);
      roots = std::exchange(s->later, {});
      if (after >= next_check) {
        next_check = after + ROOT_CHECK_PERIOD;
        check_roots(*s, roots);
      }
    }
    if (!roots.errors.empty() || !roots.restored.empty()) s->callback(std::move(roots));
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

  Result<void> watch_recursive(const fs::path& root) override { return watch(root, true, watcher::PLANNING_WATCH_CAP); }
  Result<void> watch_recursive_without_links(const fs::path& root) override {
    return watch(root, false, watcher::SESSION_WATCH_CAP);
  }

 private:
  Result<void> watch(const fs::path& path, bool follow_links, std::size_t cap) {
    std::lock_guard lock(shared_->mu);
    Root root;
    root.path = path.native();
    root.follow_links = follow_links;
    root.cap = cap;
    for (const fs::path& bound : {path, path.parent_path()}) {
      if (auto real = real_path(bound)) root.link_bounds.push_back(std::move(*real).native());
    }
    shared_->roots.push_back(std::move(root));
    const std::size_t r = shared_->roots.size() - 1;
    const int err = shared_->try_watch(r, false, nullptr);
    if (err != 0) {
      const std::string text = error_text(err, shared_->roots[r]);
      // Only a missing root is waited for; any other failure is for good in this watcher.
      if (!shared_->roots[r].waiting) shared_->roots.pop_back();
      return AppError::io(text);
    }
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
