#pragma once
// The failure of a `git` command run by the git service.
#include "support/core/errors.hpp"

namespace rirorer::services::git {

// git exited non-zero, or ran out of time and was killed: the message names
// git's standard error as it wrote it (registered secrets and URL credentials
// hidden), or the time-out. A core::RuntimeError, unlike the
// failures of libgit2.
class GitCommandError : public core::RuntimeError {
 public:
  using core::RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "GitCommandError"; }
};

}  // namespace rirorer::services::git
