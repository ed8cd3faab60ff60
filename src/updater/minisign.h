// minisign signatures (Ed25519, plain or BLAKE2b-prehashed) checked with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpa::updater::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the base64 of a minisign public key file (comment line and key
// line), or as the bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Verifies `data` against a signature given as the base64 of a minisign signature file (or
// the file's own text). Checks the key id, the signature over the data and the global
// signature over the trusted comment. Errors say "signature ..." so callers can tell them apart.
Result<void> verify(const PublicKey& key, std::string_view signature_text, std::string_view data);

}  // namespace kelpa::updater::minisign
