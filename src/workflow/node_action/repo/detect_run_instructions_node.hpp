#pragma once
// The coding agent reads the runner project's repository and writes what it
// found out about running its application into a result file of the
// project's agent folder, <project path>/pelverin/RUN_INSTRUCTIONS_RESULT.md:
// line 1 one of the two markers, then the run instructions in Markdown. The
// node reads and removes that file and answers with exactly two keys,
// repo_has_run_instructions and repo_run_instructions_md; it reads no key of
// the state and raises nothing of its own.
//
//   road                                  | logged                                         | has, md
//   --------------------------------------|------------------------------------------------|------------
//   no runner project, no project path,   | DEBUG_UI: nothing to read                      | false, ""
//     or the path is no folder            |                                                |
//   the agent run raises                  | INFO_UI start; ERROR_UI naming the error       | false, ""
//   no result file (a folder there too)   | start; INFO_UI nothing detected                | false, ""
//   the file cannot be read               | start; WARN_UI naming the path and the error;  | false, ""
//                                         |   DEBUG_UI deleted; nothing detected           |
//   empty, or the nothing-detected marker | start; deleted; nothing detected               | false, ""
//   any other line 1                      | start; deleted; DEBUG_UI naming the path and   | false, ""
//                                         |   the line's first 50 code points; nothing     |
//                                         |   detected                                     |
//   the found marker                      | start; deleted; INFO_UI detected               | true, the
//                                         |                                                |   Markdown
//   the file cannot be removed            | DEBUG_UI naming the path, and DEBUG with the   | as line 1
//                                         |   error too, in place of the deleted line      |   decides
//
// The file is read as UTF-8 with invalid bytes as U+FFFD, LF,
// CR LF and a lone CR each as one LF, a byte-order mark kept; line 1 is
// compared whole once white space is stripped from both its ends; the
// Markdown is everything after line 1, stripped likewise. After every normal
// return of the agent the file is removed, whatever it held; after an agent
// failure, or without a project folder, it is left as it is. The agent runs
// with the defaults of RirorerAgentRun (its agent folder stays protected; the
// real agent admits the result file alone). Errors of building the prompt (a
// missing template) reach the caller; ExitRequest passes.
#include "workflow/node_action/repo/repository_setup_node.hpp"

namespace rirorer::workflow::node_action {

class DetectRunInstructionsNode final : public RepositorySetupNode {
 public:
  using RepositorySetupNode::RepositorySetupNode;

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
