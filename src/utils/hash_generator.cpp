/*
 * Produces lowercase hex strings from a random UUID, from random bytes or from a SHA-256 digest.
 * The UUID and digest forms build their full digit string first and share one helper that cuts it
 * to the requested length. Failures reported by OpenSSL become core::RuntimeError.
 */
#include "utils/hash_generator.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/core/errors.hpp"

namespace rirorer::utils {

namespace {

// Clamped before the cast, since a negative length would turn into a huge unsigned count and
// return every digit.
std::string prefix(const std::string& digits, int length) {
  return digits.substr(0, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(digits.size()))));
}

}  // namespace

std::string generate_unique_uuid(int length) {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters of UUID text plus the terminating null.
  std::array<char, 37> text{};
  uuid_unparse_lower(uuid, text.data());
  std::string digits(text.data());
  std::erase(digits, '-');
  return prefix(digits, length);
}

std::string generate_random_hex(int num_bytes) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(num_bytes, 0)));
  // RAND_bytes returns 1 on success only. A count of zero or less leaves the buffer empty and
  // gives "".
  if (!bytes.empty() && RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw core::RuntimeError("The strong random source gave no bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (unsigned char byte : bytes) {
    // High half first: byte 0xA7 becomes "a7".
    digits += kHex[byte >> 4];
    digits += kHex[byte & 0xF];
  }
  return digits;
}

// Equal texts always give equal results, but a cut can collide: 8 digits tell apart only 16^8,
// about 4.3 billion, values.
std::string generate_hash(std::string_view text, int length) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
    throw core::RuntimeError("SHA-256 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  digits.reserve(2 * size);
  // The buffer has room for the largest digest; only the `size` bytes written, 32 for SHA-256, are
  // converted.
  for (unsigned int i = 0; i < size; ++i) {
    digits += kHex[digest[i] >> 4];
    digits += kHex[digest[i] & 0x0F];
  }
  return prefix(digits, length);
}

}  // namespace rirorer::utils
