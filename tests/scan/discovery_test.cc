/*
 * Builds small folder trees on disk and checks which project folders discovery reports for them,
 * then checks the id and name inferred from a project's path. The discovery tests lay out folders,
 * ignore files and links through a temporary home, run the walk from a scan root inside it and
 * compare the roots found, written relative to Documents. The identity tests feed paths straight
 * to the inference, some of them made up and some real, because links can only be resolved on
 * paths that exist. The home must outlive the paths taken from it, since its destructor deletes
 * the tree.
 */
#include "scan/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scan/identity.h"

namespace fs = std::filesystem;
using kelpa::scan::discover_planning_dirs;
using kelpa::scan::PlanningProjectCandidate;

namespace {

// A temporary home folder with a "Documents" scan root; removed at the end of the test.
class Home {
 public:
  Home() {
    std::string tmpl = (fs::temp_directory_path() / "kelpa-scanner-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a mutable buffer. The
    // canonical form matters because the temporary folder may itself be reached through a link,
    // and the tests compare paths for equality.
    home_ = fs::canonical(mkdtemp(tmpl.data()));
    fs::create_directories(docs());
  }
  // remove_all deletes a link itself and not what it points at. The test that links to "/" and to
  // the home relies on this.
  ~Home() { fs::remove_all(home_); }
  const fs::path& home() const { return home_; }
  fs::path docs() const { return home_ / "Documents"; }
  // Creating a folder that already exists is no error, so a test may call this again just to get
  // the path.
  fs::path dir(const std::string& rel) const {
    fs::create_directories(docs() / rel);
    return docs() / rel;
  }
  // Missing parent folders are made first, so a test need not call dir() for them. Binary mode
  // writes the bytes unchanged, and an existing file is replaced.
  void file(const std::string& rel, const std::string& text) const {
    fs::path p = docs() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Paths here start at the home and not at Documents, which places git settings outside the scan
  // root.
  void home_file(const std::string& rel, const std::string& text) const {
    fs::path p = home_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The project roots found under `root`, relative to Documents, in walk order.
  std::vector<std::string> found(const fs::path& root) const {
    // A failed walk is recorded as a test failure and gives an empty list, so the caller's
    // comparison still runs. Each hit is also checked to name the ".planning" folder directly
    // below its root.
    auto r = discover_planning_dirs(root, home_);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().debug());
    std::vector<std::string> out;
    if (!r.ok()) return out;
    for (const auto& c : *r) {
      EXPECT_EQ(c.planning_path, c.root_path / ".planning");
      out.push_back(c.root_path == docs() ? "." : c.root_path.lexically_relative(docs()).string());
    }
    return out;
  }
  std::vector<std::string> found() const { return found(docs()); }
  // For tests with several hits, where the order among sibling folders is not what is being
  // checked.
  std::vector<std::string> found_sorted() const {
    auto v = found();
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  fs::path home_;
};

using List = std::vector<std::string>;

}  // namespace

// A project does not end the walk: "b" is a hit and "b/sub" below it is still found.
TEST(Discovery, FindsPlanningFoldersAndTheirRoots) {
  Home h;
  h.dir("a/.planning");
  h.dir("b/sub/.planning");
  h.dir("b/.planning");
  h.dir("c/.planning/phases");
  EXPECT_EQ(h.found_sorted(), (List{"a", "b", "b/sub", "c"}));
}

TEST(Discovery, ScanRootItselfHoldingAPlanningFolder) {
  Home h;
  h.dir(".planning");
  EXPECT_EQ(h.found(), (List{"."}));
}

// When the root is itself the planning folder, the project is its parent, which lies above the
// folder the walk was given.
TEST(Discovery, ScanRootThatIsAPlanningFolderIsTheFirstHit) {
  Home h;
  h.dir("proj/.planning");
  auto r = discover_planning_dirs(h.docs() / "proj" / ".planning", h.home());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].root_path, h.docs() / "proj");
}

// Four ways to be hidden: below a hidden folder inside a project, below a planning folder, below a
// hidden folder at the top, and inside .git. Only "p" itself remains, so a planning folder is
// reported but not searched.
TEST(Discovery, HiddenFoldersBelowTheRootAreNoProjects) {
  Home h;
  h.dir("p/.hidden/q/.planning");
  h.dir("p/.planning/.planning");
  h.dir(".cache/x/.planning");
  h.dir("p/.git/objects/.planning");
  EXPECT_EQ(h.found(), (List{"p"}));
}

// The rule on hidden names looks at folders below the scan root, so a root called ".work" does not
// hide its own projects.
TEST(Discovery, HiddenFoldersAboveTheRootDoNotMatter) {
  Home h;
  h.dir(".work/proj/.planning");
  EXPECT_EQ(h.found(h.docs() / ".work"), (List{".work/proj"}));
}

// Following links would report the one real folder three times: as "real", as "linked-planning"
// and as "link-to-real".
TEST(Discovery, LinksAreNeitherHitsNorEntered) {
  Home h;
  h.dir("real/.planning");
  h.dir("linked-planning");
  fs::create_directory_symlink(h.docs() / "real" / ".planning", h.dir("linked-planning") / ".planning");
  fs::create_directory_symlink(h.docs() / "real", h.docs() / "link-to-real");
  EXPECT_EQ(h.found(), (List{"real"}));
}

// The root is the exception to the rule on links. The reported path keeps the link's name,
// "root-link/proj", and is not rewritten to "elsewhere/proj".
TEST(Discovery, RootThatIsALinkIsFollowed) {
  Home h;
  h.dir("elsewhere/proj/.planning");
  fs::create_directory_symlink(h.docs() / "elsewhere", h.docs() / "root-link");
  auto r = discover_planning_dirs(h.docs() / "root-link", h.home());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].root_path, h.docs() / "root-link" / "proj");
}

