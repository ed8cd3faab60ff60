// Routes the user interface's named commands to their bodies: reads each command's arguments
// with the fixed refusal texts, runs the body and hands back its JSON result or error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_read.h"

namespace kelpa {
struct AppState;
class AppHandle;
}  // namespace kelpa

namespace kelpa::updater {
class Updater;
}

namespace kelpa::commands {

// A per-call progress channel. send() fails only when the message cannot be delivered.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual Result<void> send(const Json& message) = 0;
};

// Turns the value the page passed for a channel argument into a channel, or null when the value
// is not a channel reference.
using ChannelResolver = std::function<std::shared_ptr<Channel>(const Json& value)>;

// What the caller gets back: a result (ok) or a rejection value. Rejections are either an
// AppError object or, for calls refused before the body ran, a plain JSON string.
struct CommandReply {
  bool ok = true;
  Json value;
  // Set, with `value` left null, by an answer too large to hold as a tree: it appends the
  // answer's JSON text to `out` when it is sent, escaping all but ASCII when `ascii` is set.
  std::function<void(std::string& out, bool ascii)> write;

  static CommandReply success(Json value) { return {true, std::move(value), {}}; }
  static CommandReply written(std::function<void(std::string& out, bool ascii)> write) {
    return {true, nullptr, std::move(write)};
  }
  static CommandReply failure(const AppError& error) { return {false, error.to_json(), {}}; }
  static CommandReply rejected(std::string text) { return {false, Json(std::move(text)), {}}; }
  template <class T, class ToJson>
  static CommandReply from(const Result<T>& r, ToJson&& to_json) {
    return r ? success(to_json(r.value())) : failure(r.error());
  }
  static CommandReply from(const Result<Json>& r) {
    return r ? success(r.value()) : failure(r.error());
  }

  // Appends the answer's JSON text to `out`, as `value.dump` gives it (invalid UTF-8 replaced).
  void write_text(std::string& out, bool ascii) const;
};

// An argument read that failed carries the full refusal text.
template <class T>
struct ArgRead {
  std::optional<T> value;
  std::string error;  // set when the read failed
  bool failed() const { return !error.empty(); }
  CommandReply reject() const { return CommandReply::rejected(error); }
};

// Reads a command's arguments in the order the body asks for them.
class Args {
 public:
  Args(std::string_view command, const Json& args, const ChannelResolver& channels)
      : command_(command), args_(args), channels_(channels) {}

  ArgRead<std::string> required_string(std::string_view key) const;
  ArgRead<std::string> optional_string(std::string_view key) const;
  ArgRead<std::int64_t> optional_i64(std::string_view key) const;
  // The value under `key`, which must be present; the body decodes it with decode_error() for
  // its own refusals.
  ArgRead<Json> required_value(std::string_view key) const;
  ArgRead<std::shared_ptr<Channel>> channel(std::string_view key) const;

  // "invalid args `key` for command `name`: reason"
  std::string invalid(std::string_view key, std::string_view reason) const;
  // "command name missing required key key"
  std::string missing(std::string_view key) const;

  std::string_view command() const { return command_; }
  const Json& raw() const { return args_; }

 private:
  std::string_view command_;
  const Json& args_;
  const ChannelResolver& channels_;
};

struct CommandContext {
  AppState& state;
  AppHandle& app;
};

// The desktop's own services, which the service commands ("plugin:…") run on. The desktop host
// provides them; the headless runner has none. Called on worker threads; the host marshals what
// needs the GUI thread.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  virtual Result<void> write_clipboard_text(const std::string& text) = 0;
  virtual Result<void> open_url(const std::string& url) = 0;
  virtual Result<void> reveal_item(const std::string& path) = 0;
  virtual bool main_window_visible() = 0;
  virtual bool main_window_focused() = 0;
  // Re-executes the program; returns only when that failed.
  virtual AppError restart_process() = 0;
  // Null when this build has no updater.
  virtual updater::Updater* updater() = 0;
};

// An application command: runs on the application state.
using CommandBody = std::function<CommandReply(const Args& args, CommandContext& ctx)>;
// A service command: runs on the desktop's services.
using ServiceBody = std::function<CommandReply(const Args& args, DesktopServices& desktop)>;

// Who may call a command.
enum class Access {
  Page,     // granted to the main window's own content (and run by the headless runner)
  Program,  // the program itself only; never granted to a page
};

struct CommandEntry {
  Access access = Access::Page;
  CommandBody body;     // set for an application command
  ServiceBody service;  // set for a service command
};

// Every command of the program by name. The page's grant is read from it, so a command's name
// is written once, where its body is added.
class CommandTable {
 public:
  // A name added twice is a mistake in the program: throws std::logic_error and keeps the first.
  void add(std::string name, Access access, CommandBody body);
  void add_service(std::string name, Access access, ServiceBody body);

  const CommandEntry* find(std::string_view name) const;
  // The names with `access`, sorted.
  std::vector<std::string_view> names(Access access) const;
  std::size_t size() const { return entries_.size(); }

 private:
  void insert(std::string name, CommandEntry entry);
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

// How deep arguments may nest, counting the arguments object itself as the first level. Copying
// or decoding a value recurses once per level, so a page or a caller could otherwise overflow
// the stack with a few hundred kilobytes of brackets.
inline constexpr std::size_t MAX_ARGS_DEPTH = 64;

// The invalid-args refusal for arguments nested deeper than MAX_ARGS_DEPTH, naming the
// top-level key that holds the deepest part; none when they are shallow enough. Walks the
// value without recursion.
std::optional<std::string> refuse_deep_args(std::string_view command, const Json& args);

// Runs one application command of `table` synchronously on the calling thread (hosts call it
// from a worker thread). A name that is not an application command of the table is rejected
// with "Command {name} not found"; arguments nested too deeply are refused before the body runs.
CommandReply invoke_command(const CommandTable& table, std::string_view name, const Json& args,
                            CommandContext& ctx, const ChannelResolver& channels);

// The same for a service command of `table`, on `desktop`.
CommandReply invoke_service(const CommandTable& table, std::string_view name, const Json& args,
                            DesktopServices& desktop, const ChannelResolver& channels);

}  // namespace kelpa::commands
