/*
 * Pins down how a session log is assigned to a project root. A session goes into match_project
 * together with a list of roots and comes back with project_id and attribution_method set, so the
 * tests read those two fields. The methods seen here are "cwd", "worktree_cwd", "claude_path" and
 * "unmatched". Pure text rules use made-up paths, while links and Git worktrees need real folders,
 * which TempDir supplies.
 */
#include "sessions/matcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sessions/repo.h"

namespace fs = std::filesystem;
using kelpa::sessions::IndexedSession;
using kelpa::sessions::ProjectRoot;
using kelpa::sessions::SessionSource;
namespace matcher = kelpa::sessions::matcher;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kelpa-matcher-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable buffer. The result is
    // made canonical because the system's temporary folder may itself be reached through a link,
    // and then roots built from it would differ from their resolved form.
    path_ = fs::canonical(mkdtemp(tmpl.data()));
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // The empty case is separate because joining a path with an empty string would add a trailing
  // slash.
  std::string str(const std::string& rel = "") const { return rel.empty() ? path_.string() : (path_ / rel).string(); }

 private:
  fs::path path_;
};

// Replaces whatever the file held before. The worktree test depends on this when it rewrites the
// same .git file for one row after another.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The default source_path has no .claude/projects part, so a test that leaves it alone is decided
// by the working folder.
IndexedSession session(SessionSource source, std::optional<std::string> cwd,
                       std::string source_path = "/logs/x.jsonl") {
  IndexedSession s;
  s.id = "x";
  s.source = source;
  s.cwd = std::move(cwd);
  s.source_path = std::move(source_path);
  return s;
}

}  // namespace

// A shared text prefix is not enough: "/w/app-old" starts with "/w/app" but its second component
// differs. Repeated slashes, "." and a trailing slash make no difference, and a relative path is
// never inside an absolute root.
TEST(SessionMatcher, PathIsInsideComparesWholeComponents) {
  struct Row { const char* path; const char* root; bool inside; };
  const Row rows[] = {
      {"/w/app", "/w/app", true},
      {"/w/app/src", "/w/app", true},
      {"/w/app/", "/w/app", true},
      {"/w//app/./src", "/w/app/", true},
      {"/w/app-old", "/w/app", false},
      {"/w", "/w/app", false},
      {"w/app", "/w", false},
      // "." and ".." resolved by the text before comparing.
      {"/w/app/../x", "/w/app", false},
      {"/w/app/../app/src", "/w/app", true},
      {"/home/u/Documents/logs/../../../../etc", "/home/u/Documents/logs", false},
      {"/w/x/..", "/w/app/..", true},
      {"/../w/app", "/w/app", true},  // the root's parent is the root
      {"../w/app", "/w", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(matcher::path_is_inside(r.path, r.root), r.inside) << r.path << " in " << r.root;
  }
}

// The first row climbs four levels from /w/Documents/logs and ends at /etc, outside both roots,
// although its text begins with one of them. The second becomes /w/Documents/w/src and so belongs
// to "w", not "logs".
TEST(SessionMatcher, WorkingFolderIsResolvedByItsTextBeforeMatching) {
  const std::vector<ProjectRoot> roots = {{"logs", "/w/Documents/logs"}, {"w", "/w/Documents/w"}};
  struct Row { const char* cwd; std::optional<std::string> project; };
  const Row rows[] = {
      {"/w/Documents/logs/../../../../etc", std::nullopt},
      {"/w/Documents/logs/../w/src", "w"},
      {"/w/Documents/logs/./src", "logs"},
      {"/w/Documents/other/../logs", "logs"},
  };
  for (const Row& r : rows) {
    auto s = session(SessionSource::Codex, r.cwd);
    matcher::match_project(s, roots);
    EXPECT_EQ(s.project_id, r.project) << r.cwd;
    EXPECT_EQ(s.attribution_method, r.project ? "cwd" : "unmatched") << r.cwd;
  }
}

// The root is encoded and compared with the folder name, and the shorter of the two must end where
// the longer has a "-". "-Users-me-application" fails because "l" follows "-Users-me-app". The
// last row fails because the encoded root is "-Users-me-my-app", while the folder still has its
// dot.
TEST(SessionMatcher, EncodedFolderOverlapsRootAboveOrBelow) {
  struct Row { const char* folder; const char* root; bool overlap; };
  const Row rows[] = {
      {"-Users-me-app", "/Users/me/app", true},
      {"-Users-me-app-web", "/Users/me/app", true},   // below the root
      {"-Users-me", "/Users/me/app", true},           // above the root
      {"-Users-me-application", "/Users/me/app", false},
      {"-Users-m", "/Users/me/app", false},
      // Claude Code writes "." like "/".
      {"-Users-me--config-app", "/Users/me/.config/app", true},
      {"-Users-me-my-app-src", "/Users/me/my.app", true},
      {"-Users-me-my.app", "/Users/me/my.app", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(matcher::encoded_roots_overlap(r.folder, r.root), r.overlap) << r.folder;
  }
}

TEST(SessionMatcher, CwdPicksLongestRootAndLaterOnTies) {
  std::vector<ProjectRoot> roots = {{"p1", "/w"}, {"p2", "/w/app"}, {"p3", "/w"}};
  // All three roots contain this folder. "/w/app" has six characters against two for "/w", so p2
  // wins although p3 comes later.
  auto s = session(SessionSource::Codex, "/w/app/src");
  matcher::match_project(s, roots);
  EXPECT_EQ(s.project_id, "p2");
  EXPECT_EQ(s.attribution_method, "cwd");

  auto t = session(SessionSource::Codex, "/w/other");
  matcher::match_project(t, roots);
  EXPECT_EQ(t.project_id, "p3");  // same text as p1, later in the list

  auto u = session(SessionSource::Codex, std::nullopt);
  // A project left over from an earlier match must be cleared when nothing matches now, or the
  // session would stay with the wrong project.
  u.project_id = "stale";
  matcher::match_project(u, roots);
  EXPECT_EQ(u.project_id, std::nullopt);
  EXPECT_EQ(u.attribution_method, "unmatched");

  auto v = session(SessionSource::Codex, "/w/app");
  matcher::match_project(v, {});
  EXPECT_EQ(v.attribution_method, "unmatched");
}

TEST(SessionMatcher, CwdThroughSymbolicLinkMatchesResolvedRoot) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "w" / "app");
  fs::create_directory_symlink(tmp.path() / "w", tmp.path() / "link");
  // By its text link/app is not inside w/app. Only resolving the link shows that they are the same
  // folder.
  auto s = session(SessionSource::Codex, tmp.str("link/app"));
  matcher::match_project(s, {{"app", tmp.str("w/app")}});
  EXPECT_EQ(s.project_id, "app");
  EXPECT_EQ(s.attribution_method, "cwd");
}

