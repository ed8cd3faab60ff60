/*
 * Walks a directory tree depth first and leaves out what ignore rules exclude. Walker keeps a
 * stack of frames, one for each folder that the root's path names above it and one for each folder
 * being walked, so the rules in force are those on the stack. walk_dir pushes a folder's frame
 * before it tests the folder's entries and pops it when they are done. ignored() searches the
 * stack from the innermost frame outwards; the user's global patterns, loaded once by the
 * constructor, are asked last.
 */
#include "ignore/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/file_read.h"
#include "core/text.h"
#include "ignore/pattern.h"

namespace kelpa::ignore {

namespace fs = std::filesystem;

namespace {

// The ignore sources of one folder of the walk, or of a folder above the root.
struct Frame {
  std::string dir;
  std::size_t prefix_len = 0;  // bytes of `dir` plus its separator, to cut relative paths
  PatternList dot_ignore;
  PatternList git_ignore;
  bool has_git = false;
  PatternList git_exclude;     // the repository's info/exclude, on the frame holding ".git"
};

// Says once per process that an ignore file was left out: the scan roots are walked again
// every minute, and one line a minute about the same file would say nothing new.
void warn_skipped(const fs::path& p, const std::string& why) {
  static std::mutex mu;
  static std::set<std::string> warned;
  std::lock_guard lock(mu);
  // The key is the path alone, so a second failure of the same file stays silent even if its
  // message differs.
  if (!warned.insert(p.native()).second) return;
  std::fprintf(stderr, "ignore file skipped: %s: %s\n", path_display(p).c_str(), why.c_str());
}

// An ignore file, or a git file that leads to one, within the planning files' cap: a bigger
// one is skipped with a warning, its rules not applied.
std::optional<std::string> read_text(const fs::path& p) {
  std::string text;
  FileReadError err;
  if (!read_regular_file(p, text, err, PLANNING_FILE_MAX_BYTES)) {
    // Other failures, such as a missing file, stay silent, because the walk probes for files that
    // need not exist.
    if (err.too_large) warn_skipped(p, err.message);
    return std::nullopt;
  }
  return text;
}

std::string trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The value of core.excludesFile in one git configuration file, when it is set there.
std::optional<std::string> excludes_file_setting(const fs::path& config) {
  auto text = read_text(config);
  if (!text) return std::nullopt;
  std::optional<std::string> value;
  bool in_core = false;
  std::size_t start = 0;
  while (start <= text->size()) {
    std::size_t nl = text->find('\n', start);
    std::string line = trim(std::string_view(*text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    // Past the last line `start` becomes size + 1, which ends the loop. A text ending in a newline
    // gives one more, empty line first.
    start = nl == std::string::npos ? text->size() + 1 : nl + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      std::string section = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // tolower is undefined for negative values, hence the cast for bytes above 127.
      for (char& c : section) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      in_core = section == "core";
      continue;
    }
    if (!in_core) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "excludesfile") continue;
    std::string v = trim(line.substr(eq + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // No return here: a later setting in the same file replaces this one. An empty value still
    // counts as set.
    value = v;
  }
  return value;
}

fs::path xdg_config_home(const fs::path& home_dir) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return fs::path(xdg);
  return home_dir / ".config";
}

// Only a mode from lstat can give Symlink. The root's mode comes from stat, so a link to a folder
// counts as Dir there.
EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Dir;
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

class Walker {
 public:
  // Keeps references to `visit` and `options.descend`, so both must outlive the walker.
  Walker(const WalkOptions& options, const std::function<void(const WalkEntry&)>& visit)
      : visit_(visit), descend_(options.descend) {
    if (auto text = read_text(global_git_ignore_path(options.home_dir))) {
      global_ = PatternList::parse(*text);
    }
  }

  void run(const fs::path& root) {
    std::string root_text = root.native();
    if (root_text.find('\0') != std::string::npos) return;
    struct stat st {};
    if (::stat(root_text.c_str(), &st) != 0) return;
    // The folders above the root contribute their ignore files too.
    std::vector<fs::path> ancestors;
    for (fs::path p = root.parent_path(); !p.empty(); p = p.parent_path()) {
      ancestors.push_back(p);
      // The parent of "/" is "/" again, so without this break the loop would not end. A relative
      // path ends at the empty parent instead.
      if (p == p.root_path()) break;
    }
    // Outermost first, so that the nearest folder ends on top: for "/a/b" the frames are "/" and
    // then "/a". They are not popped, so a walker serves one run.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
      push_frame(it->native(), nullptr);
    }
    std::string name = root.filename().native();
    EntryType type = type_of_mode(st.st_mode);
    // The root is reported without asking ignored(): a rule in a folder above cannot hide it.
    visit_(WalkEntry{root_text, name, type, 0});
    if (type == EntryType::Dir) walk_dir(root_text, 0);
  }

 private:
  struct Child {
    std::string name;
    unsigned char d_type;
  };

  void push_frame(const std::string& dir, const std::vector<Child>* listing) {
    Frame f;
    f.dir = dir;
    // "/a/b" gives 5, which cuts "/a/b/c.txt" to "c.txt"; "/" already ends in its separator and
    // gives 1. This must agree with how join() builds paths.
    f.prefix_len = dir.size() + (!dir.empty() && dir.back() == '/' ? 0 : 1);
    bool has_ignore = true, has_gitignore = true, has_git = true;
    if (listing) {
      // The listing tells which of the three names exist; no look-up for the others.
      has_ignore = has_gitignore = has_git = false;
      for (const Child& c : *listing) {
        if (c.name == ".ignore") has_ignore = true;
        else if (c.name == ".gitignore") has_gitignore = true;
        else if (c.name == ".git") has_git = true;
      }
    }
    if (has_ignore) {
      if (auto text = read_text(join(dir, ".ignore"))) f.dot_ignore = PatternList::parse(*text);
    }
    if (has_gitignore) {
      if (auto text = read_text(join(dir, ".gitignore"))) f.git_ignore = PatternList::parse(*text);
    }
    if (has_git) {
      std::string dot_git = join(dir, ".git");
      struct stat st {};
      if (::stat(dot_git.c_str(), &st) == 0) {
        f.has_git = true;
        fs::path git_dir = dot_git;
        if (!S_ISDIR(st.st_mode)) {
          // A worktree or submodule checkout: ".git" names the real git folder.
          if (auto text = read_text(dot_git)) {
            std::string body = trim(*text);
            if (body.rfind("gitdir:", 0) == 0) {
              fs::path target = trim(body.substr(7));
              git_dir = target.is_absolute() ? target : fs::path(dir) / target;
              // With "gitdir: /r/.git/worktrees/x" and a commondir of "../..", the result leads
              // back to "/r/.git", where the shared info/exclude lies. Without a commondir file
              // the named folder itself is used.
              if (auto common = read_text(git_dir / "commondir")) {
                fs::path c = trim(*common);
                git_dir = c.is_absolute() ? c : git_dir / c;
              }
            }
          }
        }
        if (auto text = read_text(git_dir / "info" / "exclude")) {
          f.git_exclude = PatternList::parse(*text);
        }
      }
    }
    if (f.has_git) ++git_frames_;
    frames_.push_back(std::move(f));
  }

  void pop_frame() {
    if (frames_.back().has_git) --git_frames_;
    frames_.pop_back();
  }

  // Looks for the nearest verdict of each kind separately. One from a .ignore file wins over one
  // from a .gitignore, even when the .ignore lies farther up; info/exclude and then the global
  // patterns count only if both are silent.
  bool ignored(const std::string& path, bool is_dir) const {
    Verdict dot = Verdict::None, git = Verdict::None;
    const Frame* repo = nullptr;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (path.size() <= it->prefix_len) continue;
      std::string_view rel = std::string_view(path).substr(it->prefix_len);
      if (dot == Verdict::None && !it->dot_ignore.empty()) dot = it->dot_ignore.match(rel, is_dir);
      // .gitignore files count only inside a repository, and only up to its top folder. `repo` is
      // set after this test, so the top folder's own .gitignore is still asked and those above it
      // are not.
      if (git_frames_ > 0 && !repo && git == Verdict::None && !it->git_ignore.empty()) {
        git = it->git_ignore.match(rel, is_dir);
      }
      if (!repo && it->has_git) repo = &*it;
      if (dot != Verdict::None && (repo || git != Verdict::None)) break;
    }
    Verdict v = dot;
    if (v == Verdict::None) v = git;
    if (v == Verdict::None && repo && path.size() > repo->prefix_len) {
      // Both lists match from the repository's top folder: with the repository at "/r",
      // "/r/sub/a.o" is tested as "sub/a.o".
      std::string_view rel = std::string_view(path).substr(repo->prefix_len);
      v = repo->git_exclude.match(rel, is_dir);
      if (v == Verdict::None) v = global_.match(rel, is_dir);
    }
    return v == Verdict::Ignore;
  }

