// One window program per data folder on a session bus: a second start hands over to the one
// that runs (its window is brought forward) and ends, rather than running a second watcher
// and index on the same cache. GLib's application uniqueness does the finding.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kelpa::platform {

// The application id for a data folder: the program's identifier and a stable hash of the
// folder, so that another home (or a test's own data folder) runs as a program of its own.
std::string application_id(std::string_view identifier, std::string_view app_data_dir);

class SingleInstance {
 public:
  // Registers `id` on the session bus. Without a bus, or when registering fails, this start is
  // the only one there is (a line on standard error says why). GUI thread, GTK initialised.
  explicit SingleInstance(const std::string& id);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Whether another start holds the id.
  bool another_runs() const { return remote_; }
  // Asks the start that holds the id to bring its window forward and waits for its answer;
  // false when there is none (it has just ended, or hangs). Only when another_runs().
  bool activate_the_other();
  // What to do when a later start asks this one to come forward. Called on the GUI thread.
  void on_activate(std::function<void()> handler);

  struct State;  // the GLib application and the handler, reached from its C callback

 private:
  std::unique_ptr<State> state_;
  bool remote_ = false;
};

}  // namespace kelpa::platform