// The two differ in what .git is: a file pointing into a repository's worktrees folder marks a
// checkout to drop, while a .git folder marks an ordinary repository to keep.
TEST(Discovery, WorktreeCheckoutsAreDropped) {
  Home h;
  h.dir("worktree/.planning");
  h.file("worktree/.git", "gitdir: /somewhere/.git/worktrees/x\n");
  h.dir("repo/.planning");
  h.dir("repo/.git");
  EXPECT_EQ(h.found(), (List{"repo"}));
}

TEST(Discovery, GitIgnoreRulesApplyOnlyInsideARepository) {
  Home h;
  // Inside a repository the .gitignore excludes the planning folder ...
  h.dir("inrepo/.git");
  h.dir("inrepo/.planning");
  h.file("inrepo/.gitignore", ".planning/\n");
  // ... outside any repository the same file is not in force.
  h.dir("norepo/.planning");
  h.file("norepo/.gitignore", ".planning/\n");
  // An .ignore file excludes everywhere.
  h.dir("dotignore/.planning");
  h.file("dotignore/.ignore", ".planning\n");
  EXPECT_EQ(h.found_sorted(), (List{"norepo"}));
}

// "vendor/" has no leading slash and matches at every depth, so both vendor folders go.
// "/top-only" is tied to the folder holding the .ignore file, so the one under "a" stays.
TEST(Discovery, IgnoredFoldersAreNotEntered) {
  Home h;
  h.file(".ignore", "vendor/\n/top-only\n");
  h.dir("vendor/lib/.planning");
  h.dir("a/vendor/lib/.planning");
  h.dir("top-only/.planning");
  h.dir("a/top-only/.planning");
  EXPECT_EQ(h.found(), (List{"a/top-only"}));
}

TEST(Discovery, GitPrecedenceDeeperFilesAndNegation) {
  Home h;
  h.dir("repo/.git/info");
  h.file("repo/.gitignore", "*\n!*/\n!.planning/\n");
  h.dir("repo/keep/.planning");
  // A deeper .gitignore overrides a higher one.
  h.file("repo/drop/.gitignore", ".planning/\n");
  h.dir("repo/drop/.planning");
  EXPECT_EQ(h.found_sorted(), (List{"repo/keep"}));
}

// The ~ in excludesFile stands for the home passed to discovery, not the home of the user running
// the test. "/excluded/" drops one folder through info/exclude and "global/" drops another through
// the global file.
TEST(Discovery, InfoExcludeAndGlobalIgnoreFile) {
  Home h;
  h.dir("repo/.git/info");
  h.file("repo/.git/info/exclude", "/excluded/\n");
  h.dir("repo/excluded/.planning");
  h.dir("repo/global/.planning");
  h.dir("repo/kept/.planning");
  h.home_file(".gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-ignore\n");
  h.home_file("my-ignore", "global/\n");
  // The global file is a git source: outside a repository it does nothing.
  h.dir("norepo/global/.planning");
  // A .gitignore inside the repository re-includes what the global file excludes.
  h.file("repo/sub/.gitignore", "!global/\n");
  h.dir("repo/sub/global/.planning");
  EXPECT_EQ(h.found_sorted(), (List{"norepo/global", "repo/kept", "repo/sub/global"}));
}

