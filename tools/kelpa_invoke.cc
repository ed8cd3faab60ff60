// kelpa-invoke COMMAND [ARGS_JSON]: runs one command headless against the home in $HOME.
// Installed as `kelpa`. Progress messages and events go to standard error, one compact JSON
// line each; the result or the serialized error goes to standard output. Exit 0 success, 1
// command error, 2 usage or start-up error. `--help`, alone or after a command, prints the
// command registry's usage texts.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "app/bootstrap.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "core/runtime.h"

namespace {

std::mutex stderr_mu;

void print_text(std::FILE* f, const std::string& line) {
  std::lock_guard lock(stderr_mu);
  std::fprintf(f, "%s\n", line.c_str());
  std::fflush(f);
}

void print_line(std::FILE* f, const kelpa::Json& j) {
  print_text(f, j.dump(-1, ' ', false, kelpa::Json::error_handler_t::replace));
}

class StderrChannel : public kelpa::commands::Channel {
 public:
  kelpa::Result<void> send(const kelpa::Json& message) override {
    print_line(stderr, message);
    return {};
  }
};

class HeadlessApp : public kelpa::AppHandle {
 public:
  kelpa::Result<void> emit(std::string_view event, const kelpa::Json& payload) override {
    kelpa::Json line = kelpa::Json::object();
    line["appEvent"] = event;
    line["payload"] = payload;
    print_line(stderr, line);
    return {};
  }
  kelpa::Result<void> emit_to(std::string_view window, std::string_view event,
                              const kelpa::Json& payload) override {
    kelpa::Json line = kelpa::Json::object();
    line["appEvent"] = event;
    line["target"] = window;
    line["payload"] = payload;
    print_line(stderr, line);
    return {};
  }
  void request_tray_refresh() override {}
  bool runs_watcher() const override { return false; }
};

class DuplicateKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parser keeps only one of two equal keys of an object, so a caller who wrote a key twice
// would have the other value dropped without a word: such arguments are refused instead.
// Throws DuplicateKey, or the parser's own error for text that is not JSON.
kelpa::Json parse_args_json(const std::string& text) {
  std::vector<std::set<std::string>> open_objects;  // the keys seen so far in each open object
  auto refuse_duplicate_keys = [&](int, kelpa::Json::parse_event_t event, kelpa::Json& parsed) {
    using Event = kelpa::Json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    } else if (event == Event::key && !open_objects.back().insert(parsed.get<std::string>()).second) {
      throw DuplicateKey(parsed.dump(-1, ' ', false, kelpa::Json::error_handler_t::replace));
    }
    return true;
  };
  return kelpa::Json::parse(text, refuse_duplicate_keys);
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// A name that is no command: refused before the cache is opened, with the nearest name when
// one is near. The rejection on standard output is the one the dispatcher gives.
int refuse_unknown_command(const std::string& program, std::string_view name) {
  print_line(stdout, kelpa::Json("Command " + std::string(name) + " not found"));
  std::string hint = program + ": no command `" + std::string(name) + "`";
  if (auto nearest = kelpa::commands::nearest_command_name(name)) {
    hint += "; did you mean `" + std::string(*nearest) + "`?";
  } else {
    hint += ".";
  }
  hint += " `" + program + " --help` lists the commands.";
  std::fprintf(stderr, "%s\n", hint.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace commands = kelpa::commands;
  // The usage names the command as it was typed: `kelpa` through its link, else kelpa-invoke.
  const std::string program =
      argc > 0 && argv[0][0] != '\0' ? std::filesystem::path(argv[0]).filename().string() : "kelpa";
  if (argc < 2) {
    std::fputs(commands::runner_usage(program).c_str(), stderr);
    return 2;
  }
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGS_JSON] (ARGS_JSON is one quoted argument); `%s --help` lists the commands\n",
                 program.c_str(), program.c_str());
    return 2;
  }
  // `kelpa --help`, `kelpa COMMAND --help` and `kelpa --help COMMAND`.
  std::string_view name = argv[1];
  const bool help_asked = is_help(name) || (argc == 3 && is_help(argv[2]));
  if (is_help(name)) {
    if (argc == 2) {
      std::fputs(commands::runner_usage(program).c_str(), stdout);
      return 0;
    }
    name = argv[2];
  }
  const commands::CommandEntry* entry = commands::command_table().find(name);
  if (!entry || !entry->body) return refuse_unknown_command(program, name);
  if (help_asked) {
    const commands::CommandHelp* help = commands::find_command_help(name);
    if (!help) {
      std::fprintf(stderr, "%s: no help for `%s`\n", program.c_str(), std::string(name).c_str());
      return 2;
    }
    std::fputs(commands::command_usage(*help, program).c_str(), stdout);
    return 0;
  }

  kelpa::Json args = kelpa::Json::object();
  if (argc == 3) {
    try {
      args = parse_args_json(argv[2]);
    } catch (const DuplicateKey& e) {
      std::fprintf(stderr, "ARGS_JSON has a duplicate key: %s\n", e.what());
      return 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ARGS_JSON is not valid JSON: %s\n", e.what());
      return 2;
    }
  }
  if (!args.is_object()) {
    std::fprintf(stderr, "ARGS_JSON must be a JSON object\n");
    return 2;
  }
  // Refused here, as the dispatcher would: adding a key below copies the arguments, and a
  // copy recurses once per nesting level.
  if (auto refusal = commands::refuse_deep_args(name, args)) {
    print_line(stdout, kelpa::Json(*refusal));
    return 1;
  }
  // Commands that stream progress get a channel without the caller passing one.
  if (!args.contains("onEvent")) args["onEvent"] = "__CHANNEL__:0";

  // The start-up and the command run as one job on the blocking pool: every file and database
  // step inside then runs inline on that one thread, with one connection, instead of handing
  // each step to another thread and waiting for it. Only one command ever runs here, so the
  // connection pool cannot run dry under it.
  auto code = kelpa::Runtime::instance().blocking([&]() -> kelpa::Result<int> {
    auto paths = kelpa::app::resolve_paths();
    if (!paths) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", paths.error().display().c_str());
      return 2;
    }
    auto state = kelpa::app::bootstrap_from_paths(*paths);
    if (!state) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", state.error().display().c_str());
      return 2;
    }

    HeadlessApp app;
    kelpa::commands::CommandContext ctx{*state, app};
    kelpa::commands::ChannelResolver channels = [](const kelpa::Json& v) -> std::shared_ptr<kelpa::commands::Channel> {
      if (v.is_string() && v.get<std::string>().rfind("__CHANNEL__:", 0) == 0) {
        return std::make_shared<StderrChannel>();
      }
      return nullptr;
    };
    kelpa::commands::CommandReply reply = kelpa::commands::invoke_command(name, args, ctx, channels);
    std::string text;
    reply.write_text(text, false);
    print_text(stdout, text);
    return reply.ok ? 0 : 1;
  });
  if (!code) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", code.error().display().c_str());
    return 2;
  }
  return *code;
}
