#include "ignore/pattern.h"

#include <cctype>

namespace kelpa::ignore {

namespace {

bool class_matches(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// Matches a bracket expression starting at g[i] == '['. On success sets `matched` and moves i
// past the closing bracket; returns false when the expression is malformed (no closing
// bracket), in which case nothing can match, as in git.
bool match_bracket(std::string_view g, std::size_t& i, unsigned char c, bool& matched) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < g.size() && (g[j] == '!' || g[j] == '^')) {
    negate = true;
    ++j;
  }
  bool hit = false;
  bool first = true;
  unsigned char prev = 0;
  bool have_prev = false;
  while (j < g.size()) {
    char ch = g[j];
    if (ch == ']' && !first) {
      matched = (hit != negate) && c != '/';
      i = j + 1;
      return true;
    }
    first = false;
    if (ch == '[' && j + 1 < g.size() && g[j + 1] == ':') {
      std::size_t end = g.find(":]", j + 2);
      if (end == std::string_view::npos) return false;
      if (class_matches(g.substr(j + 2, end - j - 2), c)) hit = true;
      j = end + 2;
      have_prev = false;
      continue;
    }
    unsigned char lit;
    if (ch == '\\') {
      if (j + 1 >= g.size()) return false;
      lit = static_cast<unsigned char>(g[j + 1]);
      j += 2;
    } else if (ch == '-' && have_prev && j + 1 < g.size() && g[j + 1] != ']') {
      unsigned char hi = static_cast<unsigned char>(g[j + 1]);
      std::size_t step = 2;
      if (g[j + 1] == '\\' && j + 2 < g.size()) {
        hi = static_cast<unsigned char>(g[j + 2]);
        step = 3;
      }
      if (prev <= c && c <= hi) hit = true;
      j += step;
      have_prev = false;
      continue;
    } else {
      lit = static_cast<unsigned char>(ch);
      ++j;
    }
    if (lit == c) hit = true;
    prev = lit;
    have_prev = true;
  }
  return false;
}

// Outcomes of matching the rest of a glob. The two aborts are what keeps the match
// polynomial: a star that ran out of text tells every star before it that absorbing more
// text cannot help (the fixed-width pieces between stars only move further right), and a
// star stopped by a "/" tells the stars before it that only a "**" may go on past it.
enum class Match { Yes, No, AbortAll, AbortToDoubleStar };

Match match_from(std::string_view g, std::size_t gi, std::string_view t, std::size_t ti) {
  while (gi < g.size()) {
    char pc = g[gi];
    if (pc == '*') {
      std::size_t stars = gi;
      while (stars < g.size() && g[stars] == '*') ++stars;
      bool double_star = stars - gi >= 2;
      bool at_segment_start = gi == 0 || g[gi - 1] == '/';
      bool at_segment_end = stars == g.size() || g[stars] == '/';
      if (double_star && at_segment_start && at_segment_end) {
        if (stars == g.size()) return Match::Yes;  // trailing "**": everything below
        // "**/": zero or more whole folders.
        std::size_t rest = stars + 1;
        if (Match m = match_from(g, rest, t, ti); m == Match::Yes || m == Match::AbortAll) return m;
        for (std::size_t k = ti; k < t.size(); ++k) {
          if (t[k] != '/') continue;
          Match m = match_from(g, rest, t, k + 1);
          if (m == Match::Yes || m == Match::AbortAll) return m;
        }
        return Match::AbortAll;
      }
      // Any other run of stars is one "*": anything within the current segment.
      gi = stars;
      if (gi == g.size()) {
        return t.find('/', ti) == std::string_view::npos ? Match::Yes : Match::AbortToDoubleStar;
      }
      for (std::size_t k = ti; k <= t.size(); ++k) {
        Match m = match_from(g, gi, t, k);
        if (m != Match::No) return m;
        if (k < t.size() && t[k] == '/') return Match::AbortToDoubleStar;
      }
      return Match::AbortAll;
    }
    if (ti >= t.size()) return Match::AbortAll;
    unsigned char tc = static_cast<unsigned char>(t[ti]);
    if (pc == '?') {
      if (tc == '/') return Match::No;
      ++gi;
      ++ti;
      continue;
    }
    if (pc == '[') {
      bool matched = false;
      if (!match_bracket(g, gi, tc, matched) || !matched) return Match::No;
      ++ti;
      continue;
    }
    if (pc == '\\' && gi + 1 < g.size()) {
      ++gi;
      pc = g[gi];
    }
    if (static_cast<unsigned char>(pc) != tc) return Match::No;
    ++gi;
    ++ti;
  }
  return ti == t.size() ? Match::Yes : Match::No;
}

}  // namespace

bool wildmatch(std::string_view glob, std::string_view text) {
  return match_from(glob, 0, text, 0) == Match::Yes;
}

bool parse_line(std::string_view line, Pattern& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return false;
  // Trailing spaces go unless escaped with a backslash.
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    std::size_t backslashes = 0;
    for (std::size_t k = end - 1; k > 0 && line[k - 1] == '\\'; --k) ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  line = line.substr(0, end);
  Pattern p;
  if (!line.empty() && line.front() == '!') {
    p.negated = true;
    line.remove_prefix(1);
  } else if (line.size() >= 2 && line[0] == '\\' && (line[1] == '!' || line[1] == '#')) {
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return false;
  if (line.find('/') != std::string_view::npos) p.anchored = true;
  if (line.front() == '/') line.remove_prefix(1);
  if (line.empty()) return false;
  p.glob.assign(line);
  out = std::move(p);
  return true;
}

PatternList PatternList::parse(std::string_view text) {
  PatternList list;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    Pattern p;
    if (parse_line(line, p)) list.patterns_.push_back(std::move(p));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return list;
}

Verdict PatternList::match(std::string_view rel, bool is_dir) const {
  std::size_t slash = rel.rfind('/');
  std::string_view base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    bool hit = it->anchored ? wildmatch(it->glob, rel) : wildmatch(it->glob, base);
    if (hit) return it->negated ? Verdict::Whitelist : Verdict::Ignore;
  }
  return Verdict::None;
}

}  // namespace kelpa::ignore
