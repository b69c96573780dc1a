// The discovery, classification, command-fix, outcome-errors and step-fix
// prompts of pre-build validation.
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/prompts/pre_build_validation_prompts_detail.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using data::PromptCategory;
using rirorer::testing::LogCapture;
using rirorer::testing::TempDir;
using testing::PromptFixture;

// Written out here instead of being taken from the getters, so a change of the path shows up as a
// failing test. Both are relative to the work folder.
constexpr const char* kPreBuildArtifactsFile = ".pelverin/pre_build_validation_artifacts.xml";
constexpr const char* kPreBuildStepContextFile = ".pelverin/pre_build_validation_step_context.xml";

// The shared fixture plus the pre-build validation fragments and XML
// template, each a short marker; every template lists its placeholders one
// per paragraph, named, so the content shows each value.
class PreBuildFixture : public PromptFixture {
 public:
  // Adds to what the shared fixture sets up. The braces in SOURCES are not a placeholder and have
  // to come through untouched, whereas the notice does contain a real one that must be filled with
  // the path.
  PreBuildFixture() {
    fragment("skills/dev_container_validation", "s-dev-container-validation");
    fragment("pre_build_validation_command_sources", "SOURCES {as is}");
    fragment("pre_build_validation_command_rules", "RULES");
    fragment("pre_build_validation_context_file_notice", "NOTICE[{pre_build_validation_context_file_path}]");
    xml("pre_build_validation_artifacts", "<artifacts><toolchain source=\".pelverin/toolchain.md\" /></artifacts>");
  }
  // For the names repo_name and step, the template becomes "repo_name:", "{repo_name}", "step:"
  // and "{step}", each in a paragraph of its own. The order of the names is therefore the order of
  // the expected content.
  void all_placeholders(const std::string& template_name, const std::vector<std::string>& names) const {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : "\n\n") + name + ":\n\n{" + name + "}";
    prompt(template_name, text);
  }
};

// The step and the class vary between cases; the rest is fixed so that expected contents can be
// shared. The tail contains "<x>" to reveal whether a value was escaped on its way.
data::StepFailureContext prebuild_failure_of(std::string step, data::FailureClass failure_class = data::FailureClass::CODE_ERROR) {
  return {.step = std::move(step),
          .repo_name = "api",
          .command = "npm test",
          .exit_code = 1,
          .output_tail = "3 failing <x>",
          .output_file = "/tmp/test.log",
          .failure_class = failure_class};
}

// Shared by the build, test and lint fix templates. The order must match
// prebuild_step_fix_content, and step and failure_class are absent because these prompts do not
// show them.
const std::vector<std::string> kPreBuildStepFixPlaceholders{"pre_build_validation_context_file_path",
                                                    "pre_build_validation_context_file_notice",
                                                    "tool_preference",
                                                    "repo_name",
                                                    "command",
                                                    "exit_code",
                                                    "output_tail",
                                                    "output_file"};

struct PreBuildBuilderCase {
  const char* name;
  // Without extension; the error for a missing template adds ".md" to it.
  std::string template_name;
  // What all_placeholders writes into the template, in this order.
  std::vector<std::string> placeholders;
  // Gives builders with different parameters one signature, so the tests can loop over them. A
  // builder that needs no work folder ignores the first argument.
  std::function<data::Prompt(const std::string& workdir, const PromptTemplates& templates)> build;
  std::string prompt_name;
  std::string effort;
  PromptCategory category;
  const char* file_written;  // nullptr: none
  // The full text of the prompt, compared exactly, so a placeholder left unfilled or a change in
  // the spacing fails the test.
  std::string expected_content;
};

// One text serves all three step fixes, since their templates list the same placeholders and the
// failures differ only in the step. "<x>" stands unescaped because the prompt is Markdown, not
// XML.
std::string prebuild_step_fix_content() {
  return "pre_build_validation_context_file_path:\n\n.pelverin/pre_build_validation_step_context.xml\n\n"
         "pre_build_validation_context_file_notice:\n\nNOTICE[.pelverin/pre_build_validation_step_context.xml]\n\n"
         "tool_preference:\n\nTP\n\nrepo_name:\n\napi\n\ncommand:\n\nnpm test\n\nexit_code:\n\n1\n\n"
         "output_tail:\n\n3 failing <x>\n\noutput_file:\n\n/tmp/test.log";
}

