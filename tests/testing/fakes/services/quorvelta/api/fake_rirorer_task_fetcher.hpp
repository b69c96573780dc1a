#pragma once
// The one fake task source: answers from a script and records its calls.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <exception>
#include <functional>
#include <variant>
#include <vector>

#include "data/rirorer_task.hpp"
#include "services/quorvelta/api/rirorer_task_fetcher.hpp"

namespace rirorer::testing {

// Answers each fetch with the next entry of its script (a task, none, or an
// error to throw, as it is or of its own kind through an exception_ptr); an
// exhausted script answers none. Records every call, then runs `on_fetch`
// (what happens while the request is under way).
class ScriptedFetcher : public services::quorvelta::RirorerTaskFetcher {
 public:
  using Answer = std::variant<std::optional<data::RirorerTask>, std::runtime_error, std::exception_ptr>;

  std::deque<Answer> available;  // answers of fetch_available_task
  std::deque<Answer> by_id;      // answers of fetch_task
  std::vector<std::string> calls;
  std::function<void()> on_fetch;

  std::optional<data::RirorerTask> fetch_available_task() override {
    calls.push_back("fetch_available_task");
    if (on_fetch) on_fetch();
    return next(available);
  }
  std::optional<data::RirorerTask> fetch_task(const std::string& task_id) override {
    calls.push_back("fetch_task(" + task_id + ")");
    if (on_fetch) on_fetch();
    return next(by_id);
  }

 private:
  static std::optional<data::RirorerTask> next(std::deque<Answer>& script) {
    if (script.empty()) return std::nullopt;
    Answer answer = std::move(script.front());
    script.pop_front();
    if (auto* error = std::get_if<std::runtime_error>(&answer)) throw *error;
    if (auto* error = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*error);
    return std::get<std::optional<data::RirorerTask>>(std::move(answer));
  }
};

}  // namespace rirorer::testing
