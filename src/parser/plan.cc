/*
 * Reads a plan file into its tasks, check-box items and three front-matter values. parse_plan
 * checks the encoding, then tries the front matter as YAML through typed_frontmatter; an empty
 * result there sends it to a cut by hand. Either way the raw lines are kept, and frontmatter_value
 * weighs them against the typed values. Tasks come from the body alone, while items come from the
 * whole file so that their line numbers count from its top.
 */
#include "parser/plan.h"

#include <charconv>
#include <cmath>

#include "parser/frontmatter.h"
#include "parser/text.h"

namespace kelpa::parser::plan {

namespace {

using frontmatter::Scalar;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Enough for any front-matter value worth showing; aliases can make a small document
// describe an enormous tree, so the rendering stops here.
constexpr std::size_t MAX_RENDERED = 4096;

std::string decimal(std::int64_t v) { return std::to_string(v); }

std::string float_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  // Fixed notation writes no exponent, so extreme values get long: the largest double has 309
  // digits before the point, and tiny ones need over 320 characters. The buffer holds both, which
  // is why the result isn't checked.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::optional<std::string> scalar_text(const YAML::Node& node) {
  const Scalar s = frontmatter::resolve_scalar(node);
  switch (s.type) {
    case Scalar::Type::null: return std::nullopt;
    // The unsigned flag tells which of the two integer fields holds the value.
    case Scalar::Type::boolean: return s.boolean ? "true" : "false";
    case Scalar::Type::integer: return s.unsigned_integer ? std::to_string(s.uinteger) : decimal(s.integer);
    case Scalar::Type::floating: return float_text(s.floating);
    case Scalar::Type::string: return s.string;
  }
  return std::nullopt;
}

void render(const YAML::Node& node, std::string& out, int depth) {
  // The limit is tested before text is added, so one long scalar can still carry the output past
  // it, and open brackets are still closed.
  if (out.size() >= MAX_RENDERED) return;
  // Bounds the recursion itself, which the size limit would not do soon enough for deeply nested
  // values that add little text.
  if (depth > 32) {
    out += "…";
    return;
  }
  if (node.IsSequence()) {
    out += '[';
    bool first = true;
    for (const auto& item : node) {
      if (out.size() >= MAX_RENDERED) break;
      if (!first) out += ", ";
      first = false;
      render(item, out, depth + 1);
    }
    out += ']';
  } else if (node.IsMap()) {
    out += '{';
    bool first = true;
    for (const auto& entry : node) {
      if (out.size() >= MAX_RENDERED) break;
      if (!first) out += ", ";
      first = false;
      render(entry.first, out, depth + 1);
      out += ": ";
      render(entry.second, out, depth + 1);
    }
    out += '}';
  } else {
    // Inside a list or mapping a null has to show as something, so it becomes "null"; a null at
    // the top level gives no value at all in string_or_number.
    out += scalar_text(node).value_or("null");
  }
}

struct Typed {
  std::optional<std::string> phase, plan, type;
};

// The value of the first entry of `map` whose key is `key`, or an undefined node.
YAML::Node lookup(const YAML::Node& map, std::string_view key) {
  // With duplicate keys the first one wins. Keys that are lists or mappings are passed over.
  for (const auto& entry : map) {
    if (entry.first.IsScalar() && entry.first.Scalar() == key) return entry.second;
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

// The first attempt: the splitter with YAML. Nothing when the YAML is refused or not a mapping.
std::optional<Typed> typed_frontmatter(const frontmatter::Split& split) {
  // An empty Typed and nullopt mean different things to parse_plan: the first accepts the split
  // and has no typed values, the second asks for the cut by hand.
  if (!split.closed || split.matter.empty()) return Typed{};
  auto loaded = frontmatter::load_yaml(split.matter);
  if (!loaded) return std::nullopt;
  const YAML::Node& root = *loaded;
  if (!root.IsDefined() || root.IsNull()) return Typed{};
  if (!root.IsMap()) return std::nullopt;
  // An exception while the values are read counts as unreadable YAML, so it leads to the fallback
  // and doesn't escape from parse_plan.
  try {
    return Typed{string_or_number(lookup(root, "phase")), string_or_number(lookup(root, "plan")),
                 string_or_number(lookup(root, "type"))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_tag_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '>'; }

std::vector<PlanTask> task_blocks(std::string_view body) {
  std::vector<PlanTask> tasks;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = body.find("<task", pos);
    if (open == std::string_view::npos) break;
    const std::size_t after = open + 5;
    // The character after the name must end it, so a "tasks" element isn't taken for a task.
    // Attributes are allowed and skipped by the search for ">" below.
    if (after >= body.size() || !is_tag_end(body[after])) {
      pos = after;
      continue;
    }
    const std::size_t gt = body.find('>', after);
    if (gt == std::string_view::npos) break;
    const std::size_t close = body.find("</task>", gt + 1);
    // No closing tag anywhere after this one means no later block can close either; ending
    // here keeps a file full of unclosed "<task>" tags linear.
    if (close == std::string_view::npos) break;
    const std::string_view block = body.substr(gt + 1, close - gt - 1);
    // A block without a usable name is left out, which keeps task names non-empty. Blocks don't
    // nest: each ends at the first closing tag after it opens.
    if (auto name = tag_value(block, "name")) {
      PlanTask task;
      task.name = std::move(*name);
      task.done = tag_value(block, "done");
      task.has_done = task.done.has_value();
      tasks.push_back(std::move(task));
    }
    // Moves past the closing tag, which is 7 characters long.
    pos = close + 7;
  }
  return tasks;
}

std::vector<PlanItem> items_of(std::string_view text) {
  std::vector<PlanItem> items;
  std::uint64_t line_no = 0;
  for (const std::string_view line : text::lines(text)) {
    // Counted before any line is skipped, so the number is the line's place in the text and starts
    // at 1.
    ++line_no;
    const std::string_view s = text::trim_start(line);
    if (s.size() < 6 || !starts_with(s, "- [")) continue;
    // For "- [x] Write tests" the box is at index 3, "] " at 4 and the text starts at 6. Leading
    // white space is already gone, so indented items fit the same offsets.
    const char box = s[3];
    if ((box != ' ' && box != 'x' && box != 'X') || s.substr(4, 2) != "] ") continue;
    const std::string_view rest = text::trim(s.substr(6));
    if (rest.empty()) continue;
    // The first value is the item's position among the accepted items, from 0, and is unrelated to
    // the line number.
    items.push_back(PlanItem{items.size(), std::string(rest), box != ' ', line_no});
  }
  return items;
}

}  // namespace

std::optional<std::string> string_or_number(const YAML::Node& value) {
  if (!value.IsDefined() || value.IsNull()) return std::nullopt;
  if (value.IsScalar()) return scalar_text(value);
  std::string out;
  render(value, out, 0);
  return out;
}

std::optional<std::string> frontmatter_value(const std::optional<std::string>& typed, std::string_view raw_frontmatter,
                                             std::string_view key) {
  std::optional<std::string> raw;
  for (const std::string_view line : text::lines(raw_frontmatter)) {
    // The key must start the line and be followed at once by a colon, so indented keys and longer
    // ones such as "phase_name" don't match.
    if (line.size() <= key.size() || !starts_with(line, key) || line[key.size()] != ':') continue;
    std::string_view rest = text::trim(line.substr(key.size() + 1));
    while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    // A key with nothing after it is passed over, and a later line with the same key may still
    // supply the value.
    if (rest.empty()) continue;
    raw = std::string(rest);
    break;
  }
  if (!typed) return raw;
  if (!raw) return typed;
  // The raw text wins just when it is the typed number with leading zeros. Raw "03" reads as 3,
  // which matches typed "3", so "03" is returned. If the values differ, or the digits overflow,
  // the typed value stands.
  bool digits_only = raw->size() >= 2 && (*raw)[0] == '0';
  for (const char c : *raw) digits_only = digits_only && text::is_ascii_digit(c);
  if (digits_only) {
    std::uint64_t value = 0;
    const auto res = std::from_chars(raw->data(), raw->data() + raw->size(), value);
    if (res.ec == std::errc{} && std::to_string(value) == *typed) return raw;
  }
  return typed;
}

std::optional<std::string> tag_value(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  // The opening tag must match exactly, without attributes. Only the first one is tried: if it is
  // empty or unclosed, a later element isn't looked at.
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t content = start + open.size();
  const std::size_t end = text.find(close, content);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = text::trim(text.substr(content, end - content));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

Parsed<std::vector<PlanItem>> parse_plan_items_with_lines(std::string_view bytes) {
  // Uses the same item reader on the same whole text as parse_plan, so both give the same
  // positions and line numbers.
  if (auto err = text::utf8_error(bytes)) return ParseError::invalid_utf8(std::move(*err));
  return items_of(bytes);
}

Parsed<PlanDocument> parse_plan(std::string_view bytes) {
  if (auto err = text::utf8_error(bytes)) return ParseError::invalid_utf8(std::move(*err));
  const frontmatter::Split split = frontmatter::split(bytes);
  Typed typed;
  std::string raw_frontmatter;
  std::string_view body;
  // body is a view into this string or into the input, so this string must outlive the call to
  // task_blocks.
  std::string split_body;
  if (auto first = typed_frontmatter(split)) {
    typed = std::move(*first);
    raw_frontmatter = split.matter;
    split_body = split.body;
    body = split_body;
  } else if (bytes.size() > 2 && starts_with(bytes, "---")) {
    // Second attempt: cut the block by hand at the first "\n---".
    std::string_view rest = bytes.substr(3);
    if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    // For "---", "phase: 03", "---", "Body" on four lines, the end is found at 9, the raw text is
    // "phase: 03", and the body starts after the 4 matched characters and a line break. The typed
    // values stay empty here, so the raw lines supply the fields.
    const std::size_t end = rest.find("\n---");
    if (end != std::string_view::npos) {
      raw_frontmatter = std::string(rest.substr(0, end));
      body = rest.substr(end + 4);
      if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
    } else {
      // Without a closing line there is no front matter to read: the whole file is the body and
      // the three fields stay unset.
      body = bytes;
    }
  } else {
    body = bytes;
  }

  PlanDocument doc;
  doc.tasks = task_blocks(body);
  doc.items = items_of(bytes);
  doc.checklist.reserve(doc.items.size());
  for (const PlanItem& item : doc.items) doc.checklist.push_back({item.text, item.checked});
  doc.phase = frontmatter_value(typed.phase, raw_frontmatter, "phase");
  doc.plan = frontmatter_value(typed.plan, raw_frontmatter, "plan");
  doc.plan_type = frontmatter_value(typed.type, raw_frontmatter, "type");
  return doc;
}

}  // namespace kelpa::parser::plan