// The longest root text wins whichever way it contains the working folder, and on equal
// lengths the later root does.
TEST(SessionMatcher, ResolvedAndWrittenMatchesCompeteByLength) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "w" / "app" / "src");
  fs::create_directory_symlink(tmp.path() / "w", tmp.path() / "l");
  // The alias lies beside app and points to it, so w/alias contains the working folder only after
  // links are resolved.
  fs::create_directory_symlink(tmp.path() / "w" / "app", tmp.path() / "w" / "alias");
  const std::string cwd = tmp.str("w/app/src");
  struct Row {
    std::vector<ProjectRoot> roots;
    // In the last row "gone" has the longest text but does not contain the working folder, so it
    // drops out. "l" and "w" are then equally long, and the later one wins.
    const char* winner;
  } rows[] = {
      {{{"short", tmp.str("w")}, {"long", tmp.str("w/alias")}}, "long"},  // longer, through a link only
      {{{"long", tmp.str("w/alias")}, {"short", tmp.str("w")}}, "long"},
      {{{"written", tmp.str("w/app")}, {"linked", tmp.str("l/app")}}, "linked"},  // equal lengths: later
      {{{"linked", tmp.str("l/app")}, {"written", tmp.str("w/app")}}, "written"},
      {{{"gone", tmp.str("w/app/src/missing")}, {"linked", tmp.str("l")}, {"short", tmp.str("w")}}, "short"},
  };
  for (const auto& r : rows) {
    auto s = session(SessionSource::Codex, cwd);
    matcher::match_project(s, r.roots);
    EXPECT_EQ(s.project_id, r.winner) << r.roots[0].project_id;
    EXPECT_EQ(s.attribution_method, "cwd");
  }
}

TEST(SessionMatcher, WorktreeCwdFindsMainRepository) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "w" / "app" / ".git" / "worktrees" / "feature");
  // The worktree lies outside w/app, so the plain folder rule cannot match. The session runs in
  // src, one level below the .git file, so the matcher has to look upwards to find it.
  fs::create_directories(tmp.path() / "wt" / "feature" / "src");
  std::vector<ProjectRoot> roots = {{"app", tmp.str("w/app")}};

  struct Row { const char* name; std::string gitdir_text; bool matches; };
  // The relative text is taken from the folder that holds the .git file: two levels up from
  // wt/feature is the temporary folder, and w/app follows from there. A submodule also has a .git
  // file, but it points into modules instead of worktrees and must not count.
  const Row rows[] = {
      {"absolute", "gitdir: " + tmp.str("w/app/.git/worktrees/feature") + "\n", true},
      {"relative, resolved", "gitdir: ../../w/app/.git/worktrees/feature\n", true},
      {"submodule", "gitdir: " + tmp.str("w/app/.git/modules/lib") + "\n", false},
      {"no prefix", tmp.str("w/app/.git/worktrees/feature"), false},
  };
  for (const Row& r : rows) {
    write_file(tmp.path() / "wt" / "feature" / ".git", r.gitdir_text);
    auto s = session(SessionSource::Codex, tmp.str("wt/feature/src"));
    matcher::match_project(s, roots);
    if (r.matches) {
      EXPECT_EQ(s.project_id, "app") << r.name;
      EXPECT_EQ(s.attribution_method, "worktree_cwd") << r.name;
    } else {
      EXPECT_EQ(s.attribution_method, "unmatched") << r.name;
    }
  }
}

TEST(SessionMatcher, ClaudeLogFolderNamesTheRoot) {
  // The folder -Users-me-app overlaps both roots, since it lies below /Users/me and equals
  // /Users/me/app. The more specific root has to win.
  std::vector<ProjectRoot> roots = {{"me", "/Users/me"}, {"app", "/Users/me/app"}};
  // Without a working folder, only the log's own path is left to name the project.
  auto s = session(SessionSource::Claude, std::nullopt,
                   "/Users/me/.claude/projects/-Users-me-app/x.jsonl");
  matcher::match_project(s, roots);
  EXPECT_EQ(s.project_id, "app");
  EXPECT_EQ(s.attribution_method, "claude_path");

  // Codex logs are never matched by their path.
  auto c = session(SessionSource::Codex, std::nullopt,
                   "/Users/me/.claude/projects/-Users-me-app/x.jsonl");
  matcher::match_project(c, roots);
  EXPECT_EQ(c.attribution_method, "unmatched");

  // An empty folder segment ends the rule; later pairs are not looked at.
  auto e = session(SessionSource::Claude, std::nullopt,
                   "/x/.claude/projects//.claude/projects/-Users-me-app/x.jsonl");
  matcher::match_project(e, roots);
  EXPECT_EQ(e.attribution_method, "unmatched");
}