// The scan starts at repo/ws, below the repository's own .gitignore, so the walk has to look
// upwards from its root to learn that "generated/" is excluded.
TEST(Discovery, IgnoreFilesAboveTheRootCount) {
  Home h;
  h.dir("repo/.git");
  h.file("repo/.gitignore", "generated/\n");
  h.dir("repo/ws/generated/.planning");
  h.dir("repo/ws/app/.planning");
  // ~/Documents/.gitignore lies above the repository: not in force inside it.
  h.file(".gitignore", "app/\n");
  EXPECT_EQ(h.found(h.docs() / "repo" / "ws"), (List{"repo/ws/app"}));
}

// Opening a named pipe for reading blocks until something opens it for writing, so an ignore file
// has to be a regular file before it is read.
TEST(Discovery, SpecialFilesDoNotHangTheWalk) {
  Home h;
  h.dir("p/.planning");
  ASSERT_EQ(::mkfifo((h.docs() / "p" / ".gitignore").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((h.docs() / ".ignore").c_str(), 0600), 0);
  EXPECT_EQ(h.found(), (List{"p"}));
}

// A matcher that backtracks over every star would try a huge number of ways to split 200 letters
// before finding that the name does not end in "b". The second line, "r", proves that the file is
// still in force.
TEST(Discovery, ManyStarIgnorePatternBesideALongNameDoesNotHang) {
  Home h;
  h.dir("p/.planning");
  h.dir("r/.planning");
  h.file(".ignore", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b\nr\n");
  h.file("p/" + std::string(200, 'a'), "x");
  h.dir("p/" + std::string(200, 'a') + "c");
  EXPECT_EQ(h.found(), (List{"p"}));
}

// The watcher and tests may pass a root with a trailing separator, whose last component is
// empty; the project root may then be the scan root itself.
TEST(Discovery, RootWithTrailingSeparator) {
  Home h;
  h.dir(".planning");
  h.dir(".hidden/p/.planning");
  h.dir("q/.planning");
  auto r = discover_planning_dirs(h.docs().string() + "/", h.home());
  ASSERT_TRUE(r.ok());
  std::vector<std::string> roots;
  for (const auto& c : *r) roots.push_back(fs::relative(c.root_path, h.docs()).string());
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (List{".", "q"}));
}

// A root outside the home, or the home itself, is an error. A root that is missing or is a plain
// file is a success with no hits.
TEST(Discovery, RootValidationAndMissingRoots) {
  Home h;
  auto outside = discover_planning_dirs("/tmp", h.home());
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().kind(), kelpa::AppError::Kind::InvalidScanRoot);
  auto home_itself = discover_planning_dirs(h.home(), h.home());
  EXPECT_FALSE(home_itself.ok());
  auto missing = discover_planning_dirs(h.docs() / "nope", h.home());
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());
  h.file("a-file", "x");
  auto file_root = discover_planning_dirs(h.docs() / "a-file", h.home());
  ASSERT_TRUE(file_root.ok());
  EXPECT_TRUE(file_root->empty());
}

// Both links lie inside the home by their text, so the check has to be made on the resolved path.
// One leads to "/" and the other to the home itself.
TEST(Discovery, RootLinkedToTheFileSystemRootIsRefused) {
  Home h;
  fs::create_directory_symlink("/", h.docs() / "everything");
  fs::create_directory_symlink(h.home(), h.docs() / "home-again");
  for (const char* link : {"everything", "home-again"}) {
    auto r = discover_planning_dirs(h.docs() / link, h.home());
    ASSERT_FALSE(r.ok()) << link;
    EXPECT_EQ(r.error().kind(), kelpa::AppError::Kind::InvalidScanRoot) << link;
  }
}

TEST(Discovery, PlanningFileIsNoHit) {
  Home h;
  h.file("p/.planning", "not a folder");
  EXPECT_TRUE(h.found().empty());
}

// ---- identity ----

TEST(Identity, IdsAndNames) {
  using kelpa::scan::infer_project_identity;
  struct Row { const char* root; const char* id; const char* name; };
  const Row rows[] = {
      {"/Users/ana/My_Project", "my-project-2774e698", "My Project"},
      {"/Users/ana/Web App (v2)", "web-app--v2-2dbf54b0", "Web App (v2)"},
      {"/Users/ana/proj", "proj-0486aeaf", "proj"},
  };
  // The id is a slug, a dash and eight hex digits. In "Web App (v2)" the space and the bracket
  // each become a dash, giving "web-app--v2", and the dash left by the closing bracket is trimmed.
  // The name only changes the underscore to a space.
  for (const Row& r : rows) {
    auto id = infer_project_identity(PlanningProjectCandidate{r.root, fs::path(r.root) / ".planning"});
    EXPECT_EQ(id.id, r.id) << r.root;
    EXPECT_EQ(id.name, r.name) << r.root;
  }
}

