/*
 * Builds a watcher generation and swaps it in for the running one. The settings and stored
 * projects yield the watch roots; each is offered to the native watcher, and those it refuses are
 * recorded as polled. Changes travel from the watcher's callback through ChangeRouter into a
 * bounded queue, which one detached thread drains while another does the polling. The threads
 * share the roots, the watch handle and the stop signal through shared pointers, so they can
 * outlive the Generation that signals them to end. The new generation is installed last, after its
 * threads have started.
 */
#include "watcher/service.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <unordered_set>

#include "core/app_handle.h"
#include "core/clock.h"
#include "core/paths.h"
#include "core/text.h"
#include "sessions/indexer.h"
#include "settings/settings.h"
#include "store/project_repo.h"
#include "watcher/refresh.h"
#include "watcher/roots.h"

namespace kelpa::watcher {

namespace {
std::mutex factory_mu;
NativeWatcherFactory installed_factory;
}  // namespace

void set_native_watcher_factory(NativeWatcherFactory factory) {
  std::lock_guard lock(factory_mu);
  installed_factory = std::move(factory);
}

// Returns a copy, so the caller runs the factory without holding factory_mu. An empty factory is
// allowed: start_watcher_service then polls every root.
NativeWatcherFactory native_watcher_factory() {
  std::lock_guard lock(factory_mu);
  return installed_factory;
}

}  // namespace kelpa::watcher

namespace kelpa::watcher::service {

namespace {

Result<std::vector<fs::path>> stored_planning_folders(store::Pool& pool) {
  return pool.with_connection([](store::Connection& conn) -> Result<std::vector<fs::path>> {
    KELPA_ASSIGN_OR_RETURN(auto paths, store::project_repo::list_project_planning_paths(conn));
    std::vector<fs::path> out;
    out.reserve(paths.size());
    for (auto& p : paths) out.emplace_back(std::move(p));
    return out;
  });
}

// Forwards to the host's handle until the generation is torn down; afterwards the tasks, which
// may still be finishing a refresh, can no longer reach the user interface.
class GenerationApp : public AppHandle {
 public:
  explicit GenerationApp(AppHandle& app) : app_(&app) {}
  // Waits for a forwarded call in progress, because the forwarding methods hold mu_ while they
  // call the host. Once it returns, the host's handle is no longer used through this object. The
  // host must not call back into this object from within a forwarded call, as mu_ is not
  // recursive.
  void detach() {
    std::lock_guard lock(mu_);
    app_ = nullptr;
  }
  Result<void> emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    if (!app_) return AppError::io("watcher generation stopped");
    return app_->emit(event, payload);
  }
  Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    if (!app_) return AppError::io("watcher generation stopped");
    return app_->emit_to(label, event, payload);
  }
  void request_tray_refresh() override {
    std::lock_guard lock(mu_);
    if (app_) app_->request_tray_refresh();
  }
  bool runs_watcher() const override { return true; }

 private:
  std::mutex mu_;
  AppHandle* app_;
};

// A watcher that cannot watch anything: every root is polled, for the reason given.
class UnavailableWatcher : public NativeWatcher {
 public:
  // The reason travels through the failed watch into the root's status.
  // category_from_error_message finds none of its words in "native watcher unavailable", for
  // example, and so classes it as Unknown.
  explicit UnavailableWatcher(std::string reason) : reason_(std::move(reason)) {}
  Result<void> watch_recursive(const fs::path&) override { return AppError::io(reason_); }

 private:
  std::string reason_;
};

// Owns the teardown of a generation but not its threads, which are detached and hold copies of
// these pointers. All four must be set before destruction, since the destructor uses them
// unchecked.
class Generation : public WatcherSupervisor {
 public:
  std::shared_ptr<GenerationApp> app;
  std::shared_ptr<EventQueue> queue;
  std::shared_ptr<StopSignal> stop;
  std::shared_ptr<NativeWatchHandle> watcher;

  ~Generation() override {
    // Event task, then polling task, then the native watcher; nothing here waits for a thread.
    queue->close();
    stop->stop();
    watcher->release();
    app->detach();
  }

  // A full queue is busy with changes anyway; the next polling pass watches what is left.
  void projects_stored() override { (void)queue->try_push(ProjectsStored{}); }
};

