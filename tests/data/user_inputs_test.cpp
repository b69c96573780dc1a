// User inputs, iterations and the questions asked about them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/rirorer_task.hpp"
#include "data/user_inputs.hpp"

namespace rirorer::data {
namespace {

using ::testing::ElementsAre;

// Short builders make iterations and user inputs, and the tests ask which iteration is last, which
// came before and whether the last one needs only a test run. When there are no iterations, the
// answers rest on a default iteration that depends on the task type. Reading from JSON follows,
// where missing keys, nulls and the documentation mode each have their own rule. The mode has two
// readers: the record reader rejects a wrong text, the separate string function falls back.
Iteration it(std::optional<bool> update, std::optional<std::string> request) {
  return Iteration{.updatePrComments = update, .directRequest = std::move(request)};
}

// Passing nullopt gives inputs that exist but have a null iteration list, which is a different
// case from having no UserInputs at all.
UserInputs inputs_with(std::optional<std::vector<Iteration>> iterations) {
  UserInputs inputs;
  inputs.iterations = std::move(iterations);
  return inputs;
}

// The default request is an empty text, not null, and the two would not compare equal. A null task
// type is treated like any type other than PULL_REQUEST.
TEST(DefaultIteration, OnlyPullRequestTasksAskForReviewComments) {
  EXPECT_EQ(get_default_iteration(RirorerTaskType::PULL_REQUEST), it(true, ""));
  for (auto type : {RirorerTaskType::FIX, RirorerTaskType::FEATURE, RirorerTaskType::DOCUMENTATION, RirorerTaskType::UNKNOWN})
    EXPECT_EQ(get_default_iteration(type), it(false, "")) << type;
  EXPECT_EQ(get_default_iteration(std::nullopt), it(false, ""));
}

// The default iteration counts as the current one: it is the last and the sole entry of the full
// list, so the list of previous iterations is empty.
TEST(Iterations, AbsentInputsGiveTheDefaultIteration) {
  const std::optional<UserInputs> none;
  EXPECT_EQ(get_last_iteration(none, RirorerTaskType::PULL_REQUEST), it(true, ""));
  EXPECT_THAT(get_all_iterations(none, RirorerTaskType::FIX), ElementsAre(it(false, "")));
  EXPECT_TRUE(get_previous_iterations(none, RirorerTaskType::FIX).empty());
  EXPECT_EQ(get_selected_repository_ids(none), std::nullopt);
}

// Previous means everything but the last, in the original order: a, b, c gives c as the last and
// a, b before it. With a single iteration nothing precedes it.
TEST(Iterations, LastAllAndPrevious) {
  const Iteration a = it(true, ""), b = it(false, "B"), c = it(false, "C");
  const std::optional<UserInputs> three = inputs_with(std::vector{a, b, c});
  EXPECT_EQ(get_last_iteration(three, RirorerTaskType::FIX), c);
  EXPECT_THAT(get_all_iterations(three, RirorerTaskType::FIX), ElementsAre(a, b, c));
  EXPECT_THAT(get_previous_iterations(three, RirorerTaskType::FIX), ElementsAre(a, b));

  const std::optional<UserInputs> one = inputs_with(std::vector{a});
  EXPECT_EQ(get_last_iteration(one, RirorerTaskType::FIX), a);
  EXPECT_TRUE(get_previous_iterations(one, RirorerTaskType::FIX).empty());

  // A null list and an empty list both fall back to the default. PULL_REQUEST is used because its
  // default has the review flag set, so a plain blank iteration would not pass.
  for (auto empty : {std::optional<std::vector<Iteration>>(), std::optional(std::vector<Iteration>{})}) {
    EXPECT_EQ(get_last_iteration(inputs_with(empty), RirorerTaskType::PULL_REQUEST), it(true, ""));
  }
}

// An empty selection and no selection must not be merged: the first returns an empty list, the
// second null.
TEST(Iterations, SelectedRepositoryIdsKeepEmptyApartFromNull) {
  const std::optional<UserInputs> none_selected = UserInputs{.selectedRepositoryIds = std::vector<std::string>{}};
  EXPECT_EQ(get_selected_repository_ids(none_selected), std::vector<std::string>{});
  const std::optional<UserInputs> all_selected = UserInputs{.additionalContext = "x"};
  EXPECT_EQ(get_selected_repository_ids(all_selected), std::nullopt);
}

struct TestcaseOnlyCase {
  const char* name;
  std::optional<Iteration> last;  // none: no user inputs at all
  RirorerTaskType type;
  bool expected;
  friend std::ostream& operator<<(std::ostream& os, const TestcaseOnlyCase& c) { return os << c.name; }
};

class TestcaseOnlyTest : public ::testing::TestWithParam<TestcaseOnlyCase> {};

// Three conditions have to hold together for true: the review flag is not set, the request is
// blank and the type is not DOCUMENTATION. A null flag counts as not set and a null request as
// blank.
TEST_P(TestcaseOnlyTest, OnlyABlankIterationOutsideDocumentationAsksForATestRun) {
  const auto& c = GetParam();
  std::optional<UserInputs> inputs;
  // Without a last iteration the inputs stay null, so the answer comes from the default iteration
  // for the type.
  if (c.last) inputs = inputs_with(std::vector{*c.last});
  EXPECT_EQ(is_iteration_update_testcase_only(inputs, c.type), c.expected);
}

// The last two rows follow from the defaults: a pull request's default has the review flag set and
// gives false, a feature's has neither flag nor request and gives true. The unicode row holds
// U+00A0 and U+3000, which take several bytes each in UTF-8, so a blank check limited to ASCII
// spaces would fail it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestcaseOnlyTest,
    ::testing::Values(TestcaseOnlyCase{"blank request", it(false, "   "), RirorerTaskType::FIX, true},
                      TestcaseOnlyCase{"visible request", it(false, "  x "), RirorerTaskType::FIX, false},
                      TestcaseOnlyCase{"review comments", it(true, "   "), RirorerTaskType::FIX, false},
                      TestcaseOnlyCase{"documentation", it(false, "   "), RirorerTaskType::DOCUMENTATION, false},
                      TestcaseOnlyCase{"null flag and request", it(std::nullopt, std::nullopt), RirorerTaskType::FIX, true},
                      TestcaseOnlyCase{"unicode blanks", it(false, "\u00a0\u3000"), RirorerTaskType::FIX, true},
                      TestcaseOnlyCase{"no inputs, pull request", std::nullopt, RirorerTaskType::PULL_REQUEST, false},
                      TestcaseOnlyCase{"no inputs, feature", std::nullopt, RirorerTaskType::FEATURE, true}));

TEST(UserInputsReading, DefaultsNullsAndTheStrictDocumentationMode) {
  // Reading goes through a whole RirorerTask, so the nested conversion is tested too. The lambda
  // returns UserInputs by value, so the result does not refer to the temporary task.
  auto read = [](const char* json) { return *RirorerTask::from_dict(core::Json{{"userInputs", core::Json::parse(json)}}).userInputs; };
  const UserInputs empty = read("{}");
  EXPECT_EQ(empty.additionalContext, std::nullopt);
  EXPECT_EQ(empty.ticket, std::nullopt);
  EXPECT_EQ(empty.iterations, std::vector<Iteration>{});
  EXPECT_EQ(empty.documentationMode, RirorerTaskDocumentation::SKIP_EXISTING_FILES);
  EXPECT_EQ(empty.selectedRepositoryIds, std::nullopt);

  // An explicit null list stays null, while the missing key above gave an empty list.
  EXPECT_EQ(read(R"({"iterations": null})").iterations, std::nullopt);
  EXPECT_EQ(read(R"({"iterations": [{"updatePrComments": true}]})").iterations->front(), it(true, ""));
  EXPECT_EQ(read(R"({"documentationMode": "REPLACE_EXISTING_FILES"})").documentationMode,
            RirorerTaskDocumentation::REPLACE_EXISTING_FILES);
  // Here the text must match exactly, and lower case throws. The string function tested below
  // accepts the same kind of text in any case.
  EXPECT_THROW(read(R"({"documentationMode": "replace_existing_files"})"), core::InvalidValueError);

  // The two keys of an iteration differ: a missing directRequest was read as an empty text above,
  // but updatePrComments has no such default. It becomes null with true and throws with false.
  const core::Json only_request = core::Json::parse(R"({"userInputs": {"iterations": [{"directRequest": "x"}]}})");
  EXPECT_EQ(RirorerTask::from_dict(only_request, true).userInputs->iterations->front(), it(std::nullopt, "x"));
  EXPECT_THROW(RirorerTask::from_dict(only_request, false), core::InvalidValueError);
}

struct ModeCase {
  std::optional<std::string> text;
  RirorerTaskDocumentation expected;
  friend std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << (c.text ? *c.text : "null"); }
};