  void walk_dir(const std::string& dir, std::size_t depth) {
    // The listing is read in full and the handle closed before any descent, so a deep tree does
    // not hold one open handle per level.
    std::vector<Child> children;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        children.push_back(Child{std::string(n), e->d_type});
      }
      ::closedir(d);
    } else {
      return;
    }
    // Must come before the loop, since a folder's own ignore files govern its entries. The early
    // return above pushes nothing, so pushes and pops stay paired.
    push_frame(dir, &children);
    for (const Child& c : children) {
      std::string path = join(dir, c.name);
      EntryType type;
      switch (c.d_type) {
        case DT_DIR: type = EntryType::Dir; break;
        case DT_REG: type = EntryType::File; break;
        case DT_LNK: type = EntryType::Symlink; break;
        // Some file systems do not report the type. lstat keeps a link a link, so it is not
        // entered; an entry that has since vanished is skipped.
        case DT_UNKNOWN: {
          struct stat st {};
          if (::lstat(path.c_str(), &st) != 0) continue;
          type = type_of_mode(st.st_mode);
          break;
        }
        default: type = EntryType::Other; break;
      }
      // Skipping a folder skips all below it, so an ignore file deeper down cannot bring anything
      // back.
      if (ignored(path, type == EntryType::Dir)) continue;
      // The entry only views `path` and the child's name; a callback that keeps them must copy.
      const WalkEntry entry{path, c.name, type, depth + 1};
      visit_(entry);
      // A folder at depth 511 is still entered and its entries are reported at 512; a folder at
      // 512 is reported but not entered, and `descend_` is not asked about it.
      if (type == EntryType::Dir && depth + 1 < MAX_WALK_DEPTH && (!descend_ || descend_(entry))) {
        walk_dir(path, depth + 1);
      }
    }
    pop_frame();
  }

  const std::function<void(const WalkEntry&)>& visit_;
  const std::function<bool(const WalkEntry&)>& descend_;
  std::vector<Frame> frames_;
  // How many frames on the stack have has_git set; push_frame and pop_frame must keep it in step.
  std::size_t git_frames_ = 0;
  PatternList global_;
};

}  // namespace

fs::path global_git_ignore_path(const fs::path& home_dir) {
  std::optional<std::string> setting;
  // Later files win, as git reads them in this order.
  for (const fs::path& config : {xdg_config_home(home_dir) / "git" / "config", home_dir / ".gitconfig"}) {
    if (auto v = excludes_file_setting(config)) setting = v;
  }
  // A value set to nothing falls back to the default path.
  if (setting && !setting->empty()) {
    // The slash is cut along with the tilde, because appending an absolute path would replace
    // home_dir.
    if (setting->rfind("~/", 0) == 0) return home_dir / setting->substr(2);
    return fs::path(*setting);
  }
  return xdg_config_home(home_dir) / "git" / "ignore";
}

void walk(const fs::path& root, const WalkOptions& options,
          const std::function<void(const WalkEntry&)>& visit) {
  Walker walker(options, visit);
  walker.run(root);
}

}  // namespace kelpa::ignore
