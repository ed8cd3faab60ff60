/*
 * Creates cmark-gfm parsers with the wanted extensions and, separately, estimates from a plain
 * scan of the text whether its tables would cost too many cells.
 */
#include "parser/cmark_parser.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <cstddef>
#include <cstring>
#include <mutex>

#include "parser/text.h"

namespace kelpa::parser::cmark {

namespace {

constexpr std::size_t MAX_TABLE_CELLS = 200'000;

// Whether `line` could be a table delimiter row ("|---|:--:|"); sets `columns` if so.
bool delimiter_row(std::string_view line, std::size_t& columns) {
  bool dash = false;
  std::size_t pipes = 0;
  for (const char c : line) {
    if (c == '-') dash = true;
    else if (c == '|') ++pipes;
    else if (c != ':' && c != ' ' && c != '\t' && c != '\r') return false;
  }
  if (!dash) return false;
  // Outer pipes count too, so this is an upper bound: "|---|:--:|" has two columns but gives 4.
  columns = pipes + 1;
  return true;
}

}  // namespace

cmark_parser* new_gfm_parser(int options, bool with_tables) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  cmark_parser* parser = cmark_parser_new(options);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (!with_tables && std::strcmp(name, "table") == 0) continue;
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser, ext);
    }
  }
  return parser;
}

bool tables_affordable(std::string_view doc) {
  std::size_t lines = 0;
  std::size_t widest = 0;
  for (const std::string_view line : text::lines(doc)) {
    ++lines;
    std::size_t columns = 0;
    if (delimiter_row(line, columns) && columns > widest) widest = columns;
  }
  // Every line of the document counts as a possible row of the widest table, which again errs
  // upwards: 401 columns and 500 lines make 200,500, so the answer is false.
  return widest == 0 || widest * lines <= MAX_TABLE_CELLS;
}

}  // namespace kelpa::parser::cmark
