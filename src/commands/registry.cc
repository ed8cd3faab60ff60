/*
 * Gathers the commands of the separate modules into one table and holds the help that the headless
 * runner prints about them. Calls go through one shared table, built on first use. The help comes
 * from COMMAND_HELP, a list written by hand beside the table, which feeds the usage texts, the
 * exact lookup and the guess at a mistyped name. A command added to a module or renamed there
 * therefore needs its entry changed here too.
 */
#include "commands/registry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "commands/projects.h"
#include "commands/scan.h"
#include "commands/sessions.h"
#include "commands/settings.h"
#include "commands/updater.h"

namespace kelpa::commands {

// Returns a new table by value, so a caller can add its own entries without touching the shared
// one. The order of the calls doesn't affect lookups, as entries are kept by name, but a name used
// by two modules throws.
CommandTable build_command_table() {
  CommandTable table;
  register_settings_commands(table);
  register_scan_commands(table);
  register_sessions_commands(table);
  register_projects_commands(table);
  register_updater_commands(table);
  return table;
}

const CommandTable& command_table() {
  // The language runs this initialisation once even when several threads arrive together, and the
  // table is const afterwards, so worker threads read it without a lock.
  static const CommandTable table = build_command_table();
  return table;
}

CommandReply invoke_command(std::string_view name, const Json& args, CommandContext& ctx,
                            const ChannelResolver& channels) {
  // Not a recursion: the table as first argument picks the overload from dispatcher.h, which does
  // the work.
  return invoke_command(command_table(), name, args, ctx, channels);
}

namespace {

// Sorted by name; the registry test holds it to the application commands of command_table().
constexpr std::array<CommandHelp, 17> COMMAND_HELP = {{
    {"clear_session_index", "Deletes every indexed session and index state; the logs stay.", "{}", ""},
    {"get_boot_status", "The start-up snapshot: the data folder, the cache and its migrations.", "{}", ""},
    {"get_global_chart_data", "Charts over the indexed sessions of every project.",
     R"({"filters": FILTERS})", R"({"filters": {"source": "codex"}})"},
    {"get_portfolio", "Every shown project's card, with today's totals.", "{}", ""},
    {"get_portfolio_heatmap", "Sessions and tokens per day, for the last 90 days or `days` (1-365).",
     R"({"days"?: integer})", R"({"days": 30})"},
    {"get_project", "One stored project: its snapshot, progress and next command.",
     R"({"projectId": string})", R"({"projectId": "my-app-1a2b3c4d"})"},
    {"get_project_chart_data", "One project's session charts over a range (default \"30d\").",
     R"({"projectId": string, "range"?: "7d" | "30d" | "90d" | "all"})",
     R"({"projectId": "my-app-1a2b3c4d", "range": "7d"})"},
    {"get_project_milestones", "One project's milestone timeline.", R"({"projectId": string})",
     R"({"projectId": "my-app-1a2b3c4d"})"},
    {"get_project_phase_panel", "One project's current phase with its plans and their check-lists.",
     R"({"projectId": string})", R"({"projectId": "my-app-1a2b3c4d"})"},
    {"get_settings", "The settings.", "{}", ""},
    {"get_watcher_status", "How each root is watched (no watcher runs headless).", "{}", ""},
    {"index_sessions", "Reads the Claude Code and Codex logs that are new or grew since the last run.",
     "{}", ""},
    {"list_global_sessions", "The indexed sessions of every project, a page at a time (100 a page).",
     R"({"filters": FILTERS, "sort"?: SORT, "direction"?: "desc" | "asc", "page"?: integer, "pageSize"?: 1-200})",
     R"({"filters": {"source": "claude"}, "sort": "tokenTotal", "pageSize": 10})"},
    {"list_project_sessions", "One project's sessions, a page at a time (50 a page).",
     R"({"projectId": string, "sort"?: SORT, "direction"?: "desc" | "asc", "page"?: integer, "pageSize"?: 1-200})",
     R"({"projectId": "my-app-1a2b3c4d", "page": 2})"},
    {"rebuild_cache", "Empties the project cache and scans the scan roots again.", "{}", ""},
    {"save_settings", "Stores new settings and answers them as stored.", R"({"input": SETTINGS})",
     R"({"input": {"scanRoots": ["~/src"], "hiddenProjectIds": [], "trayHiddenProjectIds": [], )"
     R"("autostartEnabled": false, "trayBarMaxProjects": 8, "trayBarSort": "recent_activity", )"
     R"("globalSessionsDefaultRange": "7d"}})"},
    {"scan_projects", "Finds the planning folders under the scan roots and stores each project.", "{}",
     ""},
}};

// A word in capitals that stands for a longer shape in CommandHelp::arguments. It is looked up as
// a plain, case-sensitive substring, so SORT doesn't match the key "sort", but a word must not be
// part of another one.
struct Placeholder {
  std::string_view word;
  std::string_view meaning;
};

// command_usage prints the matches in this order. Keep the count equal to the entries: a count too
// high would leave an entry with an empty word, which is found in every shape.
constexpr std::array<Placeholder, 3> PLACEHOLDERS = {{
    {"FILTERS",
     R"({"source"?: "claude" | "codex", "projectId"?: string, "startedAfter"?: ms, "startedBefore"?: ms, )"
     R"("durationMinMs"?: integer, "durationMaxMs"?: integer, "tokensMin"?: integer, "tokensMax"?: integer, )"
     R"("unmatchedOnly"?: boolean}; ms are milliseconds since 1970, {} matches every session)"},
    {"SORT",
     R"("startedAt" (the default) | "source" | "tokensIn" | "tokensOut" | "tokenTotal" | "durationMs" | )"
     R"("messageCount")"},
    {"SETTINGS",
     R"({"scanRoots": [string], "hiddenProjectIds": [string], "trayHiddenProjectIds": [string], )"
     R"("autostartEnabled": boolean, "trayBarMaxProjects": 0-255, "trayBarSort": "recent_activity" | )"
     R"("progress" | "name", "globalSessionsDefaultRange": "7d" | "30d" | "90d" | "all"}, every key )"
     R"(given; a scan root lies inside the home folder)"},
}};

// An example as a shell line: ARGS_JSON in single quotes, which JSON text never needs inside.
std::string example_line(std::string_view program, const CommandHelp& help) {
  std::string line = "  " + std::string(program) + " " + std::string(help.name);
  // A command without an example is shown by its name alone, as in "  kelpa scan_projects".
  if (!help.example.empty()) line += " '" + std::string(help.example) + "'";
  return line + "\n";
}

// Brings a typed name to the spelling of the table, so that "Scan-Projects" becomes
// "scan_projects" and costs no edits.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes beyond ASCII have where char is signed.
    c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Levenshtein distance, with a swap of two neighbours counted as one edit.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i letters of `a` into the first j of `b`. The extra
  // row and column stand for the empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The cheapest of dropping a letter of `a`, inserting one of `b`, and keeping or replacing
      // the current pair.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The swap case: for "sacn" and "scan", at i = 3 and j = 3, the letters "ac" and "ca" cross,
      // so the cost is d[1][1] + 1 = 1 where two replacements would cost 2. The tests on i and j
      // keep the indexes two back in range.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// The span views a constant of static lifetime, so it and the entries' texts stay valid for the
// whole run.
std::span<const CommandHelp> command_help() { return COMMAND_HELP; }

// Matches the exact spelling only and gives null for an unknown name. The pointer leads into
// COMMAND_HELP, so the caller doesn't own it.
const CommandHelp* find_command_help(std::string_view name) {
  auto it = std::find_if(COMMAND_HELP.begin(), COMMAND_HELP.end(),
                         [name](const CommandHelp& h) { return h.name == name; });
  return it == COMMAND_HELP.end() ? nullptr : &*it;
}

std::string runner_usage(std::string_view program) {
  const std::string p(program);
  std::string out = "usage: " + p + " COMMAND [ARGS_JSON]\n       " + p + " COMMAND --help\n\n";
  out +=
      "Runs one command of KELPA Dashboard on the home in $HOME, its cache under $XDG_DATA_HOME\n"
      "(else ~/.local/share), and prints the result, or the error, as JSON on standard output.\n"
      "Progress messages and events go to standard error, one JSON line each.\n\n"
      "Commands, each with the shape of its ARGS_JSON (a key written \"key\"? may be left out):\n";
  // The longest name sets the column. With 23 letters in get_project_phase_panel, get_project (11)
  // is followed by 23 + 2 - 11 = 14 spaces; no name exceeds the width, so the unsigned subtraction
  // can't wrap.
  std::size_t width = 0;
  for (const CommandHelp& h : COMMAND_HELP) width = std::max(width, h.name.size());
  for (const CommandHelp& h : COMMAND_HELP) {
    out += "  " + std::string(h.name) + std::string(width + 2 - h.name.size(), ' ') +
           std::string(h.arguments) + "\n";
  }
  out += "\nExamples:\n";
  // These names must stay entries of COMMAND_HELP, because the lookup's result is dereferenced
  // without a null test.
  for (std::string_view name : {"scan_projects", "index_sessions", "list_global_sessions"}) {
    out += example_line(program, *find_command_help(name));
  }
  out += "\n`" + p +
         " COMMAND --help` says what one command answers and spells out FILTERS, SORT and SETTINGS.\n"
         "Exit status: 0 done, 1 the command failed (its error on standard output), 2 usage or start-up error.\n";
  return out;
}

std::string command_usage(const CommandHelp& help, std::string_view program) {
  const std::string p(program);
  const std::string name(help.name);
  // The example, not the argument shape, decides whether ARGS_JSON is shown. So
  // get_portfolio_heatmap shows it although its only key may be left out.
  std::string out = "usage: " + p + " " + name + (help.example.empty() ? "" : " ARGS_JSON") + "\n\n";
  out += std::string(help.summary) + "\n\nARGS_JSON: " + std::string(help.arguments) + "\n";
  for (const Placeholder& word : PLACEHOLDERS) {
    // Spells out just the words this command uses: list_global_sessions gets FILTERS and SORT,
    // get_project none.
    if (help.arguments.find(word.word) != std::string_view::npos) {
      out += "  " + std::string(word.word) + ": " + std::string(word.meaning) + "\n";
    }
  }
  out += "\nExample:\n" + example_line(program, help);
  return out;
}

// Tries spelling first and a part of a name second. An empty name gets no suggestion, since it is
// as many edits away from each command as that command has letters.
std::optional<std::string_view> nearest_command_name(std::string_view name) {
  const std::string wanted = folded(name);
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const CommandHelp& h : COMMAND_HELP) {
    const std::size_t d = edit_distance(wanted, h.name);
    // best_distance means nothing until `best` is set, hence the test on `best` first. On a tie
    // the earlier entry stays, which is the alphabetically first.
    if (!best || d < best_distance) {
      best = h.name;
      best_distance = d;
    }
  }
  // Near enough: a third of the name's letters may be wrong, and never fewer than two.
  if (best && best_distance <= std::max<std::size_t>(2, wanted.size() / 3)) return best;
  // A word of a name, as in "sessions" or "heatmap": the one command it alone picks out.
  if (wanted.size() >= 4) {
    std::optional<std::string_view> only;
    for (const CommandHelp& h : COMMAND_HELP) {
      if (h.name.find(wanted) == std::string_view::npos) continue;
      // A second hit makes the word ambiguous, and no suggestion is better than a wrong one:
      // "heatmap" stands in one name and is answered, "sessions" stands in several and is not.
      if (only) return std::nullopt;
      only = h.name;
    }
    // Still empty when no name contains the word.
    return only;
  }
  // Words under four letters end here unless they were near enough above; "get", for one, is part
  // of many names and would pick out none.
  return std::nullopt;
}

}  // namespace kelpa::commands
