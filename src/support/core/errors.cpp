/*
 * Builds the list text of a failed copy and turns errno values into the error kinds callers catch,
 * with plain OSError for the rest.
 */
#include "support/core/errors.hpp"

#include <cerrno>
#include <cstring>

namespace rirorer::core {

namespace {
std::string describe(const std::vector<CopyError::Entry>& entries) {
  std::string text = "Copy failed for " + std::to_string(entries.size()) + " entr" +
                     (entries.size() == 1 ? "y" : "ies") + ":";
  for (const auto& e : entries) text += "\n  '" + e.source + "' -> '" + e.destination + "': " + e.reason;
  return text;
}
}  // namespace

// The base is initialised before the member, so describe() reads the entries before they are moved
// away.
CopyError::CopyError(std::vector<Entry> entries) : OSError(describe(entries)), entries_(std::move(entries)) {}

// Takes the code as an argument, so callers should save errno before other calls, including
// building `what`, can change it.
void throw_os_error(int err, const std::string& what) {
  std::string message = what + ": " + std::strerror(err);
  switch (err) {
    case ENOENT: throw FileNotFoundError(message);
    case ENOTDIR: throw NotADirectoryError(message);
    case EISDIR: throw IsADirectoryError(message);
    case EEXIST:
    case ENOTEMPTY: throw FileExistsError(message);
    case EACCES:
    case EPERM: throw PermissionError(message);
    case ETIMEDOUT: throw TimeoutError(message);
    case ECONNREFUSED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case ENETUNREACH: throw ConnectionError(message);
    default: throw OSError(message);
  }
}

}  // namespace rirorer::core
