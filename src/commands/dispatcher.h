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

#include "core/error.h"
#include "core/json.h"
#include "core/json_read.h"

namespace kelpa {
struct AppState;
class AppHandle;
}  // namespace kelpa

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

  static CommandReply success(Json value) { return {true, std::move(value)}; }
  static CommandReply failure(const AppError& error) { return {false, error.to_json()}; }
  static CommandReply rejected(std::string text) { return {false, Json(std::move(text))}; }
  template <class T, class ToJson>
  static CommandReply from(const Result<T>& r, ToJson&& to_json) {
    return r ? success(to_json(r.value())) : failure(r.error());
  }
  static CommandReply from(const Result<Json>& r) {
    return r ? success(r.value()) : failure(r.error());
  }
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

using CommandBody = std::function<CommandReply(const Args& args, CommandContext& ctx)>;

class CommandTable {
 public:
  void add(std::string name, CommandBody body);
  const CommandBody* find(std::string_view name) const;
  std::size_t size() const { return bodies_.size(); }

 private:
  std::map<std::string, CommandBody, std::less<>> bodies_;
};

// The table with every command of the program.
const CommandTable& command_table();

// How deep arguments may nest, counting the arguments object itself as the first level. Copying
// or decoding a value recurses once per level, so a page or a caller could otherwise overflow
// the stack with a few hundred kilobytes of brackets.
inline constexpr std::size_t MAX_ARGS_DEPTH = 64;

// The invalid-args refusal for arguments nested deeper than MAX_ARGS_DEPTH, naming the
// top-level key that holds the deepest part; none when they are shallow enough. Walks the
// value without recursion.
std::optional<std::string> refuse_deep_args(std::string_view command, const Json& args);

// Runs one call synchronously on the calling thread (hosts call it from a worker thread).
// An unknown name is rejected with "Command {name} not found"; arguments nested too deeply
// are refused before the body runs.
CommandReply invoke_command(std::string_view name, const Json& args, CommandContext& ctx,
                            const ChannelResolver& channels);

}  // namespace kelpa::commands
