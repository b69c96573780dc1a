#pragma once
// Names of the coding agent's work folders and of the files inside the work
// folder, and whether a pass reuses what an earlier pass left there.
//
// Only names live here: joining them into paths, creating folders and
// reading or writing the files belong to the code that owns each file.
//   <workdir>/.pelverin/<file>     the agent work folder of a run
//   <project>/pelverin             the worker's folder inside a repository
#include <string_view>

#include "support/core/enum_text.hpp"
#include "utils/pelverin_folders.hpp"

namespace rirorer::workflow::context {

// The two folder names (utils/pelverin_folders.hpp), which the coding-agent
// driver below the workflow needs too.
using utils::PELVERIN_DIR;
using utils::PELVERIN_REPO_FOLDER;

// Inside the agent work folder. A name with a slash lies in a sub-folder
// (always separated by a forward slash); writers create it first.
inline constexpr std::string_view PROGRESS_FILE = "progress.json";
inline constexpr std::string_view PRE_BUILD_VALIDATION_CONTEXT_FILE_NAME = "pre_build_validation_artifacts.xml";
inline constexpr std::string_view HISTORY_DIR = "history";
inline constexpr std::string_view RELATED_COMMITS_FILE = "evidence/related_commits.json";
inline constexpr std::string_view USER_CONTEXT_FILE = "user_context.md";
inline constexpr std::string_view JIRA_TICKET_FILE = "jira_ticket.md";
inline constexpr std::string_view REPO_INSTRUCTIONS_FILE = "repo_instructions.md";
inline constexpr std::string_view TEST_CASES_FILE = "test_cases.md";
inline constexpr std::string_view ERRORS_FILE = "errors.md";
inline constexpr std::string_view SCREENSHOTS_FILE = "evidence/screenshots.md";
inline constexpr std::string_view GIT_ANALYSIS_FILE = "git_analysis.md";
inline constexpr std::string_view CODE_CHANGES_FILE = "evidence/code_changes.md";
inline constexpr std::string_view ITERATION_CONTEXT_FILE = "iteration_context.md";
inline constexpr std::string_view GITHUB_COMMENTS_FILE = "github_comments.md";
inline constexpr std::string_view CONFLICT_RESOLUTION_FILE = "conflict_resolution.md";
inline constexpr std::string_view CONTEXT_CONFLICT_INPUTS_FINGERPRINT_FILE = "context_conflict_inputs.sha256";
inline constexpr std::string_view IMPLEMENTATION_PLAN_FILE = "implementation_plan.json";
inline constexpr std::string_view DEBUG_ANALYSIS_FILE = "debug_analysis.json";

// Whether outputs an earlier pass left in the work folder are reused or
// rebuilt. Members compare equal to their text values.
enum class PelverinInitMode {
  SKIP_IF_EXISTS,      // keep an existing output and skip the step that makes it
  FORCE_REINITIALIZE,  // delete an existing output and run the step again
};

}  // namespace rirorer::workflow::context

template <>
struct rirorer::core::EnumTable<rirorer::workflow::context::PelverinInitMode> {
  using E = rirorer::workflow::context::PelverinInitMode;
  static constexpr std::string_view type_name = "PelverinInitMode";
  static constexpr EnumEntry<E> entries[] = {
      {E::SKIP_IF_EXISTS, "SKIP_IF_EXISTS", "skip_if_exists"},
      {E::FORCE_REINITIALIZE, "FORCE_REINITIALIZE", "force_reinitialize"},
  };
};

namespace rirorer::workflow::context {

RIRORER_ENUM_EQUALS_TEXT(PelverinInitMode);
RIRORER_ENUM_OSTREAM(PelverinInitMode);

// The member whose value is exactly `text` (case-sensitive); any other text,
// a member's name included, is an InvalidValueError.
inline PelverinInitMode pelverin_init_mode_from_text(std::string_view text) {
  return core::from_text<PelverinInitMode>(text);
}

}  // namespace rirorer::workflow::context
