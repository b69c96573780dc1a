#pragma once
// Error kinds of the process layer. Everything else it raises is a
// core::OSError (through core::throw_os_error) or a core::InvalidValueError
// for options that make no sense.
#include <cstddef>
#include <string>

#include "support/core/errors.hpp"

namespace rirorer::process {

// The program of a spawn is not on PATH, or its path names no file.
class ProgramNotFoundError : public core::FileNotFoundError {
 public:
  using FileNotFoundError::FileNotFoundError;
  const char* kind() const noexcept override { return "ProgramNotFoundError"; }
};

// No process with that id exists (any more).
class NoSuchProcessError : public core::OSError {
 public:
  using OSError::OSError;
  const char* kind() const noexcept override { return "NoSuchProcessError"; }
};

// The process exists but this program may not signal it.
class AccessDeniedError : public core::PermissionError {
 public:
  using PermissionError::PermissionError;
  const char* kind() const noexcept override { return "AccessDeniedError"; }
};

// A captured stream passed its bound (SpawnOptions::max_captured_bytes).
class OutputTooLargeError : public core::RuntimeError {
 public:
  OutputTooLargeError(const std::string& message, std::size_t bound) : RuntimeError(message), bound_(bound) {}
  const char* kind() const noexcept override { return "OutputTooLargeError"; }
  // The bound the stream passed, in bytes: it came to more than that.
  std::size_t bound() const noexcept { return bound_; }

 private:
  std::size_t bound_;
};

}  // namespace rirorer::process
