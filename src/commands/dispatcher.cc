/*
 * Holds the command table and runs its entries with checked arguments. invoke_command and
 * invoke_service look up a name, then share run_body, which refuses arguments nested too deeply,
 * wraps the rest in an Args reader and turns a standard exception from the body into a failure
 * reply. Bodies pull typed values from the reader; a bad argument comes back as error text beside
 * an empty value, not as an exception.
 */
#include "commands/dispatcher.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelpa::commands {

namespace {

// Arguments that are not an object look like an object without the key: required reads report it
// missing, optional ones read it as absent.
const Json* find_key(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Whether `value`, standing at nesting level `level`, reaches deeper than `limit` levels.
bool nests_deeper_than(const Json& value, std::size_t level, std::size_t limit) {
  // The pending list takes the place of recursion, so deep input grows the heap and not the call
  // stack.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, level}};
  while (!pending.empty()) {
    auto [v, at] = pending.back();
    pending.pop_back();
    // Scalars add no level: with [[1]] standing at level 2, the inner array is at 3 and the 1 is
    // not counted.
    if (!v->is_structured()) continue;
    if (at > limit) return true;
    for (const Json& child : *v) pending.emplace_back(&child, at + 1);
  }
  return false;
}

CommandReply not_found(std::string_view name) {
  return CommandReply::rejected("Command " + std::string(name) + " not found");
}

// Reads the arguments and runs the body, answering a body that throws.
template <class Run>
CommandReply run_body(std::string_view name, const Json& args, const ChannelResolver& channels, Run&& run) {
  // handle_message checks this before it queues a call, but run_call can also be reached without
  // it.
  if (auto refusal = refuse_deep_args(name, args)) return CommandReply::rejected(*refusal);
  Args reader(name, args, channels);
  try {
    return run(reader);
  } catch (const std::exception& e) {
    // A body that throws is a bug; answer the call rather than losing it.
    return CommandReply::failure(AppError::io(e.what()));
  }
}

}  // namespace

void CommandReply::write_text(std::string& out, bool ascii) const {
  // A reply with its own writer appends its text straight to `out`, and `value` is ignored.
  if (write) {
    write(out, ascii);
    return;
  }
  // Bytes that are not valid UTF-8 are replaced; the library's default handler would throw on
  // them.
  out += value.dump(-1, ' ', ascii, Json::error_handler_t::replace);
}

std::optional<std::string> refuse_deep_args(std::string_view command, const Json& args) {
  const std::string reason = "nested more than " + std::to_string(MAX_ARGS_DEPTH) + " levels deep";
  if (!args.is_object()) {
    if (!nests_deeper_than(args, 1, MAX_ARGS_DEPTH)) return std::nullopt;
    return Args(command, args, ChannelResolver{}).invalid("args", reason);
  }
  for (auto it = args.begin(); it != args.end(); ++it) {
    // The arguments object is level 1, so its values start at 2; checking them one by one lets the
    // refusal name the key at fault.
    if (nests_deeper_than(it.value(), 2, MAX_ARGS_DEPTH)) {
      return Args(command, args, ChannelResolver{}).invalid(it.key(), reason);
    }
  }
  return std::nullopt;
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " +
         std::string(reason);
}

std::string Args::missing(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

ArgRead<std::string> Args::required_string(std::string_view key) const {
  const Json* v = find_key(args_, key);
  if (!v) return {std::nullopt, invalid(key, missing(key))};
  if (!v->is_string()) return {std::nullopt, invalid(key, invalid_type(*v, "a string"))};
  return {v->get<std::string>(), {}};
}

ArgRead<std::string> Args::optional_string(std::string_view key) const {
  const Json* v = find_key(args_, key);
  // An explicit null counts as left out: no value and no error.
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return {std::nullopt, invalid(key, invalid_type(*v, "a string"))};
  return {v->get<std::string>(), {}};
}

ArgRead<std::int64_t> Args::optional_i64(std::string_view key) const {
  const Json* v = find_key(args_, key);
  if (!v || v->is_null()) return {};
  // The library's parser stores non-negative integers as unsigned, so -5 is read here and 5 below;
  // 9223372036854775808, one past the i64 maximum, is refused, and 1.5 falls through to the type
  // error.
  if (v->is_number_integer() && !v->is_number_unsigned()) return {v->get<std::int64_t>(), {}};
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return {static_cast<std::int64_t>(u), {}};
    }
    return {std::nullopt, invalid(key, invalid_value(*v, "i64"))};
  }
  return {std::nullopt, invalid(key, invalid_type(*v, "i64"))};
}

ArgRead<Json> Args::required_value(std::string_view key) const {
  const Json* v = find_key(args_, key);
  if (!v) return {std::nullopt, invalid(key, missing(key))};
  // A null passes as a value here; judging its type is left to the caller.
  return {*v, {}};
}

ArgRead<std::shared_ptr<Channel>> Args::channel(std::string_view key) const {
  const Json* v = find_key(args_, key);
  if (!v) return {std::nullopt, invalid(key, missing(key))};
  // No resolver, or one that returns null for the value, ends in the same type error.
  auto ch = channels_ ? channels_(*v) : nullptr;
  if (!ch) {
    return {std::nullopt, invalid(key, invalid_type(*v, "a channel reference"))};
  }
  return {ch, {}};
}

void CommandTable::insert(std::string name, CommandEntry entry) {
  // Checked first because emplace would quietly keep the earlier entry.
  if (entries_.contains(name)) throw std::logic_error("command " + name + " is added twice");
  entries_.emplace(std::move(name), std::move(entry));
}

void CommandTable::add(std::string name, Access access, CommandBody body) {
  insert(std::move(name), CommandEntry{access, std::move(body), {}});
}

void CommandTable::add_service(std::string name, Access access, ServiceBody body) {
  insert(std::move(name), CommandEntry{access, {}, std::move(body)});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandTable::names(Access access) const {
  std::vector<std::string_view> out;
  for (const auto& [name, entry] : entries_) {
    // The views point at the map's keys and last only as long as the table holds them.
    if (entry.access == access) out.push_back(name);
  }
  return out;  // the map keeps them sorted
}

CommandReply invoke_command(const CommandTable& table, std::string_view name, const Json& args,
                            CommandContext& ctx, const ChannelResolver& channels) {
  const CommandEntry* entry = table.find(name);
  // A service's name is answered as not found here, because add_service leaves its `body` empty.
  if (!entry || !entry->body) return not_found(name);
  return run_body(name, args, channels, [&](const Args& reader) { return entry->body(reader, ctx); });
}

CommandReply invoke_service(const CommandTable& table, std::string_view name, const Json& args,
                            DesktopServices& desktop, const ChannelResolver& channels) {
  const CommandEntry* entry = table.find(name);
  if (!entry || !entry->service) return not_found(name);
  return run_body(name, args, channels, [&](const Args& reader) { return entry->service(reader, desktop); });
}

}  // namespace kelpa::commands
