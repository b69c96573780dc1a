#pragma once
// Masking of secrets in JSON before it reaches a log line or a debug dump.
#include <string_view>

#include "support/core/json_map.hpp"

namespace rirorer::data {

// Whether a member of that name holds a secret: access tokens, passwords,
// API keys, credentials (the name compared without regard to case).
bool is_secret_key(std::string_view key);

// A copy of `value` in which every text held under a secret key (at any depth)
// and the "value" of every entry of a "storedValues" list is replaced by MASK.
// Nulls, numbers and the shape of the document are kept, so the dump still
// shows which secrets were present. Use it on raw platform replies as well as
// on records' to_dict.
core::Json redact_secrets(const core::Json& value);

}  // namespace rirorer::data
