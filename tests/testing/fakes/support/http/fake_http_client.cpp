/*
 * Answers requests from memory: under one lock, send notes the request and takes the oldest queued
 * response, so two threads can't get the same queued one. With the queue empty it returns a copy
 * of the standing response, which therefore serves any number of requests.
 */
#include "testing/fakes/support/http/fake_http_client.hpp"

namespace rirorer::testing {

void FakeHttpClient::answer(http::Response response) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(response));
}

void FakeHttpClient::answer_always(http::Response response) {
  std::lock_guard lock(mutex_);
  standing_ = std::move(response);
}

http::Response FakeHttpClient::send(const http::Request& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (queue_.empty()) return standing_;
  http::Response next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

std::vector<http::Request> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace rirorer::testing
