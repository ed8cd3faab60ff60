#include "bridge/page_scripts.h"

namespace kelpa::bridge {

namespace {

std::string js_literal(const Json& value) {
  // ASCII-only JSON is a valid JavaScript expression, line separators included.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

std::string resolve_script(std::uint64_t call_id, const commands::CommandReply& reply) {
  // Written in place: the portfolio's answer runs to megabytes, and each copy is one more.
  std::string script = "window.__KELPA__&&window.__KELPA__.__resolve(" + std::to_string(call_id) + "," +
                       (reply.ok ? "true" : "false") + ",";
  reply.write_text(script, true);  // ASCII-only JSON, like js_literal's
  script += ')';
  return script;
}

std::string channel_script(std::uint64_t channel_id, std::uint64_t index, const Json& message) {
  return "window.__KELPA__&&window.__KELPA__.__channel(" + std::to_string(channel_id) + "," +
         std::to_string(index) + "," + js_literal(message) + ")";
}

std::string channel_script(std::uint64_t channel_id, std::uint64_t first_index, const std::vector<Json>& messages) {
  std::string script = "window.__KELPA__&&(";
  const std::string channel = std::to_string(channel_id);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) script += ',';
    script += "window.__KELPA__.__channel(" + channel + "," + std::to_string(first_index + i) + "," +
              js_literal(messages[i]) + ")";
  }
  return script + ")";
}

std::string event_script(std::string_view event, const Json& payload) {
  return "window.__KELPA__&&window.__KELPA__.__event(" + js_literal(Json(std::string(event))) + "," +
         js_literal(payload) + ")";
}

}  // namespace kelpa::bridge
