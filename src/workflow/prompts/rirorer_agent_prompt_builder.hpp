#pragma once
// The prompt builder: what a workflow node knows about a task, turned into
// the text the coding agent receives. Every builder is a free function named
// build_<subject>_prompt that returns a new data::Prompt; the texts are the
// Markdown templates and fragments of prompts_md/, read anew on every call
// (an edited file shows at the next prompt). A missing template or fragment,
// or a placeholder a builder does not fill, fails with the loader's or the
// filler's error; the builders catch nothing. Start and end lines go to the
// builders' one logger at debug_ui (rirorer_agent_prompt_builder_detail.hpp).
//
// The builders are defined by family: code_change_prompts.cpp,
// start_app_and_commit_prompts.cpp, search_and_conflict_prompts.cpp,
// repository_setup_prompts.cpp, review_comment_prompts.cpp and
// pre_build_validation_prompts.cpp; the shared fragments in
// rirorer_agent_prompt_builder.cpp.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/prompt.hpp"
#include "support/core/json_fwd.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::data {
struct RirorerTask;
struct StepFailureContext;
}  // namespace rirorer::data
namespace rirorer::workflow::state {
struct RirorerContext;
struct FixIssueGraphState;
struct GitPRState;
}  // namespace rirorer::workflow::state
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}

