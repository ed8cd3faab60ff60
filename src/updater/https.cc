/*
 * Fetches one HTTPS URL into memory through a libcurl opened at run time. https_get checks the
 * scheme, obtains the shared function table and runs one blocking transfer. While it runs, libcurl
 * hands each chunk to write_body, which enforces the size limit and feeds the caller's callbacks.
 * The Transfer on https_get's stack carries the state between the two, so it must stay in place
 * until the transfer ends.
 */
#include "updater/https.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "updater/shared_library.h"

namespace kelpa::updater {

namespace {

// The libcurl functions used here, taken from the library when the first download starts.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
};

Result<Curl> load_curl() {
  KELPA_ASSIGN_OR_RETURN(SharedLibrary lib, SharedLibrary::open("libcurl.so.4"));
  Curl c;
  KELPA_TRY(lib.bind(c.global_init, "curl_global_init"));
  KELPA_TRY(lib.bind(c.easy_init, "curl_easy_init"));
  KELPA_TRY(lib.bind(c.easy_setopt, "curl_easy_setopt"));
  KELPA_TRY(lib.bind(c.easy_getinfo, "curl_easy_getinfo"));
  KELPA_TRY(lib.bind(c.easy_perform, "curl_easy_perform"));
  KELPA_TRY(lib.bind(c.easy_cleanup, "curl_easy_cleanup"));
  KELPA_TRY(lib.bind(c.easy_strerror, "curl_easy_strerror"));
  c.global_init(CURL_GLOBAL_DEFAULT);
  return c;
}

// Loaded and initialised once, by the first download (any thread).
const Result<Curl>& curl_api() {
  // The static's guarded initialisation keeps two first downloads from running the global init at
  // once. A failed load is stored too, so later downloads return the same error without trying
  // again.
  static const Result<Curl> loaded = load_curl();
  return loaded;
}

struct Transfer {
  const Curl* api;
  const FetchOptions* options;
  CURL* curl;
  std::string body;
  bool started = false;
  bool too_large = false;
};

void announce_start(Transfer& t) {
  if (t.started) return;
  // Set before the callback runs, so on_start is not called again by later chunks or by the call
  // after the transfer.
  t.started = true;
  if (!t.options->on_start) return;
  curl_off_t length = -1;
  t.api->easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // libcurl reports -1 for an unknown length, which becomes nullopt; a known length of 0 is passed
  // on as 0.
  t.options->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

// Exceptions stop here because they must not unwind through libcurl's C frames; returning 0 for a
// non-empty chunk makes libcurl fail the transfer.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  try {
    announce_start(*t);
    // A body of exactly max_bytes is accepted: with a limit of 100 and 90 bytes held, a chunk of
    // 10 fits and one of 11 aborts.
    if (t->body.size() + n > t->options->max_bytes) {
      t->too_large = true;
      return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    if (t->options->on_chunk) t->options->on_chunk(n);
  } catch (...) {
    return 0;
  }
  return n;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

Result<std::string> https_get(const std::string& url, const FetchOptions& options) {
  if (!is_https_url(url)) return AppError::io("refusing a non-HTTPS update URL: " + url);
  const Result<Curl>& loaded = curl_api();
  if (!loaded) return loaded.error();
  const Curl& api = *loaded;

  CURL* curl = api.easy_init();
  if (!curl) return AppError::io("cannot start an HTTPS transfer");
  Transfer t{&api, &options, curl, {}};
  char error[CURL_ERROR_SIZE] = {0};
  api.easy_setopt(curl, CURLOPT_URL, url.c_str());
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this, the page sent with a 404 would be returned as a successful body.
  api.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable on worker threads.
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // Give up on a stalled transfer: under 1 byte/s for 60 s.
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  api.easy_setopt(curl, CURLOPT_USERAGENT, "kelpa-dashboard-updater");
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (!options.extra_ca_file.empty()) api.easy_setopt(curl, CURLOPT_CAINFO, options.extra_ca_file.c_str());
  CURLcode rc = api.easy_perform(curl);
  // Must precede the cleanup, since it asks the handle for the length.
  if (rc == CURLE_OK) announce_start(t);  // an empty body still starts and ends
  api.easy_cleanup(curl);
  // Tested before rc, because the abort also sets rc and would otherwise surface as a general
  // write error.
  if (t.too_large) return AppError::io("update download is larger than allowed");
  if (rc != CURLE_OK) {
    std::string text = error[0] ? error : api.easy_strerror(rc);
    return AppError::io(text);
  }
  return std::move(t.body);
}

}  // namespace kelpa::updater
