#pragma once
// The error kinds that callers tell apart. Every error of the system derives
// from Error, so a caller that only needs to know that something failed
// catches that.
#include <stdexcept>
#include <string>
#include <vector>

namespace rirorer::core {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // Short class-like name used where a message shows the kind of failure.
  virtual const char* kind() const noexcept { return "Error"; }
};

#define RIRORER_DEFINE_ERROR(Name, Base)                                \
  class Name : public Base {                                           \
   public:                                                             \
    using Base::Base;                                                  \
    const char* kind() const noexcept override { return #Name; }       \
  }

// A value that is outside what the operation accepts (bad option, bad file content).
RIRORER_DEFINE_ERROR(InvalidValueError, Error);
// A key or member that does not exist.
RIRORER_DEFINE_ERROR(KeyError, Error);
// An operating-system level failure (file system, process, socket).
RIRORER_DEFINE_ERROR(OSError, Error);
RIRORER_DEFINE_ERROR(FileNotFoundError, OSError);
RIRORER_DEFINE_ERROR(NotADirectoryError, OSError);
RIRORER_DEFINE_ERROR(IsADirectoryError, OSError);
RIRORER_DEFINE_ERROR(FileExistsError, OSError);
RIRORER_DEFINE_ERROR(PermissionError, OSError);
// Text that is not valid in its encoding (the message names the file where known).
RIRORER_DEFINE_ERROR(DecodeError, InvalidValueError);
RIRORER_DEFINE_ERROR(EncodeError, InvalidValueError);
RIRORER_DEFINE_ERROR(NotImplementedError, Error);
// A value of a type the operation does not take (known only at run time, as in JSON).
RIRORER_DEFINE_ERROR(TypeError, Error);
RIRORER_DEFINE_ERROR(TimeoutError, OSError);
// Network: the peer could not be reached at all.
RIRORER_DEFINE_ERROR(ConnectionError, OSError);
// Network: any other failure of a request (malformed or unsupported URL, TLS
// failure, too many redirects). The HTTP client's remaining failures derive
// from it, so a caller that retries requests catches this kind together with
// ConnectionError and TimeoutError.
RIRORER_DEFINE_ERROR(RequestError, Error);
RIRORER_DEFINE_ERROR(RuntimeError, Error);

// A copy that went on past failed entries; each failed entry is listed.
class CopyError : public OSError {
 public:
  struct Entry {
    std::string source;
    std::string destination;
    std::string reason;
  };
  explicit CopyError(std::vector<Entry> entries);
  const char* kind() const noexcept override { return "CopyError"; }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// Maps errno (as left by a failed system call) to the matching error kind.
[[noreturn]] void throw_os_error(int err, const std::string& what);

}  // namespace rirorer::core
