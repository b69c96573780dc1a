#pragma once
// Test doubles of the phase middleware tests: a platform client that
// records the phase operations (callable from the sender thread), and a
// collector of every record that reaches the package's root logger.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/rirorer_task.hpp"
#include "services/quorvelta/quorvelta_api_service.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow::middleware::testing {

using services::quorvelta::PhaseLogEntry;

struct ApiCall {
  std::string op;  // "get_rirorer_task", "create_phase", "update_logs", "update_phase"
  std::string task_id;
  std::optional<std::string> phase_id;
  std::string name;                   // create_phase
  std::vector<PhaseLogEntry> logs;    // update_logs
  std::optional<std::string> status;  // update_phase
};

// Records every phase operation; each answer comes from a hook the test
// sets before the client is used (defaults: an IN_PROGRESS task, phase
// "p-1", accepted logs and statuses).
class RecordingApi : public services::quorvelta::QuorveltaApiService {
 public:
  std::function<std::optional<data::RirorerTask>(const std::string&)> on_get_task = [](const std::string& id) {
    std::optional<data::RirorerTask> task(std::in_place);
    task->id.emplace(id);
    task->status.emplace("IN_PROGRESS");
    return task;
  };
  std::function<std::optional<std::string>(const std::string&, const std::string&)> on_create_phase =
      [](const std::string&, const std::string&) { return std::optional<std::string>("p-1"); };
  // Runs on the sender thread for batches; may block or throw.
  std::function<bool(const std::vector<PhaseLogEntry>&)> on_update_logs = [](const std::vector<PhaseLogEntry>&) {
    return true;
  };
  std::function<bool(const std::string&)> on_update_phase = [](const std::string&) { return true; };
  // Called when the last reference goes, on whichever thread drops it.
  std::function<void()> on_destroyed;

  ~RecordingApi() override {
    if (on_destroyed) on_destroyed();
  }

  std::optional<data::RirorerTask> get_rirorer_task(const std::string& task_id) override {
    record({"get_rirorer_task", task_id, std::nullopt, "", {}, std::nullopt});
    return on_get_task(task_id);
  }
  std::optional<std::string> create_phase(const std::string& task_id, const std::string& name) override {
    record({"create_phase", task_id, std::nullopt, name, {}, std::nullopt});
    return on_create_phase(task_id, name);
  }
  bool update_logs(const std::string& task_id, const std::optional<std::string>& phase_id,
                   const std::optional<std::vector<PhaseLogEntry>>& logs) override {
    record({"update_logs", task_id, phase_id, "", logs.value_or(std::vector<PhaseLogEntry>{}), std::nullopt});
    return on_update_logs(logs.value_or(std::vector<PhaseLogEntry>{}));
  }
  bool update_phase(const std::string& task_id, const std::optional<std::string>& phase_id,
                    const std::optional<std::string>& status) override {
    record({"update_phase", task_id, phase_id, "", {}, status});
    return on_update_phase(status.value_or(""));
  }

  std::vector<ApiCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const ApiCall& call : calls()) out.push_back(call.op);
    return out;
  }
  // The entries of every update_logs call, one list per call.
  std::vector<std::vector<PhaseLogEntry>> batches() const {
    std::vector<std::vector<PhaseLogEntry>> out;
    for (const ApiCall& call : calls())
      if (call.op == "update_logs") out.push_back(call.logs);
    return out;
  }
  // The messages of every shipped entry, in order.
  std::vector<std::string> shipped_messages() const {
    std::vector<std::string> out;
    for (const auto& batch : batches())
      for (const auto& entry : batch) out.push_back(entry.message);
    return out;
  }
  // Waits in real time (event-driven) for at least `count` calls.
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
  }

 private:
  void record(ApiCall call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ApiCall> calls_;
};

struct SeenRecord {
  std::string logger;
  std::string level;
  std::string message;
  std::string exc_text;
  std::chrono::system_clock::time_point created;
};

// Collects every record that reaches the package's root logger (or, with
// another name, that logger), without stopping its propagation; lowers the
// logger's level to TRACE while it lives.
class RecordCollector {
 public:
  explicit RecordCollector(const std::string& logger_name = "rirorer") : capture_(logger_name, logging::TRACE) {}

  std::vector<SeenRecord> records() const {
    std::vector<SeenRecord> out;
    for (const auto& record : capture_.records())
      out.push_back({record.logger_name, record.levelname, record.message, record.exc_text, record.created});
    return out;
  }
  // The records of one logger, as "LEVEL message".
  std::vector<std::string> lines(const std::string& logger_name) const { return capture_.lines_of(logger_name); }
  void clear() { capture_.clear(); }
  bool has(const std::string& level, const std::string& message) const {
    for (const SeenRecord& record : records())
      if (record.level == level && record.message == message) return true;
    return false;
  }

 private:
  rirorer::testing::LogCapture capture_;
};

}  // namespace rirorer::workflow::middleware::testing
