/*
 * Answers a request path with a decompressed file from an in-memory table, its content type and,
 * for HTML, a content security policy. serve decodes the path, tries several keys in turn and
 * takes the first file that decompresses. The type comes from the key's extension or, failing
 * that, from the first bytes. The policy is the caller's with the table's script hashes added, and
 * script_hash produces hashes in the form a policy expects.
 */
#include "web_assets/asset_table.h"

#include <brotli/decode.h>  // BrotliDecoderDecompressStream
#include <sodium.h>         // crypto_hash_sha256, sodium_bin2base64

#include <algorithm>
#include <array>
#include <vector>

namespace kelpa::web_assets {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is kept as written, as browsers do.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the input, so a trailing "%4" is kept as it is. Decoding is a
    // single pass: "%2541" becomes "%41", not "A".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

const EmbeddedFile* find_file(const AssetTable& table, std::string_view key) {
  for (const auto& f : table.files) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Unpacks through a 64 KiB buffer, so a result of 150,000 bytes takes at least three rounds. Each
// round appends only what the decoder wrote, the buffer size less avail_out.
std::optional<std::string> decompress(const EmbeddedFile& file) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 64 * 1024> buf;
  std::size_t avail_in = file.size;
  const std::uint8_t* next_in = file.data;
  BrotliDecoderResult r;
  do {
    std::size_t avail_out = buf.size();
    std::uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is judged, so the failing return frees it too. Bytes left over
  // after a complete stream also count as failure.
  BrotliDecoderDestroyInstance(st);
  // Truncated input ends in NEEDS_MORE_INPUT: as broken as a corrupt stream.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

// Rebuilds the policy directive by directive, dropping empty ones. With one hash H, "default-src
// 'self'; script-src 'self';" becomes "default-src 'self'; script-src 'self' H". Without a
// script-src, one holding just the hashes is added at the end, unless there are none.
std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> hashes) {
  std::vector<std::string> directives;
  bool has_script_src = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view d = trim(policy.substr(start, end - start));
    if (!d.empty()) {
      std::string text(d);
      std::string_view name = d.substr(0, d.find(' '));
      if (name == "script-src") {
        has_script_src = true;
        for (auto h : hashes) text += " " + std::string(h);
      }
      directives.push_back(std::move(text));
    }
    start = end + 1;
  }
  if (!has_script_src && !hashes.empty()) {
    std::string text = "script-src";
    for (auto h : hashes) text += " " + std::string(h);
    directives.push_back(std::move(text));
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  struct Ext { std::string_view ext, type; };
  static constexpr Ext TYPES[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".ico", "image/x-icon"},      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},       {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".txt", "text/plain"},        {".map", "application/json"},
      {".wasm", "application/wasm"},
  };
  for (const auto& t : TYPES) {
    if (ends_with(path, t.ext)) return std::string(t.type);
  }
  // An unlisted extension is settled by content. The HTML test works on a lowered copy, while the
  // signatures below are compared with the raw bytes, since lowering would spoil "wOF2".
  std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 64));
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  lower = std::string(trim(lower));
  if (lower.starts_with("<!doctype html") || lower.starts_with("<html")) return "text/html";
  if (bytes.starts_with("wOF2")) return "font/woff2";
  if (bytes.starts_with("\x89PNG")) return "image/png";
  return "application/octet-stream";
}

// The single quotes are part of the policy syntax. The 32-byte digest becomes 44 base64
// characters, and the buffer has one more for the terminating zero. The hash covers the exact
// bytes, so even an added newline changes it.
std::string script_hash(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// For "docs/guide/" the keys tried are "/docs/guide", "/docs/guide.html", "/docs/guide/index.html"
// and "/index.html". An unknown path thus gets the start page, typed by the key found rather than
// the one asked for. A file that fails to decompress is passed over, and nullopt means no
// candidate worked.
std::optional<ServedAsset> serve(const AssetTable& table, std::string_view request_path,
                                 std::string_view policy) {
  std::string path = percent_decode(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path = "/index.html";

  const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const EmbeddedFile* file = find_file(table, key);
    if (!file) continue;
    auto bytes = decompress(*file);
    if (!bytes) continue;
    ServedAsset out;
    out.key = key;
    out.content_type = content_type_for(key, *bytes);
    if (out.content_type == "text/html" && !policy.empty()) {
      out.csp = policy_with_script_hashes(policy, table.script_hashes);
    }
    // Moved last, because content_type_for still reads the bytes above.
    out.bytes = std::move(*bytes);
    return out;
  }
  return std::nullopt;
}

}  // namespace kelpa::web_assets
