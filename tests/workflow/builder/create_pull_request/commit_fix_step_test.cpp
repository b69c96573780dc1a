// The prompt of the pull-request graph's commit repair.
#include "workflow/builder/create_pull_request/commit_fix_step.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace rirorer::workflow::builder {
namespace {

using state::CommitErrorsByRepo;
using state::GitPRState;

// Sets the outer optional even when given null, which means "written, but no errors". A default
// `GitPRState` leaves the field unset, and the prompt words the two differently.
GitPRState with_errors(std::optional<CommitErrorsByRepo> errors) {
  GitPRState update;
  update.errors = std::move(errors);
  return update;
}

struct PromptCase {
  std::string name;
  GitPRState state;
  std::string errors_text;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class CommitFixPrompt : public ::testing::TestWithParam<PromptCase> {};

// The content is compared whole, so any change to the prompt's wording has to be made here too.
TEST_P(CommitFixPrompt, NamesTheErrorsAsThePromptShowsThem) {
  const data::Prompt prompt = build_commit_fix_prompt(GetParam().state);
  EXPECT_EQ(prompt.name, "COMMIT_FIX_PROMPT");
  EXPECT_EQ(prompt.category, data::PromptCategory::PELVERIN_FIX_WORKFLOW);
  EXPECT_EQ(prompt.effort, std::nullopt);
  EXPECT_EQ(prompt.content,
            "Fix any commit validation errors, pre-commit hook failures, or other issues preventing successful commit. "
            "Errors: " +
                GetParam().errors_text + ". Important: DO NOT commit changes.");
}

// An unset field reads "Unknown error", a null one "None", and a filled one is written like a
// Python dict in insertion order: "o/web" stays ahead of "o/api". Texts stand in single quotes,
// but one with an apostrophe, such as "it's broken", gets double quotes.
INSTANTIATE_TEST_SUITE_P(
    PullRequestGraph, CommitFixPrompt,
    ::testing::Values(PromptCase{"ErrorsAbsent", {}, "Unknown error"},
                      PromptCase{"ErrorsNull", with_errors(std::nullopt), "None"},
                      PromptCase{"OneRepository", with_errors(CommitErrorsByRepo{{"r", "e"}}), "{'r': 'e'}"},
                      PromptCase{"TwoRepositoriesInOrder",
                                 with_errors(CommitErrorsByRepo{{"o/web", "it's broken"}, {"o/api", "x"}}),
                                 "{'o/web': \"it's broken\", 'o/api': 'x'}"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::builder
