#pragma once
// The execution context that stands ahead of every prompt with which the
// coding agent may change files: the work directory and its progress folder,
// the repositories with the rules for choosing where to edit, the files the
// run is limited to, and each repository's base branch.
//
//   section           present when                                  holds
//   work directory    workdir not empty                             the folder and its .pelverin/ folder
//   repositories      always                                        single-repository (0 or 1), multi-repository
//                                                                   (2+), or the selected-repository section when
//                                                                   2+ repositories and 1..n-1 names are selected
//   file constraint   allowed_files_to_edit given (also empty)     the files the run may change
//   base branches     main_branches given and not empty             origin/<branch> per repository
// Each section opens with a level-two heading of its own.
//
// Result: work directory + repositories + "\n" + file constraint + base
// branches + "\n" + prompt. One DEBUG_UI line tells what went in.
#include <optional>
#include <string>
#include <vector>

#include "workflow/builder/create_pull_request/repo_dict.hpp"

namespace rirorer::workflow::node_action {

// Repository name -> local folder (or base branch), in the task's project order.
using RepoTexts = data::RepoDict<std::string>;

std::string add_execution_context_to_prompt(const std::string& prompt, const RepoTexts& local_dirs,
                                            const std::string& workdir,
                                            const std::optional<std::vector<std::string>>& allowed_files_to_edit,
                                            const std::optional<RepoTexts>& main_branches,
                                            const std::optional<std::vector<std::string>>& selected_repo_names);

}  // namespace rirorer::workflow::node_action
