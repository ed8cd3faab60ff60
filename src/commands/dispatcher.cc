#include "commands/dispatcher.h"

#include <limits>
#include <utility>
#include <vector>

namespace kelpa::commands {

// Each command module adds its bodies here.
void register_settings_commands(CommandTable& table);
void register_scan_commands(CommandTable& table);
void register_sessions_commands(CommandTable& table);
void register_projects_commands(CommandTable& table);

namespace {

CommandTable build_table() {
  CommandTable table;
  register_settings_commands(table);
  register_scan_commands(table);
  register_sessions_commands(table);
  register_projects_commands(table);
  return table;
}

const Json* find_key(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Whether `value`, standing at nesting level `level`, reaches deeper than `limit` levels.
bool nests_deeper_than(const Json& value, std::size_t level, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, level}};
  while (!pending.empty()) {
    auto [v, at] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    if (at > limit) return true;
    for (const Json& child : *v) pending.emplace_back(&child, at + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> refuse_deep_args(std::string_view command, const Json& args) {
  const std::string reason = "nested more than " + std::to_string(MAX_ARGS_DEPTH) + " levels deep";
  if (!args.is_object()) {
    if (!nests_deeper_than(args, 1, MAX_ARGS_DEPTH)) return std::nullopt;
    return Args(command, args, ChannelResolver{}).invalid("args", reason);
  }
  for (auto it = args.begin(); it != args.end(); ++it) {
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
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return {std::nullopt, invalid(key, invalid_type(*v, "a string"))};
  return {v->get<std::string>(), {}};
}

ArgRead<std::int64_t> Args::optional_i64(std::string_view key) const {
  const Json* v = find_key(args_, key);
  if (!v || v->is_null()) return {};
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
  return {*v, {}};
}

ArgRead<std::shared_ptr<Channel>> Args::channel(std::string_view key) const {
  const Json* v = find_key(args_, key);
  if (!v) return {std::nullopt, invalid(key, missing(key))};
  auto ch = channels_ ? channels_(*v) : nullptr;
  if (!ch) {
    return {std::nullopt, invalid(key, invalid_type(*v, "a channel reference"))};
  }
  return {ch, {}};
}

void CommandTable::add(std::string name, CommandBody body) { bodies_[std::move(name)] = std::move(body); }

const CommandBody* CommandTable::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

const CommandTable& command_table() {
  static const CommandTable table = build_table();
  return table;
}

CommandReply invoke_command(std::string_view name, const Json& args, CommandContext& ctx,
                            const ChannelResolver& channels) {
  const CommandBody* body = command_table().find(name);
  if (!body) return CommandReply::rejected("Command " + std::string(name) + " not found");
  if (auto refusal = refuse_deep_args(name, args)) return CommandReply::rejected(*refusal);
  Args reader(name, args, channels);
  try {
    return (*body)(reader, ctx);
  } catch (const std::exception& e) {
    // A body that throws is a bug; answer the call rather than losing it.
    return CommandReply::failure(AppError::io(e.what()));
  }
}

}  // namespace kelpa::commands
