#include "ignore/pattern.h"

#include <gtest/gtest.h>

#include <string>

using kelpa::ignore::PatternList;
using kelpa::ignore::Verdict;
using kelpa::ignore::wildmatch;

TEST(Wildmatch, PathnameGlobs) {
  struct Row { const char* glob; const char* text; bool match; };
  const Row rows[] = {
      // single star and question mark stay inside one segment
      {"*.log", "a.log", true},
      {"*.log", "dir/a.log", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"a*", "a/b", false},
      // double star between separators spans folders
      {"**/foo", "foo", true},
      {"**/foo", "a/b/foo", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"abc/**", "abc/x/y", true},
      {"abc/**", "abc", false},
      // a double star glued to other text is an ordinary star
      {"a**b", "a/b", false},
      {"a**b", "axxb", true},
      // bracket expressions
      {"[abc].txt", "b.txt", true},
      {"[!abc].txt", "b.txt", false},
      {"[^abc].txt", "d.txt", true},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[[:digit:]]*", "7up", true},
      {"[]]", "]", true},
      {"a[/]b", "a/b", false},
      {"[abc", "a", false},  // unclosed: matches nothing
      // escapes
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\ ", "a ", true},
      // case-sensitive
      {"Foo", "foo", false},
      // several stars: a later star takes over what an earlier one gave up
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybz", false},
      {"a*b*a", "abba", true},
      {"*ab", "aab", true},
      {"*ab*ab", "abab", true},
      {"*?", "", false},
      {"*", "", true},
      {"a*/b", "axx/b", true},
      {"a*/b", "a/x/b", false},
      {"*/*/c", "a/b/c", true},
      {"**/a*b", "x/y/aab", true},
      {"a/**/b*c/d", "a/x/bzc/d", true},
      {"a/**/b*c/d", "a/x/bzc/e/d", false},
      {"a/**/**/b", "a/b", true},
      {"a/**/x/**/b", "a/1/x/2/3/b", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(wildmatch(r.glob, r.text), r.match) << r.glob << " vs " << r.text;
  }
}

// Globs with many stars against long names that almost match: each must answer at once,
// where trying every split of every star never finishes.
TEST(Wildmatch, ManyStarsAgainstNearMissesAnswer) {
  const std::string as(200, 'a');
  std::string nested;
  for (int i = 0; i < 60; ++i) nested += "a/";
  struct Row { std::string glob; std::string text; bool match; };
  const Row rows[] = {
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", as, false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", as + "b", true},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*?", as, true},
      {"**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/b", nested + "c", false},
      {"**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/b", nested + "b", true},
      {"**/*a*a*a*a*a*a*a*a*/**/*a*a*a*a*a*a*a*a*b", nested + as, false},
      {"[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*c", as, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(wildmatch(r.glob, r.text), r.match) << r.glob;
  }
  std::string file = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b\n!*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c\n";
  EXPECT_EQ(PatternList::parse(file).match("dir/" + as, false), Verdict::None);
  EXPECT_EQ(PatternList::parse(file).match("dir/" + as + "b", false), Verdict::Ignore);
  EXPECT_EQ(PatternList::parse(file).match("dir/" + as + "c", false), Verdict::Whitelist);
}

TEST(PatternList, GitignoreLineSyntaxAndPrecedence) {
  struct Row { const char* file; const char* path; bool is_dir; Verdict verdict; };
  const Row rows[] = {
      // unanchored patterns match the last component at any depth
      {"build\n", "a/b/build", true, Verdict::Ignore},
      {"build\n", "a/b/build", false, Verdict::Ignore},
      // directory-only
      {"build/\n", "a/build", false, Verdict::None},
      {"build/\n", "a/build", true, Verdict::Ignore},
      // a slash at the start or in the middle anchors to the file's folder
      {"/build\n", "build", true, Verdict::Ignore},
      {"/build\n", "a/build", true, Verdict::None},
      {"doc/frotz\n", "doc/frotz", true, Verdict::Ignore},
      {"doc/frotz\n", "a/doc/frotz", true, Verdict::None},
      // the last matching line wins, negation re-includes
      {"*.md\n!keep.md\n", "keep.md", false, Verdict::Whitelist},
      {"!keep.md\n*.md\n", "keep.md", false, Verdict::Ignore},
      // comments, blank lines, escaped specials, trailing spaces, CRLF
      {"# build\n\n", "build", true, Verdict::None},
      {"\\#notes\n", "#notes", false, Verdict::Ignore},
      {"\\!bang\n", "!bang", false, Verdict::Ignore},
      {"trail   \n", "trail", false, Verdict::Ignore},
      {"crlf\r\n", "crlf", false, Verdict::Ignore},
      {"**/.planning\n", "x/y/.planning", true, Verdict::Ignore},
      {".planning/\n", "p/.planning", true, Verdict::Ignore},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PatternList::parse(r.file).match(r.path, r.is_dir), r.verdict)
        << "file " << r.file << " path " << r.path;
  }
}
