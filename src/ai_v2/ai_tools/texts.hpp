#pragma once
// The texts an edit is made of, and the errors of the search-and-replace
// engine that callers tell apart.
#include <array>
#include <string>

#include "support/core/errors.hpp"

namespace rirorer::ai_v2::ai_tools {

// The search text, the replace text and the original text, in this order.
using Texts = std::array<std::u32string, 3>;
// The preprocessing flags of one attempt: strip blank lines, relative
// indentation, reverse lines.
using Preproc = std::array<bool, 3>;

// The search text occurs more than once: no attempt can place the edit
// safely. A value error without message, so that a handler of value errors
// receives it too.
class SearchTextNotUnique : public core::InvalidValueError {
 public:
  SearchTextNotUnique() : core::InvalidValueError("") {}
  const char* kind() const noexcept override { return "SearchTextNotUnique"; }
};

// A relative-indentation form with a line missing from its last pair. Not a
// value error: an attempt does not turn it into "no result".
class IndexError : public core::Error {
 public:
  using core::Error::Error;
  const char* kind() const noexcept override { return "IndexError"; }
};
// Texts the line strategy cannot encode one character per line (the
// message is the offending text, or empty). Not a value error either.
class AssertionError : public core::Error {
 public:
  using core::Error::Error;
  const char* kind() const noexcept override { return "AssertionError"; }
};
// A git step of a cherry-pick strategy failed; the message names the
// command line and git's error output (or the time-out).
class GitCommandError : public core::Error {
 public:
  using core::Error::Error;
  const char* kind() const noexcept override { return "GitCommandError"; }
};

}  // namespace rirorer::ai_v2::ai_tools