TEST(Identity, SlugsAndNamesOfUnusualFolderNames) {
  using kelpa::scan::infer_project_identity;
  struct Row { std::string folder; std::string slug; std::string name; };
  const Row rows[] = {
      {"Caf\xC3\xA9", "caf", "Caf\xC3\xA9"},
      {"___", "project", "   "},
      {"-x-", "x", " x "},
      {"v1.2", "v1-2", "v1.2"},
      {"a  b", "a--b", "a  b"},
      {"\xFF\xFE", "project", "project"},
  };
  // An id ends in a dash and eight digits, so cutting 9 characters leaves the slug. A slug with
  // nothing left after trimming becomes "project", while the name of "___" is still three spaces.
  // Only a name that is not valid UTF-8 falls back to "project" as well.
  for (const Row& r : rows) {
    auto id = infer_project_identity(PlanningProjectCandidate{"/nowhere/" + r.folder, "/nowhere/x"});
    EXPECT_EQ(id.id.substr(0, id.id.size() - 9), r.slug) << r.folder;
    EXPECT_EQ(id.id.size() - r.slug.size(), 9u);
    EXPECT_EQ(id.name, r.name) << r.folder;
  }
  // "/" and a path ending in ".." have no last component.
  EXPECT_EQ(infer_project_identity({"/", "/.planning"}).name, "project");
  EXPECT_EQ(infer_project_identity({"/a/..", "/a/../.planning"}).name, "project");
}

// Folder names that differ only in bytes that are not UTF-8 are two projects with two ids,
// while the id of a valid UTF-8 path stays the hash of its text (stored settings name ids).
TEST(Identity, RawBytesTellFoldersApartAndValidPathsKeepTheirIds) {
  using kelpa::scan::infer_project_identity;
  Home h;
  h.dir("dup\xff/.planning");
  h.dir("dup\xfe/.planning");
  EXPECT_EQ(h.found_sorted(), (List{"dup\xfe", "dup\xff"}));
  auto ff = infer_project_identity({h.docs() / "dup\xff", {}});
  auto fe = infer_project_identity({h.docs() / "dup\xfe", {}});
  EXPECT_NE(ff.id, fe.id);
  EXPECT_EQ(ff.name, "project");
  EXPECT_NE(kelpa::scan::stored_path_text(h.docs() / "dup\xff"), kelpa::scan::stored_path_text(h.docs() / "dup\xfe"));

  // The accented letter, the space and the euro sign all turn into dashes and are trimmed, leaving
  // "caf". The digits are the low 32 bits of the hash, padded with zeros to eight places, and the
  // buffer holds one more byte for the terminator.
  fs::path valid = h.dir("Caf\xC3\xA9 \xE2\x82\xAC");
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x",
                static_cast<unsigned>(kelpa::scan::fnv1a_64(fs::canonical(valid).string()) & 0xffffffffu));
  EXPECT_EQ(infer_project_identity({valid, {}}).id, std::string("caf-") + digits);
  EXPECT_EQ(kelpa::scan::stored_path_text(valid), valid.string());
}

TEST(Identity, HashFollowsTheCanonicalPathSlugTheWalkedName) {
  using kelpa::scan::infer_project_identity;
  Home h;
  fs::path real = h.dir("app");
  fs::create_directory_symlink(real, h.docs() / "alias");
  fs::create_directory_symlink(real, h.docs() / "link-app");
  auto direct = infer_project_identity({real, real / ".planning"});
  // Resolving "alias/../app" enters app through the link, steps up to Documents and comes back to
  // app, so both the hash and the last component agree with the direct path. For "link-app" only
  // the hash agrees.
  auto via_link = infer_project_identity({h.docs() / "alias" / ".." / "app", {}});
  auto other_name = infer_project_identity({h.docs() / "link-app", {}});
  EXPECT_EQ(direct.id, via_link.id);
  EXPECT_EQ(other_name.id.substr(other_name.id.size() - 8), direct.id.substr(direct.id.size() - 8));
  EXPECT_EQ(other_name.id.substr(0, 9), "link-app-");
  // Same name elsewhere: same slug, other digits.
  fs::path twin = h.dir("other/app");
  EXPECT_NE(infer_project_identity({twin, {}}).id, direct.id);
}