// Built on the first call and kept from then on, so the tests share one list. The order matters to
// the logging test, which expects the messages in the order of these cases.
const std::vector<PreBuildBuilderCase>& prebuild_builder_cases() {
  static const std::vector<PreBuildBuilderCase> cases{
      {"discovery", "pre_build_validation_discovery_prompt",
       {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice", "tool_preference",
        "pre_build_validation_command_sources", "pre_build_validation_command_rules", "available_containers",
        "skills_usage_instructions"},
       [](const std::string& workdir, const PromptTemplates& templates) {
         // With nullopt for the containers the prompt says "- (none detected)". This case is also
         // the one that writes the artifacts file, not the step context.
         return build_pre_build_validation_discovery_prompt(workdir, std::nullopt, templates);
       },
       "PRE_BUILD_VALIDATION_DISCOVERY", "high", PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES, kPreBuildArtifactsFile,
       "pre_build_validation_context_file_path:\n\n.pelverin/pre_build_validation_artifacts.xml\n\n"
       "pre_build_validation_context_file_notice:\n\nNOTICE[.pelverin/pre_build_validation_artifacts.xml]\n\n"
       "tool_preference:\n\nTP\n\npre_build_validation_command_sources:\n\nSOURCES {as is}\n\n"
       "pre_build_validation_command_rules:\n\nRULES\n\navailable_containers:\n\n- (none detected)\n\n"
       "skills_usage_instructions:\n\nSK[\ns-dev-container-validation\n]"},
      {"classify", "pre_build_validation_classify_failure_prompt",
       {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice", "tool_preference",
        "repo_name", "step", "command", "exit_code", "failure_class", "output_tail", "output_file"},
       [](const std::string& workdir, const PromptTemplates& templates) {
         // Takes the default class, which appears in the content as "code_error", the same
         // spelling as in the context file.
         return build_pre_build_validation_classify_failure_prompt(workdir, prebuild_failure_of("test"), templates);
       },
       "PRE_BUILD_VALIDATION_CLASSIFY_FAILURE", "medium", PromptCategory::PELVERIN_FIX_WORKFLOW, kPreBuildStepContextFile,
       "pre_build_validation_context_file_path:\n\n.pelverin/pre_build_validation_step_context.xml\n\n"
       "pre_build_validation_context_file_notice:\n\nNOTICE[.pelverin/pre_build_validation_step_context.xml]\n\n"
       "tool_preference:\n\nTP\n\nrepo_name:\n\napi\n\nstep:\n\ntest\n\ncommand:\n\nnpm test\n\nexit_code:\n\n1\n\n"
       "failure_class:\n\ncode_error\n\noutput_tail:\n\n3 failing <x>\n\noutput_file:\n\n/tmp/test.log"},
      {"command_fix", "pre_build_validation_command_fix_prompt",
       {"pre_build_validation_context_file_path", "pre_build_validation_context_file_notice",
        "pre_build_validation_command_sources", "pre_build_validation_command_rules", "tool_preference", "repo_name",
        "step", "command", "exit_code", "failure_class", "output_tail", "output_file"},
       [](const std::string& workdir, const PromptTemplates& templates) {
         // A class other than the default shows that the value comes from the failure: TIMEOUT is
         // printed as "timeout".
         return build_pre_build_validation_command_fix_prompt(workdir, prebuild_failure_of("lint", data::FailureClass::TIMEOUT),
                                                              templates);
       },
       "PRE_BUILD_VALIDATION_COMMAND_FIX", "high", PromptCategory::PELVERIN_GENERATE_CHANGES, kPreBuildStepContextFile,
       "pre_build_validation_context_file_path:\n\n.pelverin/pre_build_validation_step_context.xml\n\n"
       "pre_build_validation_context_file_notice:\n\nNOTICE[.pelverin/pre_build_validation_step_context.xml]\n\n"
       "pre_build_validation_command_sources:\n\nSOURCES {as is}\n\npre_build_validation_command_rules:\n\nRULES\n\n"
       "tool_preference:\n\nTP\n\nrepo_name:\n\napi\n\nstep:\n\nlint\n\ncommand:\n\nnpm test\n\nexit_code:\n\n1\n\n"
       "failure_class:\n\ntimeout\n\noutput_tail:\n\n3 failing <x>\n\noutput_file:\n\n/tmp/test.log"},
      {"outcome_errors", "pre_build_validation_outcome_errors_prompt", {"outcome_errors"},
       [](const std::string&, const PromptTemplates& templates) {
         // Takes only the error text and no work folder, so there is no context file to write and
         // the case names none.
         return build_pre_build_validation_outcome_errors_prompt("Build step failed (validation.build=fail)",
                                                                 templates);
       },
       "PRE_BUILD_VALIDATION_OUTCOME_ERRORS", "high", PromptCategory::PELVERIN_FIX_WORKFLOW, nullptr,
       "outcome_errors:\n\nBuild step failed (validation.build=fail)"},
      {"build_fix", "pre_build_validation_build_fix_prompt", kPreBuildStepFixPlaceholders,
       [](const std::string& workdir, const PromptTemplates& templates) {
         // The three fix cases differ in template, prompt name and step. The step is not in the
         // prompt's text but goes into the context file.
         return build_pre_build_validation_build_fix_prompt(workdir, prebuild_failure_of("build"), templates);
       },
       "PRE_BUILD_VALIDATION_BUILD_FIX", "high", PromptCategory::PELVERIN_FIX_WORKFLOW, kPreBuildStepContextFile,
       prebuild_step_fix_content()},
      {"test_fix", "pre_build_validation_test_fix_prompt", kPreBuildStepFixPlaceholders,
       [](const std::string& workdir, const PromptTemplates& templates) {
         return build_pre_build_validation_test_fix_prompt(workdir, prebuild_failure_of("test"), templates);
       },
       "PRE_BUILD_VALIDATION_TEST_FIX", "high", PromptCategory::PELVERIN_FIX_WORKFLOW, kPreBuildStepContextFile,
       prebuild_step_fix_content()},
      {"lint_fix", "pre_build_validation_lint_fix_prompt", kPreBuildStepFixPlaceholders,
       [](const std::string& workdir, const PromptTemplates& templates) {
         return build_pre_build_validation_lint_fix_prompt(workdir, prebuild_failure_of("lint"), templates);
       },
       "PRE_BUILD_VALIDATION_LINT_FIX", "high", PromptCategory::PELVERIN_FIX_WORKFLOW, kPreBuildStepContextFile,
       prebuild_step_fix_content()},
  };
  return cases;
}

