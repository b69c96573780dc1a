#pragma once
// Error kinds of the agent SDK layer. Callers tell these apart; anything else
// the layer raises is an ordinary error of the layers below.
#include <string>

#include "support/process/errors.hpp"

namespace rirorer::agent_sdk {

// The agent program was not found (on the child's PATH, or at the path given).
class CLINotFoundError : public process::ProgramNotFoundError {
 public:
  using ProgramNotFoundError::ProgramNotFoundError;
  const char* kind() const noexcept override { return "CLINotFoundError"; }
};

// The conversation with the agent program broke down (no answer to the
// opening handshake, an answer that refuses it, input that cannot be written).
class CLIConnectionError : public core::Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "CLIConnectionError"; }
};

// The agent program ended with a non-zero exit code (a negative one: the
// number of the signal that ended it).
class ProcessError : public core::Error {
 public:
  ProcessError(int exit_code, const std::string& message) : Error(message), exit_code_(exit_code) {}
  const char* kind() const noexcept override { return "ProcessError"; }
  int exit_code() const noexcept { return exit_code_; }

 private:
  int exit_code_;
};

// A line of the agent program's output is not JSON, or is longer than the
// buffer allows.
class CLIJSONDecodeError : public core::Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "CLIJSONDecodeError"; }
};

// A message of a known kind lacks what that kind must carry.
class MessageParseError : public core::Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "MessageParseError"; }
};

// A stop was requested while the layer waited. Deliberately not a
// std::exception: handlers for ordinary errors let it pass on to whoever
// asked for the stop.
struct StopRequested {};

}  // namespace rirorer::agent_sdk
