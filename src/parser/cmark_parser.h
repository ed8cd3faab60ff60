// One cmark-gfm parser set-up for every reader of markdown in the parser: the core extensions
// registered once, then tables, strikethrough and task lists attached.
#pragma once

#include <cmark-gfm.h>

#include <string_view>

namespace kelpa::parser::cmark {

// A new parser with `options` (CMARK_OPT_*) and the extensions; the table extension only when
// `with_tables`. The caller frees it with cmark_parser_free. Thread-safe.
[[nodiscard]] cmark_parser* new_gfm_parser(int options, bool with_tables);

// cmark-gfm pads every table row to the column count of the table's delimiter row, so a
// small file with a very wide delimiter row followed by many short lines costs columns × lines
// cell nodes (25 KB took a minute). False beyond 200,000 potential cells: such a document is
// then read without the table extension, and its table stays plain lines.
[[nodiscard]] bool tables_affordable(std::string_view doc);

}  // namespace kelpa::parser::cmark