TEST(PreBuildValidationPrompts, EachBuilderFillsItsTemplateAfterWritingItsContextFile) {
  for (const PreBuildBuilderCase& c : prebuild_builder_cases()) {
    SCOPED_TRACE(c.name);
    PreBuildFixture fixture;
    // Writes the template of this case alone, so a builder that loaded another one would throw.
    fixture.all_placeholders(c.template_name, c.placeholders);
    TempDir work;
    // Compares the whole prompt: a wrong name, effort or category fails just as wrong content
    // does.
    EXPECT_EQ(c.build(work.str(), fixture.templates()), (data::Prompt{.name = c.prompt_name,
                                                                     .content = c.expected_content,
                                                                     .effort = c.effort,
                                                                     .category = c.category}));
    // Checks both files every time, so writing the wrong one or an extra one is caught as well.
    // The null check comes first because building a std::string from a null pointer is undefined.
    for (const char* file : {kPreBuildArtifactsFile, kPreBuildStepContextFile})
      EXPECT_EQ(std::filesystem::exists(work.path() / file), c.file_written && std::string(file) == c.file_written)
          << file;
  }
}

TEST(PreBuildValidationPrompts, AMissingTemplateFailsAfterTheContextFileIsWritten) {
  for (const PreBuildBuilderCase& c : prebuild_builder_cases()) {
    SCOPED_TRACE(c.name);
    // The fixture supplies the fragments and the XML template but not the prompt's own template,
    // so the builder gets past its context file and fails at the last load.
    PreBuildFixture fixture;
    TempDir work;
    try {
      c.build(work.str(), fixture.templates());
      FAIL() << "built without a template";
    } catch (const core::InvalidValueError& error) {
      EXPECT_EQ(std::string(error.what()), "Could not load " + c.template_name + ".md template");
    }
    // The context file is written first and is not removed when the template fails to load.
    // Reversing the two steps in a builder breaks this expectation.
    if (c.file_written) {
      EXPECT_TRUE(std::filesystem::exists(work.path() / c.file_written));
    } else {
      // The outcome errors builder writes no file, so the folder itself must be absent too.
      EXPECT_FALSE(std::filesystem::exists(work.path() / ".pelverin"));
    }
  }
}