class DocumentationModeTest : public ::testing::TestWithParam<ModeCase> {};

// This reader has a result for every text in the table: what it does not recognise becomes
// SKIP_EXISTING_FILES, the mode also used when the key is missing from the user inputs.
TEST_P(DocumentationModeTest, LenientReading) {
  const auto& text = GetParam().text;
  EXPECT_EQ(documentation_mode_from_string(text ? std::optional<std::string_view>(*text) : std::nullopt),
            GetParam().expected);
}

// Case is ignored but spaces are not trimmed, so " REPLACE_EXISTING_FILES" with its leading space
// falls back to skipping instead of replacing.
INSTANTIATE_TEST_SUITE_P(
    Texts, DocumentationModeTest,
    ::testing::Values(ModeCase{"append_to_existing_files", RirorerTaskDocumentation::APPEND_TO_EXISTING_FILES},
                      ModeCase{"Append_To_Existing_FILES", RirorerTaskDocumentation::APPEND_TO_EXISTING_FILES},
                      ModeCase{"REPLACE_EXISTING_FILES", RirorerTaskDocumentation::REPLACE_EXISTING_FILES},
                      ModeCase{" REPLACE_EXISTING_FILES", RirorerTaskDocumentation::SKIP_EXISTING_FILES},
                      ModeCase{"", RirorerTaskDocumentation::SKIP_EXISTING_FILES},
                      ModeCase{std::nullopt, RirorerTaskDocumentation::SKIP_EXISTING_FILES},
                      ModeCase{"DELETE", RirorerTaskDocumentation::SKIP_EXISTING_FILES}));

}  // namespace
}  // namespace rirorer::data
