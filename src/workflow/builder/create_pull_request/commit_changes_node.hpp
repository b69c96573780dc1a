#pragma once
// The first step of the pull-request graph: commit every repository's changes.
//
// Once per call: the default message ("fix: " and the failing test's error,
// else a fixed text for requested updates), the agent's commit descriptions
// (one DO_NOT_MODIFY run, only with an agent, and under AMEND only when some
// repository with changes makes a new commit; any failure of it means the
// default message) and the ticket suffix (" #ABC-123").
// AMEND amends only a last commit that is the worker's own (the git
// service's identity as author and committer, no merge): on another's
// commit (a reviewer's, a merge made by hand) it warns, naming the commit
// and its author, and makes a new commit on top as CREATE_NEW does.
// Per repository, in order: the commit phase is opened (and left open for
// the pushing step), then
//
//   repository                          entry afterwards                         errors
//   no changes, branch ahead of base    has_commit_to_push                       -
//   no changes otherwise                unchanged                                -
//   changes, commit / amend made        has_commit_to_push, the agent's          -
//                                       description (or the earlier one)
//   changes, commit / amend refused     unchanged                                name -> git's text
//
// Staging leaves out the agent folders and, where the work directory lies
// inside the repository (a task may use the work directory as its clone),
// the worker's own files there: SSH keys, environment file, temporary
// folders with the stored test values, logs, downloads and run records (the
// state file and the temporaries a write of it cut short left).
// Any other failure (unknown repository, staging, commit phase) leaves
// invoke; the update then holds nothing.
//
// The update: "errors" (null when every commit went through) and
// "repos_pull_request" (every repository, in order).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/settings.hpp"
#include "workflow/customer_project_manager/stage_exclusions.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

// What the commit leaves out (stage_exclusions.hpp), named here as well.
using customer_project_manager::GIT_STAGE_EXCLUDE_PATTERNS;
using customer_project_manager::stage_exclude_patterns;

// The ticket key of a ticket URL: the first "/browse/<A-Z>+-<digits>"
// followed by "?", "#", "/" or the end. Absent for an absent or empty URL
// and when nothing matches.
std::optional<std::string> extract_ticket_id(const std::optional<std::string>& ticket_url);

class CommitChangesNode : public node_action::BaseNodeAction<state::GitPRState> {
 public:
  explicit CommitChangesNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                             data::CommitStrategy strategy = data::CommitStrategy::CREATE_NEW,
                             RirorerAgentPtr rirorer_agent = nullptr);

  using graph::Node<state::GitPRState>::invoke;
  state::GitPRState invoke(const state::GitPRState& state, const graph::RunConfig& config) override;

 private:
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager_;
  data::CommitStrategy strategy_;
  RirorerAgentPtr rirorer_agent_;
};

}  // namespace rirorer::workflow::builder