TEST(PreBuildValidationPrompts, LogOnlyTheDiscoveryStartAndTheOutcomeErrorsLines) {
  PreBuildFixture fixture;
  // All the templates are put in place before the capture begins, since one failed build would end
  // the run.
  for (const PreBuildBuilderCase& c : prebuild_builder_cases()) fixture.all_placeholders(c.template_name, c.placeholders);
  TempDir work;
  // Listens to the prompt builder's logger from here on, which has to be before the first build.
  LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  for (const PreBuildBuilderCase& c : prebuild_builder_cases()) c.build(work.str(), fixture.templates());
  // Two of the seven builders log. The length is that of the finished content: 15 characters for
  // "outcome_errors:", 2 line breaks and 41 for the error text make 58.
  EXPECT_THAT(log.messages(),
              ElementsAre("Building pre-build validation discovery prompt...",
                          "Building pre-build validation outcome errors prompt (MD-based)...",
                          "Pre-build validation outcome errors prompt built (MD-based). Length: 58 chars"));
}

TEST(PreBuildValidationPrompts, ShowExitCodesTailsAndOutputFilesAsTheFailureHasThem) {
  struct Case {
    const char* name;
    int exit_code;
    std::string output_tail;
    std::string output_file;
    // Set separately from the path, so a failure can be marked missing without naming any file.
    bool output_file_missing;
    std::string expected;
  };
  // Exit code 0 is printed like any other number and not treated as unset. An empty tail takes its
  // paragraph with it, so no extra blank lines remain. An empty file name gives "(none)" even when
  // it is marked missing; the note about a missing file needs a path to go with.
  const Case cases[] = {
      {"exit 0 stays", 0, "t", "/tmp/test.log", false, "0\n\nt\n\n/tmp/test.log"},
      {"exit 127", 127, "t", "/tmp/test.log", false, "127\n\nt\n\n/tmp/test.log"},
      {"empty tail skipped", 2, "", "/tmp/test.log", false, "2\n\n/tmp/test.log"},
      {"no output file", 2, "t", "", false, "2\n\nt\n\n(none)"},
      {"no output file, marked missing", 2, "t", "", true, "2\n\nt\n\n(none)"},
      {"missing output file", 2, "t", "/tmp/test.log", true,
       "2\n\nt\n\n/tmp/test.log (reported by run_in_repo, but file is missing)"},
  };
  PreBuildFixture fixture;
  // Three placeholders in separate paragraphs, so the expected strings show at a glance which of
  // them was dropped.
  fixture.prompt("pre_build_validation_test_fix_prompt", "{exit_code}\n\n{output_tail}\n\n{output_file}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the same failure each time and overwrites the four fields under test.
    data::StepFailureContext failure = prebuild_failure_of("test");
    failure.exit_code = c.exit_code;
    failure.output_tail = c.output_tail;
    failure.output_file = c.output_file;
    failure.output_file_missing = c.output_file_missing;
    TempDir work;
    // The test fix builder stands in for the others that show these values.
    EXPECT_EQ(build_pre_build_validation_test_fix_prompt(work.str(), failure, fixture.templates()).content,
              c.expected);
    // The text after the last blank line is the output file's paragraph: "2\n\nt\n\n(none)" leaves
    // "(none)". The + 2 steps over the two line breaks, so the formatter is checked against the
    // same expectation as the prompt.
    EXPECT_EQ(detail::_format_step_failure_output_file(failure), c.expected.substr(c.expected.rfind("\n\n") + 2));
  }
}

