/*
 * Reads minisign public keys and checks signatures over a block of bytes. Both entry points first
 * make sure libsodium is up, then strip an optional outer base64 layer, split the text into lines
 * and decode the binary fields, whose exact lengths are checked before their bytes are read.
 * verify then compares the key ids, checks the signature over the data, and last the global
 * signature over the trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>  // crypto_sign_verify_detached, crypto_generichash, sodium_base642bin

#include <algorithm>
#include <optional>
#include <vector>

namespace kelpa::updater::minisign {

namespace {

// libsodium is initialised once; when that fails its functions must not be called, so no
// signature can be checked.
bool sodium_ready() {
  // A static local is set up once even when threads race here. sodium_init returns 1 when the
  // library was already initialised, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

AppError sodium_unavailable() { return AppError::io("signature checks unavailable: libsodium failed to initialise"); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  text = trim(text);
  // Four characters carry three bytes, so 56 characters need 42. The extra 3 cover the rounding
  // down and keep the buffer non-empty for empty text; the real length comes back in len.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t len = 0;
  // With no end pointer passed, characters left over after the base64 make the decode fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The views point into the caller's text, which must outlive them. Blank lines are kept, because
// verify finds its fields by line position.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The text of a minisign file, decoding one layer of base64 when it is wrapped that way.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  // A bare key line is valid base64 too, but it decodes to binary without the comment prefix, so
  // the text is then returned undecoded.
  if (auto decoded = base64_decode(text)) {
    std::string inner(decoded->begin(), decoded->end());
    if (std::string_view(inner).starts_with("untrusted comment:")) return inner;
  }
  return std::string(text);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return sodium_unavailable();
  std::string file = unwrap(text);
  auto lines = lines_of(file);
  std::string_view key_line;
  for (auto l : lines) {
    if (!trim(l).empty() && !l.starts_with("untrusted comment:")) { key_line = trim(l); break; }
  }
  auto raw = base64_decode(key_line);
  // Two algorithm bytes, 8 of key id and 32 of key make 42.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return AppError::io("invalid update public key");
  }
  PublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<void> verify(const PublicKey& key, std::string_view signature_text, std::string_view data) {
  if (!sodium_ready()) return sodium_unavailable();
  std::string file = unwrap(signature_text);
  auto lines = lines_of(file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: ")) {
    return AppError::io("signature is not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // Here it is 2 + 8 + 64 = 74, and the global signature is a bare 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return AppError::io("signature is malformed");
  }
  // The case of the second letter tells whether the signature covers the BLAKE2b hash of the data
  // or the data itself.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool plain = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !plain) return AppError::io("signature uses an unknown algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return AppError::io("signature was made with another key");
  }
  const std::uint8_t* signature = sig->data() + 10;

  int rc;
  if (prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                       nullptr, 0);
    rc = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return AppError::io("signature verification failed: the bundle does not match its signature");

  // The global signature binds the trusted comment to the signature.
  std::string_view comment = lines[2].substr(std::string_view("trusted comment: ").size());
  // The signed bytes are the 64 of the signature followed by the comment text without its prefix.
  std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
    return AppError::io("signature verification failed: the trusted comment was altered");
  }
  return ok();
}

}  // namespace kelpa::updater::minisign
