// Gitignore pattern syntax and matching: one parsed line, and the patterns of one ignore file
// with git's "last matching line wins" rule. Pure text work with no I/O; the walker calls it
// for every entry, so it allocates nothing while matching.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpa::ignore {

// What the patterns of one source say about a path.
enum class Verdict { None, Ignore, Whitelist };

struct Pattern {
  std::string glob;       // escapes kept; matched with wildmatch rules
  bool negated = false;   // "!pattern": re-includes
  bool dir_only = false;  // "pattern/": matches folders only
  bool anchored = false;  // a "/" at the start or in the middle: relative to the file's folder
};

// Parses one line of an ignore file; false for blank lines and comments.
bool parse_line(std::string_view line, Pattern& out);

// Glob match in pathname mode: "*", "?" and classes never match "/"; "**" between separators
// (or at either end) spans folders. Case-sensitive.
bool wildmatch(std::string_view glob, std::string_view text);

class PatternList {
 public:
  PatternList() = default;
  // Parses a whole file's text; lines split on "\n", a "\r" before it dropped.
  static PatternList parse(std::string_view text);
  void add(Pattern p) { patterns_.push_back(std::move(p)); }

  // `rel` is the path relative to the folder the patterns belong to, with "/" separators and
  // no leading or trailing "/". The last pattern that matches decides.
  Verdict match(std::string_view rel, bool is_dir) const;
  bool empty() const { return patterns_.empty(); }

 private:
  std::vector<Pattern> patterns_;
};

}  // namespace kelpa::ignore
