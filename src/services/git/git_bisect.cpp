// Finding the commit that broke a test: the commit before a moment, and
// git's own bisect driven one verdict at a time. git keeps the bisect's state
// in the clone; nothing is held here between calls. Failures are logged at
// `error` only (never shown to the operator), and some are passed on.
#include <chrono>

#include <fmt/format.h>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::services::git {

namespace {

// "%Y-%m-%d %H:%M" of an ISO 8601 date or date and time, the wall clock as
// written: a zone in the text is left aside, not applied.
std::string git_log_moment(const std::string& date_str) {
  using namespace std::chrono;
  const auto written = floor<minutes>(core::parse_iso_datetime_parts(date_str).written);
  const auto day = floor<days>(written);
  const year_month_day date{day};
  const hh_mm_ss<minutes> time{written - day};
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count());
}

}  // namespace

std::optional<std::string> GitServiceLocal::get_commit_before_date(const std::string& local_dir,
                                                                   const std::string& date_str) {
  try {
    return run_git(local_dir, {"log", "-1", "--before=" + git_log_moment(date_str), "--pretty=format:%H"});
  } catch (const std::exception& error) {
    _git_logger().error("Error getting commit: {}", error.what());
    return std::nullopt;
  }
}

void GitServiceLocal::start_bisect_process(const std::string& local_dir, const std::string& bad_commit,
                                           const std::string& good_commit) {
  try {
    run_git(local_dir, {"bisect", "reset"});
    const std::string output = run_git(local_dir, {"bisect", "start", bad_commit, good_commit});
    _git_logger().debug("Bisect process started: {}", output);
  } catch (const std::exception& error) {
    _git_logger().error("Error starting bisect process: {}", error.what());
  }
}

std::string GitServiceLocal::evaluate_bisect(const std::string& local_dir, const std::string& result) {
  try {
    std::string output = run_git(local_dir, {"bisect", result});
    _git_logger().debug("Bisect {} output: {}", result, output);
    return output;
  } catch (const std::exception& error) {
    _git_logger().error("Error evaluating bisect: {}", error.what());
    throw;
  }
}

std::string GitServiceLocal::get_current_commit(const std::string& local_dir) {
  try {
    return run_git(local_dir, {"rev-parse", "HEAD"});
  } catch (const std::exception& error) {
    _git_logger().error("Error getting current commit: {}", error.what());
    throw;
  }
}

void GitServiceLocal::reset_bisect_process(const std::string& local_dir) {
  try {
    run_git(local_dir, {"bisect", "reset"});
  } catch (const std::exception& error) {
    _git_logger().error("Error resetting bisect process: {}", error.what());
  }
}

}  // namespace rirorer::services::git
