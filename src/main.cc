// KELPA Dashboard's entry point: builds the application context on a thread with an 8 MiB
// stack, then runs the desktop program on the main thread.
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/app_config.h"
#include "platform/app.h"
#include "platform/inotify_watcher.h"
#include "platform/startup_marks.h"
#include "web_assets/asset_table.h"

namespace {

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<kelpa::app::AppContext> context;
  std::string error;
};

void* build_context(void* arg) noexcept {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = kelpa::app::build_app_context(kelpa::web_assets::embedded_front_end());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  KELPA_STARTUP_MARK("main");
  // glibc gives every thread that allocates an arena of its own, up to eight per core; with two
  // thread pools each arena keeps its own free memory resident. Two arenas serve this
  // program's mostly waiting threads as well.
  mallopt(M_ARENA_MAX, 2);
  // Watcher generations are started during bootstrap, so the native watcher must be in place
  // before the context is built; without it every root would only be polled once a minute.
  kelpa::watcher::set_native_watcher_factory(kelpa::platform::make_inotify_watcher);
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.error.c_str());
    return 101;
  }
  KELPA_STARTUP_MARK("context-built");
  return kelpa::platform::run_desktop_app(*job.context, argc, argv);
}
