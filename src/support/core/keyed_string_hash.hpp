#pragma once
// The hash of a text that comes from outside, for a hash table indexed by
// such texts (the members of a JSON object, the keys of a YAML mapping):
// SipHash-2-4 (libsodium's crypto_shorthash) keyed by a secret drawn at
// random on the first call in this process. Keys from outside cannot be
// chosen to collide, which with a fixed hash would make filling the table
// cost O(n²). Its values differ from one process to the next; nothing may
// keep them.
//
//   the first call, no random source   the process stops (abort): no such
//                                      table could be filled safely
#include <cstddef>
#include <string_view>

namespace rirorer::core {

std::size_t keyed_string_hash(std::string_view text) noexcept;

}  // namespace rirorer::core
