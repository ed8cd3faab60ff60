// Start-up marks for bench/startup_bench.sh, compiled in only with -DKELPA_STARTUP_MARKS=ON:
// each mark is one line "startup-mark SECONDS.MICROS NAME [DETAIL]" on standard error, in wall
// time, so that the benchmark can set them against the moment it started the process. The page
// adds its own marks (first paint, cards on screen) over a message handler of its own.
#pragma once

#ifdef KELPA_STARTUP_MARKS
#include <cstdio>
#include <ctime>
#include <string_view>

namespace kelpa::platform {

inline void startup_mark(std::string_view name, std::string_view detail = {}) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // %.*s needs a pointer even for no characters, and an empty view may hold none.
  const auto text = [](std::string_view s) { return s.empty() ? "" : s.data(); };
  std::fprintf(stderr, "startup-mark %lld.%06ld %.*s %.*s\n", static_cast<long long>(ts.tv_sec), ts.tv_nsec / 1000,
               static_cast<int>(name.size()), text(name), static_cast<int>(detail.size()), text(detail));
  std::fflush(stderr);
}

// Watches the page: the paint timing entries, the first rendered route (or the portfolio last
// drawn, shown first) and the first project card, each reported two animation frames after it
// appeared, when it has reached the screen, and the live page's take-over of that first view.
inline constexpr const char* STARTUP_MARK_HANDLER = "kelpaStartup";
inline constexpr const char* STARTUP_MARK_SCRIPT = R"js((function () {
  var post = function (m) { try { window.webkit.messageHandlers.kelpaStartup.postMessage(m); } catch (e) {} };
  post('script-start');
  try {
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (e) { post(e.name); });
    }).observe({ type: 'paint', buffered: true });
  } catch (e) {}
  var seen = {};
  var painted = function (name) {
    requestAnimationFrame(function () { requestAnimationFrame(function () { post(name); }); });
  };
  var check = function () {
    if (!seen.page && document.querySelector('#root *, #first-view *')) { seen.page = true; post('page-in-dom'); painted('page-painted'); }
    if (!seen.cards && document.querySelector('.project-card')) { seen.cards = true; post('cards-in-dom'); painted('data-painted'); }
    if (seen.page && seen.cards && observer) observer.disconnect();
  };
  var observer = new MutationObserver(check);
  document.addEventListener('DOMContentLoaded', function () {
    post('dom-content-loaded');
    observer.observe(document.documentElement, { childList: true, subtree: true });
    check();
  });
  window.addEventListener('load', function () { post('window-load'); });
  // The live page has taken over from the portfolio last drawn.
  document.addEventListener('kelpa:first-view-released', function () { painted('live-page'); });
})();)js";

}  // namespace kelpa::platform

#define KELPA_STARTUP_MARK(...) ::kelpa::platform::startup_mark(__VA_ARGS__)
#else
#define KELPA_STARTUP_MARK(...) ((void)0)
#endif
