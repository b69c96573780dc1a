#pragma once
// The error of a failed test rerun: a message and nothing else.
#include "support/core/errors.hpp"

namespace rirorer::workflow {

class RetestError : public core::Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "RetestError"; }
};

}  // namespace rirorer::workflow