// Stops at the largest value instead of wrapping round to a small one, which would make an entry
// look overdue. The test subtracts because a + b could itself overflow: with a = max - 100 and b =
// 500, a exceeds max - 500, so the result is max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Removes and returns, in path order, every entry whose window has passed.
template <class V>
std::vector<std::pair<fs::path, V>> take_due(PathDebouncer<V>& debouncer, std::uint64_t now) {
  std::lock_guard lock(debouncer.mu);
  // The 500 added here offsets the default window, so an entry stamped in this same delivery is
  // already due: at now = 10000 the limit is 10500, and 10000 + 500 just meets it. Only an entry
  // stamped later than now stays behind, as 10001 + 500 is past the limit.
  const std::uint64_t threshold = saturating_add(now, 500);
  std::vector<std::pair<fs::path, V>> ready;
  for (auto it = debouncer.pending.begin(); it != debouncer.pending.end();) {
    if (saturating_add(it->second.first, debouncer.window_ms) <= threshold) {
      ready.emplace_back(it->first, it->second.second);
      it = debouncer.pending.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

}  // namespace

Result<WatcherConfig> derive_watcher_config(const Context& ctx) {
  KELPA_ASSIGN_OR_RETURN(settings::AppSettings settings, settings::load_or_initialize(*ctx.pool, ctx.home_dir));
  WatcherConfig config;
  config.home = ctx.home_dir;
  KELPA_ASSIGN_OR_RETURN(config.polled_scan_roots, roots::derive_polling_scan_roots(ctx.home_dir, settings));
  KELPA_ASSIGN_OR_RETURN(std::vector<fs::path> planning, stored_planning_folders(*ctx.pool));
  // A cache of many projects is de-duplicated in one pass rather than pair by pair.
  std::unordered_set<std::string> seen;
  // path_key decides which paths count as the same folder, and the first one added wins. Planning
  // folders go in first, so a session folder also stored as one keeps the earlier place.
  auto add = [&](fs::path p) {
    if (!seen.insert(path_key(p)).second) return;
    config.watch_roots.push_back(std::move(p));
  };
  for (auto& p : planning) add(std::move(p));
  const fs::path session_folders[] = {ctx.home_dir / ".claude" / "projects",
                                      ctx.home_dir / ".codex" / "sessions"};
  // The disk is read on the blocking pool while this thread waits for the result, so the lambda
  // may refer to the local session_folders. A folder whose status cannot be read is left out
  // without failing the derivation.
  KELPA_ASSIGN_OR_RETURN(auto existing, Runtime::instance().blocking([&]() -> Result<std::vector<fs::path>> {
    std::vector<fs::path> found;
    for (const auto& p : session_folders) {
      std::error_code ec;
      (void)fs::status(p, ec);
      if (!ec) found.push_back(p);
    }
    return found;
  }));
  for (auto& p : existing) add(std::move(p));
  return config;
}

// The native entries are provisional: start_watcher_service overwrites them once it knows which
// roots could be watched. If deriving fails, nothing has been recorded yet.
Result<WatcherConfig> configure_watcher_roots(const Context& ctx) {
  KELPA_ASSIGN_OR_RETURN(WatcherConfig config, derive_watcher_config(ctx));
  std::vector<WatcherRootStatus> statuses;
  statuses.reserve(config.watch_roots.size());
  for (const auto& p : config.watch_roots) statuses.push_back(WatcherRootStatus::native(path_display(p)));
  config.statuses_changed = ctx.watcher->set_roots(std::move(statuses));
  return config;
}

ChangeRouter::ChangeRouter(std::vector<fs::path> watch_roots, std::shared_ptr<EventQueue> queue)
    : ChangeRouter(std::make_shared<GenerationRoots>(std::move(watch_roots)), std::move(queue)) {}

ChangeRouter::ChangeRouter(std::shared_ptr<GenerationRoots> roots, std::shared_ptr<EventQueue> queue)
    : roots_(std::move(roots)),
      projects_(std::make_shared<ProjectDebouncer>()),
      sessions_(std::make_shared<SessionFileDebouncer>()),
      queue_(std::move(queue)) {}

void ChangeRouter::handle_debounced_events(DebouncedDelivery delivery) {
  handle_debounced_events(std::move(delivery), static_cast<std::uint64_t>(unix_timestamp_ms()));
}

// Stamps the changes into the debouncers, then flushes both into one batch. A planning change is
// keyed by its root, so three changed files under one planning folder give a single entry in
// planning_dirs; a session change is keyed by the log's own path. Paths outside the watch roots
// are dropped, and a delivery that leaves nothing queues no batch. Errors and restored roots are
// queued ahead of the batch.
void ChangeRouter::handle_debounced_events(DebouncedDelivery delivery, std::uint64_t now) {
  if (!delivery.errors.empty()) queue_->push(WatchErrors{std::move(delivery.errors)});
  if (!delivery.restored.empty()) queue_->push(RootsRestored{std::move(delivery.restored)});
  ChangeBatch batch;
  for (const auto& event : delivery.events) {
    for (const auto& path : event) {
      const std::optional<fs::path> root = roots_->root_of(path);
      if (!root) continue;
      if (is_planning_folder(*root)) {
        std::lock_guard lock(projects_->mu);
        projects_->pending[*root] = {now, NoSource{}};
        continue;
      }
      const std::string text = path_display(*root);
      std::optional<sessions::SessionSource> source;
      if (text.find(".claude/projects") != std::string::npos) source = sessions::SessionSource::Claude;
      else if (text.find(".codex/sessions") != std::string::npos) source = sessions::SessionSource::Codex;
      if (!source) continue;
      // The root itself stands for changes the watcher could not name (its queue overflowed):
      // any log under it may have changed.
      if (same_path(path, *root)) {
        if (std::find(batch.session_roots.begin(), batch.session_roots.end(), *root) == batch.session_roots.end()) {
          batch.session_roots.push_back(*root);
        }
        continue;
      }
      if (path.extension().native() != ".jsonl") continue;
      std::lock_guard lock(sessions_->mu);
      sessions_->pending[path] = {now, *source};
    }
  }
  for (auto& [p, _] : take_due(*projects_, now)) batch.planning_dirs.push_back(std::move(p));
  for (auto& [p, s] : take_due(*sessions_, now)) batch.files.push_back({std::move(p), s});
  if (!batch.empty()) queue_->push(std::move(batch));
}

// If deriving the roots fails, it returns before any status or the running generation is touched.
// Changes seen while roots are still being registered collect in the queue until the event thread
// starts. The old generation keeps its slot until the last step, so the two overlap briefly.
Result<bool> start_watcher_service(AppHandle& app, const Context& ctx, const NativeWatcherFactory& factory,
                                   std::chrono::milliseconds polling_period) {
  KELPA_ASSIGN_OR_RETURN(WatcherConfig config, configure_watcher_roots(ctx));
  auto queue = std::make_shared<EventQueue>(EVENT_QUEUE_CAPACITY);
  auto roots = std::make_shared<GenerationRoots>(config.watch_roots);
  auto router = std::make_shared<ChangeRouter>(roots, queue);
  // Holds the router, and with it the roots and the queue, so a late delivery still finds them
  // alive. An exception leaving a noexcept function would end the process; here it costs only the
  // rest of that delivery.
  NativeWatcher::Callback callback = [router](DebouncedDelivery d) noexcept {
    try {
      router->handle_debounced_events(std::move(d));
    } catch (...) {
    }
  };
  std::unique_ptr<NativeWatcher> watcher;
  if (factory) {
    auto made = factory(DEBOUNCE_TIMEOUT, std::move(callback));
    // No native watcher to be had (the per-user limit of inotify instances, say) is no reason
    // to fail: every root is polled, and the status tells why and what to do.
    if (made) {
      watcher = std::move(made).value();
    } else {
      watcher = std::make_unique<UnavailableWatcher>(made.error().display());
    }
  } else {
    watcher = std::make_unique<UnavailableWatcher>("native watcher unavailable");
  }

  auto native = std::make_shared<NativeWatchHandle>(std::move(watcher));
  std::vector<WatcherRootStatus> statuses;
  for (const auto& root : config.watch_roots) {
    auto watched = native->watch(root, session_source_for_root(config.home, root).has_value());
    if (watched) {
      statuses.push_back(WatcherRootStatus::native(path_display(root)));
      roots->set_native(root);
    } else {
      statuses.push_back(WatcherRootStatus::polling_from_error(path_display(root), watched.error().display()));
      roots->add_polled(root);
    }
  }
  const bool changed = ctx.watcher->set_roots(std::move(statuses));

  // Exists before the threads do: if starting the second one throws, unwinding destroys the
  // generation, which closes the queue and signals the first to stop.
  auto generation = std::make_unique<Generation>();
  generation->app = std::make_shared<GenerationApp>(app);
  generation->queue = queue;
  generation->stop = std::make_shared<StopSignal>();
  generation->watcher = native;

  // The tasks hold their own copies of everything they use, so a torn-down generation's
  // threads can finish a refresh in progress and end on their own.
  std::thread([app = generation->app, ctx, home = config.home, roots, native, queue,
               stop = generation->stop]() noexcept {
    try {
      process_watcher_events(*app, ctx, home, roots, native, queue, stop);
    } catch (...) {
    }
  }).detach();
  std::thread([app = generation->app, ctx, home = config.home, scan_roots = config.polled_scan_roots, roots,
               native, stop = generation->stop, polling_period]() noexcept {
    try {
      poll_degraded_roots(*app, ctx, home, scan_roots, roots, native, stop, polling_period);
    } catch (...) {
    }
  }).detach();

  ctx.watcher->replace_supervisor(std::move(generation));
  // Covers both writes, the reset to native and the real outcome. A root polled before and after
  // the start differs at each write, so the result is true although its status ends as it began.
  return config.statuses_changed || changed;
}

Result<bool> start_watcher_service_for_app(AppHandle& app, const Context& ctx) {
  return start_watcher_service(app, ctx, native_watcher_factory());
}

}  // namespace kelpa::watcher::service
