// The container git service's read side: diffs, changed files, the commit
// before a date, and the bisect steps.
#include <chrono>
#include <set>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "services/git/detail/docker_steps.hpp"
#include "services/git/detail/local_steps.hpp"
#include "services/git/docker_git_service.hpp"
#include "support/core/pytext.hpp"
#include "support/process/errors.hpp"

namespace rirorer::services::git {

namespace {

// The clock fields of an ISO 8601 time as a UTC time: an offset is dropped,
// not applied. The whole text is parsed first, so a bad one fails with the
// parser's own message.
std::chrono::system_clock::time_point wall_clock_time(const std::string& date_str) {
  const auto as_given = core::parse_iso_datetime(date_str);
  // An offset starts after the date (at least eight characters), its
  // separator and a two-digit hour; nothing before that is a '+', '-' or
  // 'Z' of an offset.
  constexpr std::size_t earliest_offset = 11;
  const std::size_t sign = date_str.find_last_of("+-Z");
  if (sign == std::string::npos || sign < earliest_offset) return as_given;
  return core::parse_iso_datetime(std::string_view(date_str).substr(0, sign));
}

// git and one of the listings of what is uncommitted.
std::vector<std::string> git_listing(const std::vector<std::string>& listing) {
  std::vector<std::string> command{"git"};
  command.insert(command.end(), listing.begin(), listing.end());
  return command;
}

// The patch that `run_diff` gives, its length logged; on a failure the empty
// text, so that the combined diff goes on without that section. A patch
// past the bound of a command's output is a change too large to show: a
// note stands in its place, so that no reader takes it for no change.
template <typename RunDiff>
std::string patch_or_note(std::string_view which, std::string_view command, const RunDiff& run_diff) {
  auto& log = _docker_git_logger();
  try {
    std::string patch = run_diff();
    log.debug("git command {} diff length: {}", which, core::code_point_count(patch));
    return patch;
  } catch (const process::OutputTooLargeError& error) {
    log.debug("Error getting {} diff: {}", which, error.what());
    log.warning("The {} diff ({}) is larger than {} bytes, the bound of a command's output; it is not shown", which,
                command, error.bound());
    return fmt::format("[the {} diff is larger than {} bytes and is not shown]\n", which, error.bound());
  } catch (const std::exception& error) {
    log.debug("Error getting {} diff: {}", which, error.what());
    return "";
  }
}

}  // namespace

// ---- the diff ----

std::string DockerGitService::get_current_diff(const std::string& local_dir) {
  auto& log = _docker_git_logger();
  try {
    log.debug_ui("Getting current diff of the local repository");
    log.debug("Local directory: {}", local_dir);
    const std::string status =
        core::py_strip(run_checked({"git", "status", "--porcelain"}, "Failed to get git status: "));
    log.debug_ui("Git status result: {}", status);
    if (status.empty()) {
      log.debug_ui("No changes found");
      return "";
    }
    const std::string staged = get_staged_diff_with_git();
    const std::string unstaged = get_unstaged_diff_with_git();
    return _combine_patches(staged, unstaged);
  } catch (const std::exception& error) {
    log.error("Error getting current diff: {}", error.what());
    throw;
  }
}

std::string DockerGitService::get_staged_diff_with_git() {
  return patch_or_note("staged", "git diff --cached",
                       [&] { return run_checked({"git", "diff", "--cached"}, "Failed to get staged diff: "); });
}

std::string DockerGitService::get_unstaged_diff_with_git() {
  return patch_or_note("unstaged", "git diff",
                       [&] { return run_checked({"git", "diff"}, "Failed to get unstaged diff: "); });
}

std::vector<std::string> DockerGitService::get_modified_files(const std::string& local_dir) {
  auto& log = _docker_git_logger();
  try {
    log.debug_ui("Getting modified files list for: {}", local_dir);
    std::set<std::string> files;
    for (const std::vector<std::string>& listing : _modified_listings()) {
      const DockerRunResult result = run_command(git_listing(listing));
      if (result.returncode != 0) continue;
      for (std::string& name : _listed_paths(result.stdout_text)) files.insert(std::move(name));
    }
    log.debug_ui("Found {} modified files", files.size());
    return {files.begin(), files.end()};
  } catch (const std::exception& error) {
    log.error("Error getting modified files: {}", error.what());
    return {};
  }
}

std::vector<std::string> DockerGitService::list_modified_files(const std::string& local_dir) {
  _docker_git_logger().debug_ui("Getting modified files list for: {}", local_dir);
  std::set<std::string> files;
  for (const std::vector<std::string>& listing : _modified_listings())
    for (std::string& name : _listed_paths(run_checked(git_listing(listing), "Failed to list the modified files: ")))
      files.insert(std::move(name));
  return {files.begin(), files.end()};
}

// ---- history ----

std::optional<std::string> DockerGitService::get_commit_before_date(const std::string&, const std::string& date_str) {
  try {
    const auto minute = std::chrono::floor<std::chrono::minutes>(wall_clock_time(date_str));
    const std::string before = fmt::format("--before={:%Y-%m-%d %H:%M}", minute);
    return core::py_strip(run_checked({"git", "log", "-1", before, "--pretty=format:%H"}, "Error: "));
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error getting commit: {}", error.what());
    return std::nullopt;
  }
}

void DockerGitService::reset_bisect_process(const std::string&) {
  try {
    run_command({"git", "bisect", "reset"});
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error resetting bisect process: {}", error.what());
  }
}

void DockerGitService::start_bisect_process(const std::string& local_dir, const std::string& bad_commit,
                                            const std::string& good_commit) {
  try {
    reset_bisect_process(local_dir);
    const std::string output = run_checked({"git", "bisect", "start", bad_commit, good_commit}, "Error: ");
    _docker_git_logger().debug("Bisect process started: {}", core::py_strip(output));
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error starting bisect process: {}", error.what());
  }
}

std::string DockerGitService::evaluate_bisect(const std::string&, const std::string& result) {
  try {
    std::string output = core::py_strip(run_checked({"git", "bisect", result}, "Error: "));
    _docker_git_logger().debug("Bisect {} output: {}", result, output);
    return output;
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error starting bisect process: {}", error.what());
    throw;
  }
}

std::string DockerGitService::get_current_commit(const std::string&) {
  try {
    return core::py_strip(run_checked({"git", "rev-parse", "HEAD"}, "Error: "));
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error starting bisect process: {}", error.what());
    throw;
  }
}

std::vector<RelatedCommit> DockerGitService::find_commits_by_diff(const std::string&, const std::string&,
                                                                  const std::string&, const std::optional<std::string>&,
                                                                  int) {
  return {};
}

std::vector<RelatedCommit> DockerGitService::search_related_commits(const std::string&, const std::string&,
                                                                    const std::optional<std::string>&, int) {
  return {};
}

}  // namespace rirorer::services::git
