/*
 * Shortens a long text at a character boundary; the number of bytes left out counts from that cut,
 * not from `bound`.
 */
#include "support/logging/excerpt.hpp"

#include "support/core/pytext.hpp"

namespace rirorer::logging {

std::string excerpt(std::string_view text, std::size_t bound) {
  if (text.size() <= bound) return std::string(text);
  const std::size_t kept = core::character_boundary_before(text, bound);
  return std::string(text.substr(0, kept)) + " [... " + std::to_string(text.size() - kept) + " more bytes left out]";
}

}  // namespace rirorer::logging
