#pragma once
// What the compose manager's source files share: the module logger and the
// ways they run docker.
#include <chrono>
#include <string>
#include <vector>

#include "support/core/clock.hpp"
#include "support/process/checked_run.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::helper::app_runner::detail {

utils::MyLogger& logger();

std::chrono::nanoseconds to_nanos(core::Seconds seconds);

// Null stdin, a new session, both streams captured apart; `check`: a
// non-zero exit is a process::CommandFailedError.
process::RunResult run_captured(const std::vector<std::string>& argv, core::Seconds timeout, bool check = true);
// The same with standard error merged into standard output.
process::RunResult run_merged(const std::vector<std::string>& argv, core::Seconds timeout, bool check = true);

// "STDERR:\n<err>\n" / "STDOUT:\n<out>\n" blocks of the failure texts.
std::string labelled_block(const char* label, const std::string& text);

}  // namespace rirorer::helper::app_runner::detail
