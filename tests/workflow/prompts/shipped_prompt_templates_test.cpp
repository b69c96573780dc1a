// The prompt texts installed beside the program, filled by their builders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "data/rirorer_task.hpp"
#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/prompt_context_inliner.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"
#include "workflow/prompts/skills.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/git_pr_state.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {
namespace {

using data::PromptCategory;
using rirorer::testing::TempDir;

// A work folder with every file an installed artifacts block names.
struct WorkFolder {
  // Declared as a member so that the folder lives as long as the object, which a test keeps until
  // it has read everything back.
  TempDir dir;
  WorkFolder() {
    // Each file's text starts with "FIXTURE " and ends with " {kept}". The first marker lets a
    // test count the inlined files, and the second shows that a text arrived to its end with its
    // braces intact. A template that names a further file needs it added here, or the counts
    // differ.
    for (const char* file : {".pelverin/debug_analysis.json", ".pelverin/implementation_plan.json",
                             ".pelverin/repo_instructions.md", ".pelverin/test_cases.md", ".pelverin/errors.md",
                             ".pelverin/iteration_context.md", ".pelverin/evidence/related_commits.json"})
      dir.write(file, std::string("FIXTURE ") + file + " {kept}");
  }
};

// One context carries both a direct request and a comment tree, so it can serve the main, direct
// request, PR comment, planning and implementation builders alike. The tree reports a total of one
// without holding a comment that was set here.
state::RirorerContext full_context() {
  auto tree = std::make_shared<services::git::helper::CommentTree>();
  tree->total_count = 1;
  data::Iteration iteration;
  iteration.directRequest = "Add a button";
  return state::RirorerContext(1, "issue", {}, {}, "", {},
                               {.user_input_iteration = iteration, .github_comment_tree = tree});
}

// One builder with the installed template it fills and the record it must return. The template
// name is the file's stem and is used to read the raw text again, so it has to match the template
// that the build function really uses. Builders that need no work folder leave the argument of
// build unnamed.
struct BuilderCase {
  const char* name;
  std::string template_name;
  std::function<data::Prompt(const std::string& workdir)> build;
  std::string prompt_name;
  std::optional<std::string> effort;
  PromptCategory category;
};

class ShippedTemplates : public ::testing::TestWithParam<BuilderCase> {};

// Fills one installed template through its builder, checks the fixed fields of the record, then
// compares the artifacts block of the raw template with the files found in the result.
TEST_P(ShippedTemplates, FillAndInlineEveryArtifact) {
  WorkFolder work;
  const data::Prompt prompt = GetParam().build(work.dir.str());
  EXPECT_EQ(prompt.name, GetParam().prompt_name);
  EXPECT_EQ(prompt.effort, GetParam().effort);
  EXPECT_EQ(prompt.category, GetParam().category);
  EXPECT_THAT(prompt.content, ::testing::Not(::testing::HasSubstr("__SKIP__")));
  EXPECT_TRUE(core::is_valid_utf8(prompt.content));

  // The sources are counted in the raw template because that is where the files are named before
  // anything is filled in. A template without an artifacts block gives zero here and must show no
  // fixture text below.
  const std::string raw = require_template(GetParam().template_name);
  std::size_t sources = 0;
  // Each search starts one character after the last hit, so the loop moves on and ends at npos.
  for (std::size_t at = raw.find("source=\""); at != std::string::npos; at = raw.find("source=\"", at + 1)) ++sources;
  std::size_t inlined = 0;
  for (std::size_t at = prompt.content.find("FIXTURE "); at != std::string::npos;
       at = prompt.content.find("FIXTURE ", at + 1)) {
    // The count relies on "FIXTURE " occurring once in each fixture file and nowhere in the
    // installed texts.
    ++inlined;
    // From the marker on, the first " {" is the tail of that same file's text. The eight
    // characters from there must be " {kept}<": the braces are unchanged, nothing was cut, and the
    // closing tag follows at once. If the tail were missing, substr would throw out_of_range and
    // the test would fail.
    EXPECT_EQ(prompt.content.substr(prompt.content.find(" {", at), 8), " {kept}<");
  }
  // Equality catches both directions: a named file that was left out and a text that was inserted
  // more than once.
  EXPECT_EQ(inlined, sources) << "every file of the artifacts block is inlined";
}

// Both objects are function statics, so the returned reference stays valid for the rest of the
// run, and they are built only when a case first asks for them. The parts come first and are thus
// destroyed after the manager made from them.
const customer_project_manager::CustomerProjectsManager& two_projects() {
  static customer_project_manager::testing::ProjectParts parts;
  static const customer_project_manager::CustomerProjectsManager manager(
      "/w", {parts.project("team/api"), parts.project("team/web")}, nullptr);
  return manager;
}

// One failure shared by the classify, command, build, test and lint cases. Its output tail holds
// quotes and "{y}", which looks like a placeholder, so those builders must cope with a value that
// resembles template text.
data::StepFailureContext shipped_step_failure() {
  return {.step = "build",
          .repo_name = "api",
          .command = "npm run build",
          .exit_code = 2,
          .output_tail = "error TS2304: Cannot find name 'x' {y}",
          .output_file = "/workspaces/api/.pelverin/logs/build.log",
          .failure_class = data::FailureClass::CODE_ERROR};
}

// Shared by the search and the planning cases. Their lambdas read it when the test runs, not when
// the case is set up.
const std::map<std::string, std::string> kDirs{{"api", "/w/api"}, {"web", "/w/web"}};

// No case passes a templates object, so the builders fall back to the installed texts. A new
// builder is covered by adding a case here and its template to kPlaceholders below, which also
// drives the layout and file checks.
INSTANTIATE_TEST_SUITE_P(
    Builders, ShippedTemplates,
    ::testing::Values(
        BuilderCase{"main", "rirorer_agent_prompt",
                    [](const std::string&) { return build_rirorer_agent_prompt(full_context()); },
                    "RIRORER_AGENT_PROMPT", "high", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"direct_request", "direct_request_prompt",
                    [](const std::string&) { return build_rirorer_agent_with_direct_request_prompt(full_context()); },
                    "RIRORER_AGENT_DIRECT_REQUEST_PROMPT", "high", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"self_review", "self_review_prompt",
                    [](const std::string& workdir) { return build_self_review_prompt(workdir); },
                    "RIRORER_SELF_REVIEW_PROMPT", "medium", PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES},
        BuilderCase{"start_app_fix", "fix_start_app_prompt",
                    [](const std::string&) { return build_start_app_fix_prompt({}, std::nullopt); },
                    "START_APP_FIX_PROMPT", "high", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"commit_description", "commit_description_prompt",
                    [](const std::string&) { return build_commit_description_info_prompt({}, two_projects()); },
                    "COMMIT_DESCRIPTION_INFO_PROMPT", "low", PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES},
        BuilderCase{"search_commits", "search_commits_prompt",
                    [](const std::string& workdir) { return build_search_commits_prompt(kDirs, workdir, std::nullopt); },
                    "SEARCH_COMMITS_PROMPT", "medium", PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES},
        BuilderCase{"context_conflict", "context_conflict_detection_prompt",
                    [](const std::string&) { return build_context_conflict_detection_prompt(); },
                    "CONTEXT_CONFLICT_DETECTION_PROMPT", "medium", PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES},
        BuilderCase{"detect_run_instructions", "detect_run_instructions_prompt",
                    [](const std::string&) { return build_detect_run_instructions_prompt("/w/app"); },
                    "DETECT_RUN_INSTRUCTIONS", "medium", PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES},
        BuilderCase{"compose_from_docs", "generate_docker_compose_from_docs_prompt",
                    [](const std::string&) { return build_generate_docker_compose_from_docs_prompt("/w/app", "npm start"); },
                    "GENERATE_DOCKER_COMPOSE_FROM_DOCS", "medium", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"scaffold", "scaffold_app_and_docker_prompt",
                    [](const std::string&) {
                      // Only the title is given. The two absent optional values cover the request
                      // that has neither of them, and the prompt must still be complete without
                      // them.
                      return build_scaffold_app_and_docker_prompt("/w/app", "T", std::nullopt, std::nullopt);
                    },
                    "SCAFFOLD_APP_AND_DOCKER", "medium", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"documentation", "documentation_prompt",
                    [](const std::string&) { return build_documentation_prompt(data::RirorerTask{}); },
                    "PELVERIN_DOCUMENTATION_PROMPT", "medium", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"fix_pr_comments", "fix_pr_comments_prompt",
                    [](const std::string&) { return build_fix_pr_commands_prompt(full_context()); },
                    "FIX_PR_COMMENTS_PROMPT", "medium", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"replies_validation", "fix_pr_comments_validation_errors_prompt",
                    [](const std::string&) { return build_fix_pr_comments_validation_errors_prompt("Line 1: x"); },
                    "FIX_PR_COMMENTS_VALIDATION_ERRORS", "medium", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"reconcile_drift", "reconcile_pr_replies_against_drift_prompt",
                    [](const std::string&) {
                      // The list has a single drift entry, and that entry holds nothing but a
                      // path.
                      return build_reconcile_pr_replies_against_drift_prompt({core::Json{{"path", "a.js"}}});
                    },
                    "RECONCILE_PR_REPLIES_AGAINST_DRIFT_PROMPT", "medium", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"debug_and_plan", "debug_and_plan_prompt",
                    [](const std::string& workdir) {
                      // The builder takes the context by address, so it needs a named local that
                      // lives until the call has returned.
                      const auto context = full_context();
                      // The guidance is passed in directly, so this case does not depend on the
                      // shared guidance having been loaded at start-up.
                      return TestAuthoringPrompts(TestAuthoringGuidance{"PLAN"})
                          .build_debug_and_plan_prompt(kDirs, workdir, &context);
                    },
                    "DEBUG_AND_PLAN_PROMPT", "high", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"implement", "implement_prompt",
                    [](const std::string& workdir) {
                      // An empty guidance is enough here: kPlaceholders allows a tdd_plan_section
                      // in the planning template but not in implement_prompt.
                      return TestAuthoringPrompts(TestAuthoringGuidance{}).build_implement_prompt(full_context(),
                                                                                                 workdir);
                    },
                    "IMPLEMENT_PROMPT", "high", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"pre_build_validation_discovery", "pre_build_validation_discovery_prompt",
                    [](const std::string& workdir) {
                      // This builder needs a real work folder for more than reading, as it also
                      // writes its context file there. The one container pairs the repository's
                      // name with its path inside the container.
                      return build_pre_build_validation_discovery_prompt(
                          workdir, std::vector<ContainerWorkspace>{{"api", "/workspaces/api"}});
                    },
                    "PRE_BUILD_VALIDATION_DISCOVERY", "high", PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES},
        BuilderCase{"pre_build_validation_classify", "pre_build_validation_classify_failure_prompt",
                    [](const std::string& workdir) {
                      // The classify template may name the step and the failure class besides the
                      // command and its output, so every field of the shared failure can show up
                      // in this prompt.
                      return build_pre_build_validation_classify_failure_prompt(workdir, shipped_step_failure());
                    },
                    "PRE_BUILD_VALIDATION_CLASSIFY_FAILURE", "medium", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"pre_build_validation_command_fix", "pre_build_validation_command_fix_prompt",
                    [](const std::string& workdir) {
                      // The command fix gets the same failure as the classify case, but its
                      // template may also name the shared command sources and command rules.
                      return build_pre_build_validation_command_fix_prompt(workdir, shipped_step_failure());
                    },
                    "PRE_BUILD_VALIDATION_COMMAND_FIX", "high", PromptCategory::PELVERIN_GENERATE_CHANGES},
        BuilderCase{"pre_build_validation_outcome_errors", "pre_build_validation_outcome_errors_prompt",
                    [](const std::string&) {
                      // The errors arrive as finished text, so this case needs neither a work
                      // folder nor a step failure.
                      return build_pre_build_validation_outcome_errors_prompt("Lint step failed (validation.lint=fail)");
                    },
                    "PRE_BUILD_VALIDATION_OUTCOME_ERRORS", "high", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"pre_build_validation_build_fix", "pre_build_validation_build_fix_prompt",
                    [](const std::string& workdir) {
                      // For this case the shared failure fits as it stands, since its step is
                      // "build".
                      return build_pre_build_validation_build_fix_prompt(workdir, shipped_step_failure());
                    },
                    "PRE_BUILD_VALIDATION_BUILD_FIX", "high", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"pre_build_validation_test_fix", "pre_build_validation_test_fix_prompt",
                    [](const std::string& workdir) {
                      // The failure still says step "build". That does no harm, because the test
                      // fix template is allowed neither the step nor the failure class, only the
                      // repository, command, exit code and output.
                      return build_pre_build_validation_test_fix_prompt(workdir, shipped_step_failure());
                    },
                    "PRE_BUILD_VALIDATION_TEST_FIX", "high", PromptCategory::PELVERIN_FIX_WORKFLOW},
        BuilderCase{"pre_build_validation_lint_fix", "pre_build_validation_lint_fix_prompt",
                    [](const std::string& workdir) {
                      // As for the test fix, the lint template may not name the step, so the
                      // shared build failure can stand in for a lint failure.
                      return build_pre_build_validation_lint_fix_prompt(workdir, shipped_step_failure());
                    },
                    "PRE_BUILD_VALIDATION_LINT_FIX", "high", PromptCategory::PELVERIN_FIX_WORKFLOW}),
    [](const auto& info) { return std::string(info.param.name); });

// Which placeholders each installed template may name; each stands alone on
// a line between blank lines, so an empty value leaves no gap.
const std::map<std::string, std::set<std::string>> kPlaceholders{
    {"rirorer_agent_prompt", {"application_log_path", "critical_constraints", "skills_usage_instructions",
                              "read_context_files_instructions", "review_pr_comments_replies"}},
    {"direct_request_prompt", {"application_log_path", "critical_constraints", "skills_usage_instructions",
                               "read_context_files_instructions", "review_pr_comments_replies"}},
    {"self_review_prompt", {"critical_constraints", "skills_usage_instructions", "inlined_artifacts_notice",
                            "tool_preference", "review_pr_comments_replies"}},
    {"fix_start_app_prompt", {"retry_count", "application_log_path", "changed_files", "changes_diff",
                              "critical_constraints", "skills_usage_instructions", "read_context_files_instructions",
                              "review_pr_comments_replies"}},
    {"commit_description_prompt", {"diffs", "user_inputs"}},
    {"pr_body_template", {"incomplete_warning", "description", "error_description", "user_inputs",
                          "execution_status", "test_cases_run_details_link", "ticket_link", "pelverin_logs_link",
                          "conflict_resolution_details"}},
    {"search_commits_prompt", {"repositories", "tool_preference"}},
    {"context_conflict_detection_prompt", {"conflict_reporting_table"}},
    {"detect_run_instructions_prompt", {"project_path", "pelverin_repo_folder", "run_instructions_found_marker",
                                        "nothing_detected_marker", "output_file_absolute"}},
    {"generate_docker_compose_from_docs_prompt", {"project_path", "pelverin_repo_folder", "run_instructions_excerpt"}},
    {"scaffold_app_and_docker_prompt", {"project_path", "pelverin_repo_folder", "ticket_title", "ticket_description",
                                        "user_additional_context"}},
    {"documentation_prompt", {"documentation_instructions"}},
    {"fix_pr_comments_prompt", {"pr_comments_jsonl_structure", "application_log_path", "critical_constraints",
                                "skills_usage_instructions", "read_context_files_instructions"}},
    {"fix_pr_comments_validation_errors_prompt", {"validation_errors"}},
    {"reconcile_pr_replies_against_drift_prompt", {"drift_table"}},
    {"debug_and_plan_prompt", {"repositories", "critical_constraints", "skills_usage_instructions",
                               "inlined_artifacts_notice", "tool_preference", "tdd_plan_section",
                               "implementation_status_section", "prior_attempts_section",
                               "previous_plan_lint_failure_section"}},
    {"pre_build_validation_discovery_prompt",
     {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice", "tool_preference",
      "pre_build_validation_command_sources", "pre_build_validation_command_rules", "available_containers",
      "skills_usage_instructions"}},
    {"pre_build_validation_classify_failure_prompt",
     {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice", "tool_preference",
      "repo_name", "step", "command", "exit_code", "failure_class", "output_tail", "output_file"}},
    {"pre_build_validation_command_fix_prompt",
     {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice",
      "pre_build_validation_command_sources", "pre_build_validation_command_rules", "tool_preference", "repo_name",
      "step", "command", "exit_code", "failure_class", "output_tail", "output_file"}},
    {"pre_build_validation_outcome_errors_prompt", {"outcome_errors"}},
    {"pre_build_validation_build_fix_prompt",
     {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice", "tool_preference",
      "repo_name", "command", "exit_code", "output_tail", "output_file"}},
    {"pre_build_validation_test_fix_prompt",
     {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice", "tool_preference",
      "repo_name", "command", "exit_code", "output_tail", "output_file"}},
    {"pre_build_validation_lint_fix_prompt",
     {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice", "tool_preference",
      "repo_name", "command", "exit_code", "output_tail", "output_file"}},
    {"implement_prompt", {"application_log_path", "critical_constraints", "skills_usage_instructions",
                          "inlined_artifacts_notice", "tool_preference", "review_pr_comments_replies"}},
};

// The check runs one way: a placeholder outside the allowed set fails, while an allowed one that a
// template does not use passes. The table also covers pr_body_template, which has no builder case
// above.
TEST(ShippedTemplateText, NamesOnlyItsBuildersPlaceholdersEachOnItsOwnLine) {
  for (const auto& [name, allowed] : kPlaceholders) {
    SCOPED_TRACE(name);
    // The two added line feeds give a placeholder on the last line its blank line below, whether
    // or not the file ends in a line feed. For example, a final "{diffs}" is followed by one empty
    // line after the split.
    const std::vector<std::string> lines = core::splitlines(require_template(name) + "\n\n");
    std::set<std::string> used;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A copy is edited, so that the failure message can still show the line as it is in the
      // file.
      std::string line = lines[i];
      // Drop doubled braces, then find single ones.
      for (const char* pair : {"{{", "}}"})
        for (std::size_t at = line.find(pair); at != std::string::npos; at = line.find(pair)) line.erase(at, 2);
      // A line that held only escaped braces has none left by now and is skipped. "{{a}}" has
      // become "a", while "{{{a}}}" has become "{a}" and is still checked.
      const std::size_t open = line.find('{');
      if (open == std::string::npos) continue;
      // The line must consist of one placeholder and nothing else. "Repos: {repositories}" fails
      // because of the text in front, and "{a} {b}" because of its second opening brace.
      EXPECT_TRUE(line.front() == '{' && line.back() == '}' && line.find('{', 1) == std::string::npos)
          << "line " << i + 1 << ": " << lines[i];
      // The index tests come before the accesses they guard. A placeholder on the very first line
      // fails, as there is no blank line above it.
      EXPECT_TRUE(i > 0 && lines[i - 1].empty() && i + 1 < lines.size() && lines[i + 1].empty())
          << "line " << i + 1 << " is not between blank lines";
      // Cuts off the outer braces, so "{diffs}" is stored as "diffs". The set keeps a name once
      // even if the template repeats it.
      used.insert(line.substr(1, line.size() - 2));
    }
    for (const std::string& placeholder : used) EXPECT_TRUE(allowed.contains(placeholder)) << placeholder;
  }
}

