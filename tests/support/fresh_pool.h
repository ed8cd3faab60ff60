// A migrated cache database in a temporary home, and a full application state on top of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "app/app_state.h"
#include "app/bootstrap.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_home.h"

namespace kelpa::testing {

// A pool on home/cache.db with every migration applied.
inline std::shared_ptr<store::Pool> fresh_pool(const TempHome& home) {
  auto pool = store::Pool::open(home / "cache.db");
  if (!pool) throw std::runtime_error(pool.error().display());
  if (auto r = store::run_migrations(**pool); !r) throw std::runtime_error(r.error().display());
  return std::move(pool).value();
}

// Every row of `sql`, each column as text ("NULL" for a null): for comparing what the cache holds.
inline Result<std::vector<std::vector<std::string>>> query_rows(store::Pool& pool, const std::string& sql) {
  return pool.with_connection([&](store::Connection& c) -> Result<std::vector<std::vector<std::string>>> {
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare(sql));
    std::vector<std::vector<std::string>> out;
    while (true) {
      KELPA_ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) break;
      std::vector<std::string> cols;
      for (int i = 0; i < st.column_count(); ++i) cols.push_back(st.is_null(i) ? "NULL" : st.column_text(i));
      out.push_back(std::move(cols));
    }
    return out;
  });
}

// The state the program builds at start-up, for the given home (data under home/data).
inline AppState boot_state(const TempHome& home) {
  app::Paths paths{home.path(), home / "data", home / "data" / "cache.db"};
  auto state = app::bootstrap_from_paths(paths);
  if (!state) throw std::runtime_error(state.error().display());
  return std::move(state).value();
}

// An application handle that records what was emitted.
class RecordingApp : public AppHandle {
 public:
  struct Emitted {
    std::string event;
    Json payload;
  };

  Result<void> emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    if (fail_emit_) return AppError::io("emit refused");
    events_.push_back({std::string(event), payload});
    cv_.notify_all();
    return {};
  }
  Result<void> emit_to(std::string_view, std::string_view event, const Json& payload) override {
    return emit(event, payload);
  }
  void request_tray_refresh() override {
    std::lock_guard lock(mu_);
    ++tray_refreshes_;
  }
  bool runs_watcher() const override { return runs_watcher_; }

  void set_runs_watcher(bool on) { runs_watcher_ = on; }
  void set_fail_emit(bool on) {
    std::lock_guard lock(mu_);
    fail_emit_ = on;
  }
  std::vector<Emitted> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> event_names() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> names;
    for (const auto& e : events_) names.push_back(e.event);
    return names;
  }
  int tray_refreshes() const {
    std::lock_guard lock(mu_);
    return tray_refreshes_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
    tray_refreshes_ = 0;
  }
  // Waits until `pred(events)` holds or the time is up; returns whether it held.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Emitted> events_;
  int tray_refreshes_ = 0;
  bool fail_emit_ = false;
  bool runs_watcher_ = false;
};

}  // namespace kelpa::testing
