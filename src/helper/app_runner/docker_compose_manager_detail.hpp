#pragma once
// What the compose manager's source files share: the module logger and the
// ways they run docker.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"

#include "support/core/clock.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/checked_run.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::helper::app_runner::detail {

inline constexpr logging::FileLogger<"rirorer.helper.app_runner.docker_compose_manager"> logger{};

std::chrono::nanoseconds to_nanos(core::Seconds seconds);

// `options` with none of the worker's credentials in the child's
// environment: docker compose reads `${...}` of the customer's compose file
// from its own environment, and every docker call of the manager goes so.
process::SpawnOptions docker_command(process::SpawnOptions options);

// Null stdin, a new session, both streams captured apart; `check`: a
// non-zero exit is a process::CommandFailedError.
process::RunResult run_captured(const std::vector<std::string>& argv, core::Seconds timeout, bool check = true);
// The same with standard error merged into standard output, read as a log:
// past utils::LOG_END_BYTES only its end is kept (process::CaptureBound::KeepTail).
process::RunResult run_merged(const std::vector<std::string>& argv, core::Seconds timeout, bool check = true);
// Both streams apart, each read as a log as run_merged reads it; no check.
process::RunResult run_captured_logs(const std::vector<std::string>& argv, core::Seconds timeout);

// What one main-application reader thread uses (compose_log_streams.cpp).
struct ReaderState;

}  // namespace rirorer::helper::app_runner::detail

namespace rirorer::helper::app_runner {

// A main-application reader: its thread and the state it shares.
struct DockerComposeManager::LogReader {
  std::shared_ptr<detail::ReaderState> state;
  std::thread thread;
};

}  // namespace rirorer::helper::app_runner