// Looks at the file the discovery builder leaves in the work folder, not at the prompt it returns.
TEST(ShippedPreBuildValidationArtifacts, TheDiscoveryContextFileIsWellFormedWithTheWorkFolderInlined) {
  WorkFolder work;
  // This file is not among the standard fixtures. Its angle brackets and ampersands would break
  // the XML if they were inserted raw, while its braces need no escaping.
  work.dir.write(".pelverin/toolchain.md", "## api\n- Build: make <all> && echo {ok}\n");
  // The prompt is dropped on purpose; the call is made for the file it writes. The containers are
  // left out, so the builder must also work without them.
  build_pre_build_validation_discovery_prompt(work.dir.str());
  const std::string written = work.dir.read(".pelverin/pre_build_validation_artifacts.xml");
  EXPECT_THAT(written, ::testing::HasSubstr("- Build: make &lt;all&gt; &amp;&amp; echo {ok}"));
  EXPECT_THAT(written, ::testing::HasSubstr("FIXTURE .pelverin/repo_instructions.md {kept}"));
  // Running the written file through the inliner once more serves as the check that it is well
  // formed: markup that it cannot read would make it throw.
  EXPECT_NO_THROW(populate_artifacts_xml_template(written, work.dir.path()));
}

// Gathers every path first and then applies the same checks to each, so a file missing from an
// installation is reported here by its path and not by some builder that fails later.
TEST(InstalledPromptTree, HoldsEveryNamedFileNonEmptyInUtf8) {
  const PromptTemplates& installed = PromptTemplates::installed();
  std::vector<std::filesystem::path> files;
  for (const auto& [name, allowed] : kPlaceholders) files.push_back(installed.prompts_md_dir() / (name + ".md"));
  for (const char* fragment :
       {"critical_constraints", "inlined_artifacts_notice", "tool_preference", "read_context_files",
        "context_coding_guidance", "review_pr_comments_replies", "pr_comments_jsonl_structure", "doc_skip_mode",
        "doc_append_mode", "doc_replace_mode", "skills_usage_instructions", "tdd_planning_devcontainer",
        "tdd_planning_manual", "pre_build_validation_command_sources", "pre_build_validation_command_rules",
        "pre_build_validation_context_file_notice"})
    files.push_back(installed.fragments_dir() / (std::string(fragment) + ".md"));
  // Added by hand because the other prompt files get the .md ending in the loop above.
  files.push_back(installed.prompts_md_dir() / "pre_build_validation_artifacts.xml");
  // Both skill lists are walked, so a skill added to either needs its text file installed.
  for (const auto& skills : {GENERAL_SKILLS, PRE_BUILD_VALIDATION_SKILLS}) {
    // The skill is taken by value because its name is rewritten for the path: dashes become
    // underscores, so "dev-container-validation" is looked up as dev_container_validation.md.
    for (std::string skill : skills) {
      std::replace(skill.begin(), skill.end(), '-', '_');
      files.push_back(installed.fragments_dir() / "skills" / (skill + ".md"));
    }
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    // Fatal, unlike the checks below, since there is nothing to read when the file is missing.
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    // Binary mode keeps the bytes as they are on disk, so the UTF-8 check sees the installed file
    // and not a translated text.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text is stripped first, so a file with nothing but spaces and line feeds counts as
    // empty.
    EXPECT_FALSE(core::py_strip(text).empty());
    EXPECT_TRUE(core::is_valid_utf8(text));
  }
}

}  // namespace
}  // namespace rirorer::workflow::prompts
