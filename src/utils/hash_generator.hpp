#pragma once
// Short random identifiers and short content hashes, as lowercase hex digits.
#include <string>
#include <string_view>

namespace rirorer::utils {

// The first `length` of the 32 hex digits of a fresh random (version 4) UUID
// written without hyphens. A length above 32 gives all 32, one below 1 gives "".
std::string generate_unique_uuid(int length = 8);

// 2 * `num_bytes` lower-case hex digits of bytes from the system's strong
// random source; core::RuntimeError when it cannot give them.
std::string generate_random_hex(int num_bytes);

// The first `length` of the 64 hex digits of the SHA-256 digest of `text`
// (its UTF-8 bytes). A length above 64 gives all 64, one below 1 gives "".
std::string generate_hash(std::string_view text, int length = 8);

}  // namespace rirorer::utils