TEST(PreBuildValidationPrompts, TheTailReachesThePromptUnescapedAndTheContextFileEscaped) {
  PreBuildFixture fixture;
  // Each template holds a single placeholder, so the content is nothing but that value.
  fixture.prompt("pre_build_validation_classify_failure_prompt", "{output_tail}");
  fixture.prompt("pre_build_validation_command_fix_prompt", "{command}");
  TempDir work;
  data::StepFailureContext failure = prebuild_failure_of("build");
  EXPECT_EQ(build_pre_build_validation_classify_failure_prompt(work.str(), failure, fixture.templates()).content,
            "3 failing <x>");
  // The same tail in the file the builder wrote along the way. Only this copy is XML, so only this
  // one is escaped.
  EXPECT_THAT(work.read(kPreBuildStepContextFile), HasSubstr("<output_tail>3 failing &lt;x&gt;</output_tail>"));
  // The second builder writes to the same path in the same folder. Finding the new command there
  // proves that the file is rewritten on each build and does not keep the first failure.
  failure.command = "make lint";
  build_pre_build_validation_command_fix_prompt(work.str(), failure, fixture.templates());
  EXPECT_THAT(work.read(kPreBuildStepContextFile), HasSubstr("<command>make lint</command>"));
}

TEST(PreBuildValidationPrompts, ListEveryContainerWithItsWorkspace) {
  using Containers = std::optional<std::vector<ContainerWorkspace>>;
  EXPECT_EQ(detail::_format_available_containers(std::nullopt), "- (none detected)");
  // An empty list reads the same as no list at all.
  EXPECT_EQ(detail::_format_available_containers(Containers(std::vector<ContainerWorkspace>{})), "- (none detected)");
  // One line per container in the given order. An empty workspace is still printed, as a pair of
  // backticks with nothing between them.
  EXPECT_EQ(detail::_format_available_containers(Containers(std::vector<ContainerWorkspace>{{"api", "/workspaces/api"}, {"org/web", ""}})),
            "- `api` (workspace: `/workspaces/api`)\n- `org/web` (workspace: ``)");

  PreBuildFixture fixture;
  // Text on both sides shows that the list replaces the placeholder in place and leaves the
  // paragraphs around it alone.
  fixture.prompt("pre_build_validation_discovery_prompt", "Containers:\n\n{available_containers}\n\nEnd");
  TempDir work;
  EXPECT_EQ(build_pre_build_validation_discovery_prompt(work.str(), Containers(std::vector<ContainerWorkspace>{{"api", "/w/api"}}),
                                                        fixture.templates())
                .content,
            "Containers:\n\n- `api` (workspace: `/w/api`)\n\nEnd");
}

TEST(PreBuildValidationPrompts, TheDiscoveryContextFileInlinesTheWorkFolder) {
  PreBuildFixture fixture;
  fixture.prompt("pre_build_validation_discovery_prompt", "{pre_build_validation_context_file_path}");
  TempDir work;
  // Has to exist before the builder runs, because the file's content is copied into the context at
  // that moment.
  work.write(".pelverin/toolchain.md", "## api {kept}");
  build_pre_build_validation_discovery_prompt(work.str(), std::nullopt, fixture.templates());
  // The leading bracket closes the opening tag, so the text starts right after it with nothing
  // added. The braces are kept, as the content is not searched for placeholders.
  EXPECT_THAT(work.read(kPreBuildArtifactsFile), HasSubstr(">## api {kept}</toolchain>"));
}

TEST(PreBuildValidationPrompts, TheNoticeAndTheCommandFragmentsComeFromTheirFiles) {
  PreBuildFixture fixture;
  // The path given by the caller is put into the notice as it is; it need not be one of the two
  // known files or exist at all.
  EXPECT_EQ(get_pre_build_validation_context_file_notice("a/b.xml", fixture.templates()), "NOTICE[a/b.xml]");
  // Returned as stored, with the braces intact: this fragment is not run through placeholder
  // filling.
  EXPECT_EQ(get_pre_build_validation_command_sources(fixture.templates()), "SOURCES {as is}");
  EXPECT_EQ(get_pre_build_validation_command_rules(fixture.templates()), "RULES");
  TempDir empty;
  // Templates over an empty folder, so the fragment cannot be found. The getter throws instead of
  // returning an empty string, which would quietly leave the rules out of a prompt.
  const PromptTemplates nothing(empty.path());
  EXPECT_THROW(get_pre_build_validation_command_rules(nothing), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::workflow::prompts