namespace rirorer::workflow::prompts {

// ---------------------------------------------------------------------------
// Shared fragments: the texts several templates carry. Each getter reads its
// fragments anew on every call and fails with the loader's error when one is
// missing or empty.
// Defined in rirorer_agent_prompt_builder.cpp.
//
//   getter                                 fills placeholder                  text
//   -------------------------------------  ---------------------------------  ----------------------------------
//   get_critical_constraints               critical_constraints               fragment as read
//   get_skills_usage_instructions(skills)  skills_usage_instructions          the skills' texts; without skills
//                                                                             the base fragment with none
//   get_read_context_files_instructions    read_context_files_instructions    read_context_files filled with
//                                                                             context_coding_guidance
//   get_review_pr_comments_replies         review_pr_comments_replies         fragment as read
//   get_inlined_artifacts_notice           inlined_artifacts_notice           fragment as read
//   get_tool_preference_notice             tool_preference                    fragment as read

// Where prompts send the agent for the application's logs when the run
// names no folder.
inline constexpr std::string_view DEFAULT_APPLICATION_LOG_PATH = "application_logs/";

// The path itself when given and not empty (unchanged), else the default.
std::string resolve_application_path_log(const std::optional<std::string>& application_log_path);

std::string get_critical_constraints(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_skills_usage_instructions(const std::optional<std::vector<std::string>>& skills = std::nullopt,
                                          const PromptTemplates& templates = PromptTemplates::installed());
std::string get_read_context_files_instructions(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_review_pr_comments_replies(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_inlined_artifacts_notice(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_tool_preference_notice(const PromptTemplates& templates = PromptTemplates::installed());

// ---------------------------------------------------------------------------
// Code changes: the rirorer graphs have the coding agent change code, check
// that earlier iterations' work is still in place, and review its own changes.
// Defined in code_change_prompts.cpp.
//
//   builder                                         template               name                                 effort  category
//   ----------------------------------------------  ---------------------  -----------------------------------  ------  ----------------------------
//   build_rirorer_agent_prompt                      rirorer_agent_prompt   RIRORER_AGENT_PROMPT                 high    PELVERIN_GENERATE_CHANGES
//   build_rirorer_agent_with_direct_request_prompt  direct_request_prompt  RIRORER_AGENT_DIRECT_REQUEST_PROMPT  high    PELVERIN_GENERATE_CHANGES
//     (without a direct request: a warning, then build_rirorer_agent_prompt)
//   build_verify_prior_iteration_work_prompt        none, built here       VERIFY_PRIOR_ITERATION_WORK_PROMPT   high    PELVERIN_REVIEW_PLAN_CHANGES
//   build_self_review_prompt                        self_review_prompt     RIRORER_SELF_REVIEW_PROMPT           medium  PELVERIN_REVIEW_PLAN_CHANGES
//     (its artifacts block inlined from the work directory first)

data::Prompt build_rirorer_agent_prompt(const state::RirorerContext& rirorer_context,
                                        const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_rirorer_agent_with_direct_request_prompt(
    const state::RirorerContext& rirorer_context, const PromptTemplates& templates = PromptTemplates::installed());
// Counts the earlier iterations that asked for something (a non-blank
// direct request or review-comment updates); built for any count.
data::Prompt build_verify_prior_iteration_work_prompt(const state::RirorerContext& rirorer_context);
data::Prompt build_self_review_prompt(const std::string& workdir,
                                      const PromptTemplates& templates = PromptTemplates::installed());

// ---------------------------------------------------------------------------
// Start-up fix and commit messages: the agent repairs its changes after the
// customer's application failed to start, and writes the commit messages of
// the task's repositories.
// Defined in start_app_and_commit_prompts.cpp.
//
//   builder                               template                   name                            effort  category
//   ------------------------------------  -------------------------  ------------------------------  ------  ----------------------------
//   build_start_app_fix_prompt            fix_start_app_prompt       START_APP_FIX_PROMPT            high    PELVERIN_FIX_WORKFLOW
//   build_commit_description_info_prompt  commit_description_prompt  COMMIT_DESCRIPTION_INFO_PROMPT  low     PELVERIN_REVIEW_PLAN_CHANGES
//
// The start-up fix names the attempt (retry count + 1), the log folder, the
// files the last change read and its diff, each with a fixed text when there
// is none. The commit prompt carries one <repo> block of name and diff per
// repository and the user's input, again with fixed texts for none.

data::Prompt build_start_app_fix_prompt(const state::FixIssueGraphState& state,
                                        const std::optional<std::string>& application_log_path,
                                        const PromptTemplates& templates = PromptTemplates::installed());

data::Prompt build_commit_description_info_prompt(
    const state::GitPRState& state, const customer_project_manager::CustomerProjectsManager& customer_projects_manager,
    const PromptTemplates& templates = PromptTemplates::installed());

// ---------------------------------------------------------------------------
// Commit search and context conflicts: the agent searches the repositories'
// history for commits related to the failure, and compares the task's
// context files for contradictions.
// Defined in search_and_conflict_prompts.cpp.
//
//   builder                                  template                           name                               effort  category
//   ---------------------------------------  ---------------------------------  ---------------------------------  ------  ----------------------------
//   build_search_commits_prompt              search_commits_prompt              SEARCH_COMMITS_PROMPT              medium  PELVERIN_REVIEW_PLAN_CHANGES
//   build_context_conflict_detection_prompt  context_conflict_detection_prompt  CONTEXT_CONFLICT_DETECTION_PROMPT  medium  PELVERIN_REVIEW_PLAN_CHANGES
//
// The search names each repository with its local folder and base branch
// (origin/<branch>, master without one), or says that none is given; its
// template's artifacts block is inlined from the work directory. The
// conflict prompt carries the conflict rules as a Markdown table.

data::Prompt build_search_commits_prompt(const std::map<std::string, std::string>& local_dirs,
                                         const std::filesystem::path& workdir,
                                         const std::optional<std::map<std::string, std::string>>& main_branches,
                                         const PromptTemplates& templates = PromptTemplates::installed());

data::Prompt build_context_conflict_detection_prompt(const PromptTemplates& templates = PromptTemplates::installed());

// ---------------------------------------------------------------------------
// Repository set-up and documentation: the agent finds out how a repository's
// application runs, writes a compose set-up from that, scaffolds a new
// application, and writes documentation.
// Defined in repository_setup_prompts.cpp.
//
//   builder                                         template                                  name                               effort  category
//   ----------------------------------------------  ----------------------------------------  ---------------------------------  ------  ----------------------------
//   build_detect_run_instructions_prompt            detect_run_instructions_prompt            DETECT_RUN_INSTRUCTIONS            medium  PELVERIN_REVIEW_PLAN_CHANGES
//   build_generate_docker_compose_from_docs_prompt  generate_docker_compose_from_docs_prompt  GENERATE_DOCKER_COMPOSE_FROM_DOCS  medium  PELVERIN_GENERATE_CHANGES
//   build_scaffold_app_and_docker_prompt            scaffold_app_and_docker_prompt            SCAFFOLD_APP_AND_DOCKER            medium  PELVERIN_GENERATE_CHANGES
//   build_documentation_prompt                      documentation_prompt                      PELVERIN_DOCUMENTATION_PROMPT      medium  PELVERIN_GENERATE_CHANGES
//
// The detection agent writes <absolute project path>/pelverin/
// RUN_INSTRUCTIONS_RESULT.md, whose first line is one of the two markers.
// The three set-up builders log nothing; the documentation builder logs
// only its start, and takes its instructions from the fragment of the
// task's documentation mode (doc_skip_mode without one).

inline constexpr std::string_view DETECT_RUN_INSTRUCTIONS_PROMPT_NAME = "DETECT_RUN_INSTRUCTIONS";
inline constexpr std::string_view RUN_INSTRUCTIONS_RESULT_FILENAME = "RUN_INSTRUCTIONS_RESULT.md";
inline constexpr std::string_view RUN_INSTRUCTIONS_FOUND_MARKER = "RUN_INSTRUCTIONS_FOUND";
inline constexpr std::string_view NOTHING_DETECTED_MARKER = "NOTHING_DETECTED";
// The longest run-instruction excerpt handed to the compose prompt, in characters.
inline constexpr std::size_t RUN_INSTRUCTIONS_EXCERPT_CHARS = 8000;

data::Prompt build_detect_run_instructions_prompt(const std::string& project_path,
                                                  const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_generate_docker_compose_from_docs_prompt(
    const std::string& project_path, const std::optional<std::string>& repo_run_instructions_md,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_scaffold_app_and_docker_prompt(const std::string& project_path,
                                                  const std::optional<std::string>& ticket_title,
                                                  const std::optional<std::string>& ticket_description,
                                                  const std::optional<std::string>& user_additional_context,
                                                  const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_documentation_prompt(const data::RirorerTask& rirorer_task,
                                        const PromptTemplates& templates = PromptTemplates::installed());

// The absolute, normalised project path joined with the result file's place:
// the path the detection prompt names, and the one file the real agent may
// write in the runner's protected agent folder during that run.
std::string run_instructions_result_path(const std::string& project_path);

// ---------------------------------------------------------------------------
// Review comments: the agent answers the pull request's review comments,
// repairs a replies file that failed validation, and aligns the replies with
// changes a later phase reverted.
// Defined in review_comment_prompts.cpp.
//
//   builder                                          template                                   name                                       effort  category
//   -----------------------------------------------  -----------------------------------------  -----------------------------------------  ------  ---------------------
//   build_fix_pr_commands_prompt                     fix_pr_comments_prompt                     FIX_PR_COMMENTS_PROMPT                     medium  PELVERIN_FIX_WORKFLOW
//     (no comments: a fixed content saying so, no effort, nothing read)
//   build_fix_pr_comments_validation_errors_prompt   fix_pr_comments_validation_errors_prompt   FIX_PR_COMMENTS_VALIDATION_ERRORS          medium  PELVERIN_FIX_WORKFLOW
//   build_reconcile_pr_replies_against_drift_prompt  reconcile_pr_replies_against_drift_prompt  RECONCILE_PR_REPLIES_AGAINST_DRIFT_PROMPT  medium  PELVERIN_FIX_WORKFLOW
//
// The drift records are those read back for the review-comment phase
// (keys path, applied_in_phase, applied_in_ts, revert_reason; a missing
// key reads as ""), shown as a Markdown table, one row per record in order.

data::Prompt build_fix_pr_commands_prompt(const state::RirorerContext& rirorer_context,
                                          const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_fix_pr_comments_validation_errors_prompt(
    std::string_view error, const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_reconcile_pr_replies_against_drift_prompt(
    const std::vector<core::Json>& drift_records, const PromptTemplates& templates = PromptTemplates::installed());

// ---------------------------------------------------------------------------
// Pre-build validation: the agent's turns when the validation harness cannot
// go on by itself.
// Defined in pre_build_validation_prompts.cpp.
//
//   builder                                              template (name + "_prompt")                    Prompt name                             effort  category
//   ---------------------------------------------------  ---------------------------------------------  --------------------------------------  ------  ----------------------------
//   build_pre_build_validation_discovery_prompt          pre_build_validation_discovery                 PRE_BUILD_VALIDATION_DISCOVERY          high    PELVERIN_REVIEW_PLAN_CHANGES
//   build_pre_build_validation_classify_failure_prompt   pre_build_validation_classify_failure          PRE_BUILD_VALIDATION_CLASSIFY_FAILURE   medium  PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_command_fix_prompt        pre_build_validation_command_fix               PRE_BUILD_VALIDATION_COMMAND_FIX        high    PELVERIN_GENERATE_CHANGES
//   build_pre_build_validation_outcome_errors_prompt     pre_build_validation_outcome_errors            PRE_BUILD_VALIDATION_OUTCOME_ERRORS     high    PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_build_fix_prompt          pre_build_validation_build_fix                 PRE_BUILD_VALIDATION_BUILD_FIX          high    PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_test_fix_prompt           pre_build_validation_test_fix                  PRE_BUILD_VALIDATION_TEST_FIX           high    PELVERIN_FIX_WORKFLOW
//   build_pre_build_validation_lint_fix_prompt           pre_build_validation_lint_fix                  PRE_BUILD_VALIDATION_LINT_FIX           high    PELVERIN_FIX_WORKFLOW
//
// Every builder but the outcome-errors one writes its context file first
// (pre_build_validation_artifacts.hpp: discovery the artifacts file, the
// others the step context file of their failure) and only then loads its
// template, so a missing template fails with the file already written.
// The prompts name the file by its path relative to the work directory.
//
// Values the templates get (each template names only its own):
//   pre_build_validation_context_file_path    the relative path of the file written
//   pre_build_validation_context_file_notice  the fragment of that name, filled with the path
//   tool_preference                           get_tool_preference_notice()
//   pre_build_validation_command_sources      fragment as read (discovery, command fix)
//   pre_build_validation_command_rules        fragment as read (discovery, command fix)
//   available_containers                      one line per container, or a line saying none
//   skills_usage_instructions                 the skills text of PRE_BUILD_VALIDATION_SKILLS
//   repo_name, command, output_tail           the failure's, unchanged (the tail not escaped)
//   step, failure_class                       the failure's (classification and command fix only)
//   exit_code                                 decimal text: 0 stays "0"
//   output_file                               the file; a placeholder without one, and the file
//                                             with a note when it is missing
//   outcome_errors                            the outcome check's error, unchanged
//
// Log lines (the builders' logger, debug_ui): the discovery builder logs its
// start line only; the outcome-errors builder its start and end lines; the
// others nothing.

// A repository's dev container as the discovery prompt lists it.
struct ContainerWorkspace {
  std::string repo_name;
  std::string workspace_folder;  // the checkout's folder inside the container; may be empty
  bool operator==(const ContainerWorkspace&) const = default;
};

data::Prompt build_pre_build_validation_discovery_prompt(
    const std::string& workdir, const std::optional<std::vector<ContainerWorkspace>>& repo_states = std::nullopt,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_classify_failure_prompt(
    const std::string& workdir, const data::StepFailureContext& failure,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_command_fix_prompt(
    const std::string& workdir, const data::StepFailureContext& failure,
    const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_outcome_errors_prompt(
    const std::string& error, const PromptTemplates& templates = PromptTemplates::installed());

data::Prompt build_pre_build_validation_build_fix_prompt(const std::string& workdir,
                                                         const data::StepFailureContext& failure,
                                                         const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_test_fix_prompt(const std::string& workdir,
                                                        const data::StepFailureContext& failure,
                                                        const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_pre_build_validation_lint_fix_prompt(const std::string& workdir,
                                                        const data::StepFailureContext& failure,
                                                        const PromptTemplates& templates = PromptTemplates::installed());

std::string get_pre_build_validation_command_sources(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_pre_build_validation_command_rules(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_pre_build_validation_context_file_notice(
    const std::string& pre_build_validation_context_file_path,
    const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
