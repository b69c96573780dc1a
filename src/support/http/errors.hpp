#pragma once
// Failures of an HTTP request. An HTTP status is never one of them: every
// answer of the server comes back as a Response. The kinds are told apart by
// what a caller may safely do next:
//   ConnectError    the request never reached the server (refused, unknown
//                   host, unreachable network), so sending it again is safe;
//   ConnectTimeout  no connection within the connect time-out (same);
//   ReadTimeout     connected, but the transfer stalled longer than the read
//                   time-out or the total time-out ran out: the server may
//                   have acted on the request;
//   RequestError    everything else (malformed or unsupported URL, TLS
//                   failure, connection lost mid-transfer, too many redirects);
//   ResponseTooLarge  the answer came, but its body (content encodings
//                   undone) is longer than the client's bound: like a body
//                   that is no JSON, a reply that cannot be read, so it is a
//                   core::InvalidValueError, which no retry repeats.
// Messages carry the transport's own text and the method and URL, with the
// URL's credentials removed and its query values masked. A retry catches the
// core kinds: core::ConnectionError, core::TimeoutError, core::RequestError.
#include "support/core/errors.hpp"

namespace rirorer::http {

class ConnectError : public core::ConnectionError {
 public:
  using ConnectionError::ConnectionError;
  const char* kind() const noexcept override { return "ConnectError"; }
};

class ConnectTimeout : public core::TimeoutError {
 public:
  using TimeoutError::TimeoutError;
  const char* kind() const noexcept override { return "ConnectTimeout"; }
};

class ReadTimeout : public core::TimeoutError {
 public:
  using TimeoutError::TimeoutError;
  const char* kind() const noexcept override { return "ReadTimeout"; }
};

class RequestError : public core::RequestError {
 public:
  using core::RequestError::RequestError;
  const char* kind() const noexcept override { return "RequestError"; }
};

class ResponseTooLarge : public core::InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
  const char* kind() const noexcept override { return "ResponseTooLarge"; }
};

}  // namespace rirorer::http
