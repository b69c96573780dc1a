#pragma once
// The sections the debug-and-plan prompt builds from the agent work
// folder's progress log, for tests. Each is "" when there is nothing to
// report.
//
//   _build_prior_attempts_section               the last MAX_PRIOR_ATTEMPTS "iteration_archived"
//                                               entries, oldest first, with their archived files
//                                               and remaining errors
//   _build_previous_plan_lint_failure_section   the latest "plan_lint_archive" entry, unless the
//                                               last iteration archive is later (text order of
//                                               the time stamps; equal ones still show it)
#include <string>

namespace rirorer::workflow::prompts::detail {

inline constexpr std::size_t MAX_PRIOR_ATTEMPTS = 5;

std::string _build_prior_attempts_section(const std::string& workdir);
std::string _build_previous_plan_lint_failure_section(const std::string& workdir);

}  // namespace rirorer::workflow::prompts::detail
