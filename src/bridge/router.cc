#include "bridge/router.h"

#include <charconv>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/steady_timer.hpp>

#include "core/app_handle.h"
#include "app/app_state.h"
#include "bridge/permissions.h"
#include "core/runtime.h"
#include "bridge/services.h"

namespace kelpa::bridge {

using commands::Channel;
using commands::ChannelResolver;
using commands::CommandContext;
using commands::CommandReply;

namespace {

// A progress channel bound to the page that opened it; numbers its messages so the page can
// keep them in order, and hands them over at most once per CHANNEL_DELIVERY_SPACING.
class PageChannel : public Channel, public std::enable_shared_from_this<PageChannel> {
 public:
  using Clock = std::chrono::steady_clock;

  PageChannel(BridgeHost& host, PageRef page, std::uint64_t id)
      : host_(host), page_(std::move(page)), id_(id) {}

  // A message that waits for its turn is reported as sent while its page is there; a failed
  // delivery fails every send after it, as the page that would take them is gone.
  Result<void> send(const Json& message) override {
    std::lock_guard lock(mu_);
    if (failure_) return *failure_;
    const Clock::time_point now = Clock::now();
    if (timer_armed_ || now < next_delivery_) {
      if (auto open = host_.channel_open(page_); !open) {
        failure_ = open.error();
        return open;
      }
    }
    waiting_.push_back(message);
    if (timer_armed_) return {};
    if (now >= next_delivery_) return deliver(now);
    timer_armed_ = true;
    auto timer = std::make_shared<asio::steady_timer>(Runtime::instance().workers(), next_delivery_);
    // The handler owns the timer and the channel, so what waits is delivered even after its call
    // has let go of the channel.
    timer->async_wait([timer, self = shared_from_this()](const asio::error_code&) {
      try {
        std::lock_guard timer_lock(self->mu_);
        self->timer_armed_ = false;
        if (!self->waiting_.empty() && !self->failure_) (void)self->deliver(Clock::now());
      } catch (...) {
        // Nothing may escape into the pool; a message that could not be written is lost.
      }
    });
    return {};
  }

  // Delivers what waits at once: the call has ended, and its answer must not overtake it.
  void flush() {
    std::lock_guard lock(mu_);
    if (!waiting_.empty() && !failure_) (void)deliver(Clock::now());
  }

 private:
  // Under mu_, so that two deliveries reach the host in the order of their messages.
  Result<void> deliver(Clock::time_point now) {
    std::vector<Json> messages = std::exchange(waiting_, {});
    const std::uint64_t first = next_index_;
    next_index_ += messages.size();
    next_delivery_ = now + CHANNEL_DELIVERY_SPACING;
    Result<void> sent = messages.size() == 1 ? host_.send_channel(page_, id_, first, messages.front())
                                             : host_.send_channel_messages(page_, id_, first, messages);
    if (!sent) failure_ = sent.error();
    return sent;
  }

  BridgeHost& host_;
  PageRef page_;
  std::uint64_t id_;
  std::mutex mu_;
  std::vector<Json> waiting_;
  std::uint64_t next_index_ = 0;
  Clock::time_point next_delivery_ = Clock::time_point::min();
  bool timer_armed_ = false;
  std::optional<AppError> failure_;
};

std::optional<std::uint64_t> channel_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (!s.starts_with(CHANNEL_PREFIX)) return std::nullopt;
  std::uint64_t id = 0;
  const char* first = s.data() + CHANNEL_PREFIX.size();
  const char* last = s.data() + s.size();
  auto [p, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || p != last || first == last) return std::nullopt;
  return id;
}

// Page calls run on the blocking pool, at most this many at a time; the others wait their turn
// in arrival order without a thread each. Reads past the cache's four connections would only
// wait for one of them on a thread of their own; the rest leave room for a scan or an index run
// and the calls waiting on their progress channels beside the reads.
constexpr std::size_t MAX_CALLS_IN_FLIGHT = 8;

class CallQueue {
 public:
  void submit(std::function<void()> call) {
    {
      std::lock_guard lock(mu_);
      if (running_ >= MAX_CALLS_IN_FLIGHT) {
        waiting_.push_back(std::move(call));
        return;
      }
      ++running_;
    }
    Runtime::instance().spawn_blocking([this, call = std::move(call)]() mutable {
      // The thread goes on with the calls that queued meanwhile.
      while (call) {
        try {
          call();
        } catch (...) {
        }
        std::lock_guard lock(mu_);
        if (waiting_.empty()) {
          --running_;
          call = nullptr;
        } else {
          call = std::move(waiting_.front());
          waiting_.pop_front();
        }
      }
    });
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
};

CallQueue& call_queue() {
  static CallQueue* queue = new CallQueue();  // calls may still run while static destructors do
  return *queue;
}

}  // namespace

CommandReply run_call(BridgeHost& host, const PageRef& page, std::string_view command,
                      const Json& args) {
  std::vector<std::shared_ptr<PageChannel>> opened;
  ChannelResolver channels = [&host, &page, &opened](const Json& value) -> std::shared_ptr<Channel> {
    auto id = channel_id(value);
    if (!id) return nullptr;
    opened.push_back(std::make_shared<PageChannel>(host, page, *id));
    return opened.back();
  };
  auto run = [&]() -> CommandReply {
    const commands::CommandTable& table = page_commands();
    try {
      const commands::CommandEntry* entry = table.find(command);
      if (entry && entry->service) return commands::invoke_service(table, command, args, host, channels);
      if (!entry) return CommandReply::rejected("Command " + std::string(command) + " not found");
      AppState* state = host.app_state();
      if (!state) return CommandReply::failure(AppError::io("the application state is not ready"));
      CommandContext ctx{*state, host.app_handle()};
      return commands::invoke_command(table, command, args, ctx, channels);
    } catch (const std::exception& e) {
      return CommandReply::failure(AppError::io(e.what()));
    }
  };
  CommandReply reply = run();
  // The page lets go of a channel once the call is answered: its last messages go first.
  for (const auto& channel : opened) channel->flush();
  return reply;
}

void handle_message(BridgeHost& host, const PageRef& page, std::string_view raw) {
  Json message;
  try {
    message = Json::parse(raw);
  } catch (const std::exception&) {
    return;  // nothing to answer: the page's own script never sends this
  }
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) return;
  std::uint64_t id = message["id"].get<std::uint64_t>();
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    host.resolve(page, id, CommandReply::rejected("invalid bridge message: no command name"));
    return;
  }
  std::string cmd = message["cmd"].get<std::string>();
  if (auto refusal = refuse_call({page.window_label, page.url}, cmd)) {
    host.resolve(page, id, CommandReply::rejected(*refusal));
    return;
  }
  Json args = Json::object();
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (auto refusal = commands::refuse_deep_args(cmd, *it)) {
      host.resolve(page, id, CommandReply::rejected(*refusal));
      return;
    }
    args = std::move(*it);
  }
  // Bodies wait on files, the database and their own sub-tasks: on the blocking pool they
  // never hold back the workers, however many calls overlap.
  call_queue().submit([&host, page, id, cmd = std::move(cmd), args = std::move(args)] {
    host.resolve(page, id, run_call(host, page, cmd, args));
  });
}

}  // namespace kelpa::bridge
