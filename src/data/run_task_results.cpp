/*
 * Reduces the node states of a graph run to its pull requests and test-run address, or to a
 * critical failure text. Both extractors walk the states in the given order and stop at the first
 * one that has something to give, so the order of the entries decides the result. Neither depends
 * on the other having run, and both treat a null pointer like an empty list.
 */
#include "data/run_task_results.hpp"

#include "data/record_text.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::data {
namespace {

constexpr logging::FileLogger<"rirorer.data.run_task_results"> run_task_results_logger{};

// Python's name of the argument's type, as the first log line shows it.
std::string_view type_name(const FinalState* final_state) { return final_state ? "dict" : "NoneType"; }

// str() of an optional text: the text itself, or None.
std::string str(const std::optional<std::string>& text) { return text ? *text : "None"; }

// The stripped form is only tested: callers store the original text, with any whitespace around
// it.
bool has_visible_text(const std::optional<std::string>& text) { return text && !core::py_strip(*text).empty(); }

}  // namespace

RunTaskResults extract_run_task_results(const FinalState* final_state) {
  run_task_results_logger().debug("Extracting run task results from final_state type: {}", type_name(final_state));
  if (final_state == nullptr || final_state->empty()) {
    run_task_results_logger().debug("Invalid or missing final_state dict, returning empty RunTaskResults");
    return {};
  }
  // Collected for the log line only; the extraction below walks final_state itself.
  std::vector<std::string> node_names;
  for (const auto& [name, state] : *final_state) node_names.push_back(name);
  run_task_results_logger().debug("Found node states: {}", repr(node_names));

  for (const auto& [node_name, state] : *final_state) {
    // From here on an absent key and an empty dictionary are treated alike.
    const RepoDict<RepoPullRequestState> repos = state.repos_pull_request.value_or(RepoDict<RepoPullRequestState>());
    const std::optional<std::string>& url = state.test_cases_run_details_url;
    run_task_results_logger().info("Extracted from node '{}' - repos: {}, Test Case Run URL: {}", node_name,
                                   repr(repos), str(url));

    std::vector<PullRequest> pull_requests;
    if (!repos.empty()) {
      for (const auto& [repo_name, entry] : repos) {
        if (has_visible_text(entry.pr_url())) {
          run_task_results_logger().debug("Adding PR result for repo '{}': {}. pr_title: {}", repo_name,
                                          *entry.pr_url(), str(entry.pr_title()));
          // Only the address decides whether an entry is taken; a pull request without a title is
          // added with an empty one.
          pull_requests.push_back(PullRequest{.url = entry.pr_url(), .repo_name = repo_name, .title = entry.pr_title()});
        } else {
          run_task_results_logger().debug("Skipping invalid PR URL for repo '{}': {}", repo_name, str(entry.pr_url()));
        }
      }
    } else {
      run_task_results_logger().debug("No valid repos found in node '{}'", node_name);
    }

    // Set only for visible text, so the presence test further down is enough to rule out a blank
    // address.
    std::optional<std::string> run_url;
    if (has_visible_text(url)) {
      run_url = url;
    } else {
      run_task_results_logger().debug("No valid test case run URL found in node '{}': {}", node_name, str(url));
    }

    // Nodes are never merged: if the first gives only a run address and the second only a pull
    // request, the result holds the address and no pull request.
    if (!pull_requests.empty() || run_url) {
      RunTaskResults results;
      // An empty list is left as an empty optional, so a reader who finds a list can rely on at
      // least one element.
      if (!pull_requests.empty()) results.pull_request_results = std::move(pull_requests);
      results.test_case_run_url = std::move(run_url);
      return results;
    }
  }
  run_task_results_logger().warning("No valid node states found");
  return {};
}

// Presence alone counts as a failure, so an empty failure text is returned too. Unlike the
// addresses above, it is not checked for blankness.
std::optional<std::string> extract_critical_failure(const FinalState* final_state) {
  run_task_results_logger().debug("Extracting critical failure from final_state type: {}", type_name(final_state));
  if (final_state == nullptr || final_state->empty()) {
    run_task_results_logger().debug("Invalid or missing final_state dict, returning None");
    return std::nullopt;
  }
  // A run normally ends with the update of one node; when several are
  // reported, a failure in any of them must not be missed.
  for (const auto& [node_name, state] : *final_state)
    if (state.critical_failure) return state.critical_failure;
  run_task_results_logger().debug("No critical failure found in any node states");
  return std::nullopt;
}

}  // namespace rirorer::data
