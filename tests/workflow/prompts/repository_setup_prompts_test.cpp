// The run-instruction, compose, scaffold and documentation prompts.
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "data/rirorer_task.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/prompts/prompt_fixture.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder_detail.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::ElementsAre;
using rirorer::testing::LogCapture;
using testing::PromptFixture;

// Checks the prompts for setting up a repository by giving each builder a small template that
// holds little more than its placeholders. The rendered content then shows the values in order,
// separated by blank lines, and the comparison with a whole prompt also covers name, effort and
// category. The tests concentrate on how inputs are adapted first: paths made absolute, long text
// cut, absent text replaced and a documentation mode turned into a fragment.
TEST(DetectRunInstructionsPrompt, NamesTheAbsoluteResultFileAndPassesThePathAsGiven) {
  PromptFixture fixture;
  fixture.prompt("detect_run_instructions_prompt",
                 "{project_path}\n\n{pelverin_repo_folder}\n\n{run_instructions_found_marker}\n\n"
                 "{nothing_detected_marker}\n\n{output_file_absolute}");
  LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  EXPECT_EQ(build_detect_run_instructions_prompt("/work/app", fixture.templates()),
            (data::Prompt{.name = "DETECT_RUN_INSTRUCTIONS",
                          .content = "/work/app\n\npelverin\n\nRUN_INSTRUCTIONS_FOUND\n\nNOTHING_DETECTED\n\n"
                                     "/work/app/pelverin/RUN_INSTRUCTIONS_RESULT.md",
                          .effort = "medium",
                          .category = data::PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES}));
  EXPECT_TRUE(log.messages().empty());

  EXPECT_EQ(run_instructions_result_path("/work/app/"), "/work/app/pelverin/RUN_INSTRUCTIONS_RESULT.md");
  // The path is normalised by its text: "x/.." cancels out, and the doubled slash and final dot
  // disappear, leaving "/work/app".
  EXPECT_EQ(run_instructions_result_path("/work//x/../app/."), "/work/app/pelverin/RUN_INSTRUCTIONS_RESULT.md");
  rirorer::testing::TempDir cwd;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // Read back from the system, since the working directory may be reported with symbolic links
  // resolved and then differ from the path of the temporary folder.
  const std::string here = std::filesystem::current_path().string();
  const data::Prompt relative = build_detect_run_instructions_prompt("app", fixture.templates());
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before the temporary folder is removed.
  std::filesystem::current_path(previous);
  // The prompt shows the project path as the caller gave it; only the result file is made
  // absolute.
  EXPECT_TRUE(relative.content.starts_with("app\n\n"));
  EXPECT_TRUE(relative.content.ends_with("\n\n" + here + "/app/pelverin/RUN_INSTRUCTIONS_RESULT.md"));
}

TEST(ComposeFromDocsPrompt, CutsTheExcerptAtEightThousandCharacters) {
  PromptFixture fixture;
  fixture.prompt("generate_docker_compose_from_docs_prompt",
                 "{project_path}\n\n{pelverin_repo_folder}\n\n{run_instructions_excerpt}");
  // Strips the fixed start of the content and returns just the excerpt, checking the other prompt
  // fields on each call.
  auto excerpt = [&](const std::optional<std::string>& instructions) {
    const data::Prompt prompt = build_generate_docker_compose_from_docs_prompt("p", instructions, fixture.templates());
    EXPECT_EQ(prompt.name, "GENERATE_DOCKER_COMPOSE_FROM_DOCS");
    EXPECT_EQ(prompt.effort, "medium");
    EXPECT_EQ(prompt.category, data::PromptCategory::PELVERIN_GENERATE_CHANGES);
    return prompt.content.substr(std::string("p\n\npelverin\n\n").size());
  };
  EXPECT_EQ(excerpt(std::nullopt), "No run instructions provided.");
  EXPECT_EQ(excerpt(""), "No run instructions provided.");
  std::string long_text;
  // The letter takes two bytes in UTF-8, so 8001 of them are 16002 bytes. A limit of 8000
  // characters keeps 16000 bytes, where a limit in bytes would keep only 4000 letters. Nothing is
  // appended to mark the cut.
  for (int i = 0; i < 8001; ++i) long_text += "é";
  EXPECT_EQ(excerpt(long_text), long_text.substr(0, 16000));
  EXPECT_EQ(excerpt(long_text.substr(0, 16000)), long_text.substr(0, 16000));
}

// A missing title and an empty description are treated alike, while the user's context keeps its
// outer spaces.
TEST(ScaffoldPrompt, FillsMissingTicketPartsWithNone) {
  PromptFixture fixture;
  fixture.prompt("scaffold_app_and_docker_prompt",
                 "{project_path}\n\n{pelverin_repo_folder}\n\n{ticket_title}\n\n{ticket_description}\n\n"
                 "{user_additional_context}");
  EXPECT_EQ(build_scaffold_app_and_docker_prompt("p", std::nullopt, "", " x ", fixture.templates()),
            (data::Prompt{.name = "SCAFFOLD_APP_AND_DOCKER",
                          .content = "p\n\npelverin\n\n(none)\n\n(none)\n\n x ",
                          .effort = "medium"}));
}

struct DocCase {
  const char* name;
  // No inputs at all and inputs without a mode are separate cases, and both must fall back to
  // skipping.
  std::optional<data::UserInputs> inputs;
  // The text expected after filling, with doubled braces already reduced to single ones.
  std::string fragment_text;
};

class DocumentationPrompt : public ::testing::TestWithParam<DocCase> {};

data::UserInputs with_mode(std::optional<data::RirorerTaskDocumentation> mode) {
  data::UserInputs inputs;
  inputs.documentationMode = mode;
  return inputs;
}

TEST_P(DocumentationPrompt, TakesTheFragmentOfTheMode) {
  PromptFixture fixture;
  fixture.prompt("documentation_prompt", "DOC\n\n{documentation_instructions}");
  // The doubled braces show that the fragment is itself filled before it goes into the prompt,
  // since an inserted value is not scanned again.
  fixture.fragment("doc_skip_mode", "skip {{x}}");
  fixture.fragment("doc_append_mode", "append");
  fixture.fragment("doc_replace_mode", "replace");
  data::RirorerTask task;
  task.userInputs = GetParam().inputs;
  LogCapture log(detail::PROMPT_BUILDER_LOGGER);
  EXPECT_EQ(build_documentation_prompt(task, fixture.templates()),
            (data::Prompt{.name = "PELVERIN_DOCUMENTATION_PROMPT",
                          .content = "DOC\n\n" + GetParam().fragment_text,
                          .effort = "medium"}));
  EXPECT_THAT(log.messages(), ElementsAre("Building documentation prompt..."));
}

// The name generator gives readable test names, which GoogleTest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, DocumentationPrompt,
    ::testing::Values(DocCase{"no_inputs", std::nullopt, "skip {x}"},
                      DocCase{"no_mode", with_mode(std::nullopt), "skip {x}"},
                      DocCase{"skip", with_mode(data::RirorerTaskDocumentation::SKIP_EXISTING_FILES), "skip {x}"},
                      DocCase{"append", with_mode(data::RirorerTaskDocumentation::APPEND_TO_EXISTING_FILES), "append"},
                      DocCase{"replace", with_mode(data::RirorerTaskDocumentation::REPLACE_EXISTING_FILES),
                              "replace"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::workflow::prompts
