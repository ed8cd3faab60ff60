// HTTPS downloads for the updater: HTTPS only, certificates and host names verified, redirects
// followed only to HTTPS.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"

namespace kelpa::updater {

struct FetchOptions {
  // A certificate file trusted besides the system's. Empty in the program; tests use it.
  std::string extra_ca_file;
  std::size_t max_bytes = 16 * 1024 * 1024;
  // Called once before the first chunk with the announced length (null when unknown), then for
  // each chunk with its length.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::size_t chunk_length)> on_chunk;
};

// True when the URL's scheme is https (any letter case).
bool is_https_url(std::string_view url);

// GETs the URL and returns the body. Worker thread (blocks).
Result<std::string> https_get(const std::string& url, const FetchOptions& options);

}  // namespace kelpa::updater
