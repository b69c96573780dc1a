/*
 * Sends one GET and turns three kinds of client failure into text, so that a caller tells a failed
 * probe by its absent status instead of by an exception.
 */
#include "helper/app_runner/http_probe.hpp"

#include "support/http/errors.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::helper::app_runner {

ProbeAnswer probe_address(http::HttpClient& client, const std::string& url, core::Seconds timeout) {
  http::Request request;
  request.method = "GET";
  request.url = url;
  request.connect_timeout = timeout;
  request.read_timeout = timeout;
  request.total_timeout = timeout;
  try {
    // The status goes back unjudged; which one means "up" is the caller's decision.
    return {client.send(request).status, {}};
  } catch (const core::ConnectionError& error) {
    return {std::nullopt, error.what()};
  } catch (const core::TimeoutError& error) {
    return {std::nullopt, error.what()};
  } catch (const core::RequestError& error) {
    return {std::nullopt, error.what()};
  }
}

}  // namespace rirorer::helper::app_runner
