/*
 * Runs libsodium's short hash over the text with one lazily created key shared by all threads, and
 * returns the digest as an integer.
 */
#include "support/core/keyed_string_hash.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rirorer::core {
namespace {

using HashKey = std::array<unsigned char, crypto_shorthash_KEYBYTES>;

// Drawn once, on the first text hashed in this process (thread-safe as a
// function-local static).
const HashKey& process_hash_key() {
  static const HashKey key = [] {
    // A return of 1 means the library was already initialised, so only a negative result counts as
    // failure.
    if (sodium_init() < 0) {
      std::fputs("no random source for the keyed string hash\n", stderr);
      std::abort();
    }
    HashKey drawn;
    crypto_shorthash_keygen(drawn.data());
    return drawn;
  }();
  return key;
}

}  // namespace

std::size_t keyed_string_hash(std::string_view text) noexcept {
  static_assert(crypto_shorthash_BYTES == sizeof(std::uint64_t));
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), process_hash_key().data());
  std::uint64_t hash = 0;
  // The digest bytes are taken in native order; a 32-bit size_t then keeps just the low half.
  std::memcpy(&hash, out, sizeof hash);
  return static_cast<std::size_t>(hash);
}

}  // namespace rirorer::core
