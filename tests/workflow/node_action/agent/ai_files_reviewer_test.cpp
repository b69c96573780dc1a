// The files reviewer on a temporary project, with a model API on loopback
// that asks for files turn by turn: what each model call is shown, what the
// tool answers, what the node hands back; which paths the tool refuses; and
// how import statements are read.
#include "workflow/node_action/agent/ai_files_reviewer_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/graph.hpp"
#include "workflow/node_action/agent/ai_files_reviewer_detail.hpp"
#include "workflow/node_action/agent/changes_review.hpp"
#include "workflow/node_action/agent/chat_node_test_fixture.hpp"

namespace rirorer::workflow::node_action {
namespace {

using Json = core::Json;
using chat::testing::ScriptedAnswer;

constexpr const char* kReviewTree = "src/app.js\nsrc/cart.js";
constexpr const char* kAppJs = "import { cart } from './cart';\nimport './styles.css';\nexport const app = 1;\n";
constexpr const char* kCartJs = "export const cart = [];\n";
constexpr const char* kHintHeading = "Make sure to review imported files:\n";

std::string review_human_text(const std::string& listed, const std::string& feedback, const std::string& hint) {
  return "Can you provide all the changes to implement feature: \"Add a cart\".Make sure to review all necessary "
         "files before make any change.You cannot change a file that you did not review.You already reviewed files: "
         "\"" +
         listed + "\".\nAvoid asking for the same file twice, you already have its content.\nHere is the tree of "
                  "files for the project: " +
         kReviewTree + " \n" + feedback + hint;
}

std::string hint_line(const std::string& name, const std::string& sources) {
  return "File: '" + name + "' has imported files: " + sources + "\n";
}

// One model turn: the files it asks for, after an optional rewrite of a
// project file (so a second read sees a new text).
struct ReviewTurn {
  std::vector<std::string> reads;
  std::optional<std::pair<std::string, std::string>> rewrite = std::nullopt;
};

// Answers turn k to the request that holds k earlier tool-calling answers;
// after the last turn, a final answer without tool calls.
chat::testing::Responder review_script(std::vector<ReviewTurn> turns, const rirorer::testing::TempDir& project) {
  return [turns = std::move(turns), &project](const Json& body) -> std::optional<ScriptedAnswer> {
    std::size_t answered = 0;
    for (const auto& message : body.at("messages")) answered += message.contains("tool_calls");
    if (answered >= turns.size()) return ScriptedAnswer{"I have read enough", {}};
    const ReviewTurn& turn = turns[answered];
    if (turn.rewrite) project.write(turn.rewrite->first, turn.rewrite->second);
    ScriptedAnswer answer;
    for (std::size_t i = 0; i < turn.reads.size(); ++i)
      answer.tool_calls.push_back({"call_" + std::to_string(answered) + "_" + std::to_string(i), "get_file_content",
                                   Json{{"relative_file_path", turn.reads[i]}}});
    return answer;
  };
}

class AiFilesReviewerTest : public ChatNodeTest {
 protected:
  AiFilesReviewerTest() {
    project_.write("src/app.js", kAppJs);
    project_.write("src/cart.js", kCartJs);
  }

  state::AIGraphState review_state() const {
    state::AIGraphState state;
    state.messages = std::vector<state::MessagePtr>{chat_node_message(chat::human_message("Add a cart, please"))};
    state.project_path = project_.str();
    state.feature_prompt = "Add a cart";
    state.project_tree = kReviewTree;
    state.project_description = "A shop";
    return state;
  }

  state::AIGraphState review(const state::AIGraphState& state, std::vector<ReviewTurn> turns) {
    api_.respond_with(review_script(std::move(turns), project_));
    state::AIGraphState returned;
    printed_ = chat_node_stdout([&] { returned = AiFilesReviewer(chat_node_openai_model()).invoke(state); });
    return returned;
  }

  // The text of the last message of each request: the hook's human message.
  std::vector<std::string> shown_instructions() const {
    std::vector<std::string> shown;
    for (const auto& body : request_bodies()) shown.push_back(body.at("messages").back().at("content"));
    return shown;
  }

  rirorer::testing::TempDir project_;
  std::string printed_;
};

std::vector<std::string> tool_answers(const state::AIGraphState& returned) {
  std::vector<std::string> answers;
  for (const auto& message : *returned.messages)
    if (message->role == chat::Role::Tool) answers.push_back(message->content);
  return answers;
}

std::vector<utils::FilesDict::Entry> reviewed_entries(const state::AIGraphState& returned) {
  return {(*returned.reviewed_files)->begin(), (*returned.reviewed_files)->end()};
}

// ---- what each model call is shown, what the tool answers, what is kept ----

struct ReviewCase {
  std::string name;
  std::function<void(state::AIGraphState&)> given;
  std::vector<ReviewTurn> turns;
  // Per model call: the reviewed-files list and the imports hint shown.
  std::vector<std::string> listed;
  std::vector<std::string> hints;
  std::string feedback;
  // "{project}" stands for the project folder.
  std::vector<std::string> answers;
  std::vector<utils::FilesDict::Entry> reviewed;
};

void PrintTo(const ReviewCase& c, std::ostream* out) { *out << c.name; }

void carry_readme(state::AIGraphState& state) { state.reviewed_files = chat_node_files({{"README.md", "# Shop\n"}}); }

std::string with_project(std::string text, const std::string& project) {
  const std::string mark = "{project}";
  if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), project);
  return text;
}

class AiFilesReviewerCaseTest : public AiFilesReviewerTest, public ::testing::WithParamInterface<ReviewCase> {};

TEST_P(AiFilesReviewerCaseTest, ShowsTheFilesAndHintsAndReturnsTheReads) {
  const ReviewCase& c = GetParam();
  state::AIGraphState state = review_state();
  if (c.given) c.given(state);

  const state::AIGraphState returned = review(state, c.turns);

  std::vector<std::string> expected_shown;
  for (std::size_t i = 0; i < c.listed.size(); ++i)
    expected_shown.push_back(review_human_text(c.listed[i], c.feedback, c.hints[i]));
  EXPECT_EQ(shown_instructions(), expected_shown);
  std::vector<std::string> expected_answers;
  for (const auto& answer : c.answers) expected_answers.push_back(with_project(answer, project_.str()));
  EXPECT_EQ(tool_answers(returned), expected_answers);
  EXPECT_EQ(reviewed_entries(returned), c.reviewed);
}

const std::string kAppHint = hint_line("src/app.js", "['./cart']");
const std::string kCartHint = hint_line("src/cart.js", "[]");

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, AiFilesReviewerCaseTest,
    ::testing::Values(
        ReviewCase{"no_reviewed_files_holds_only_this_runs_reads", nullptr, {{{"src/cart.js"}}},
                   {"[]", "['src/cart.js']"}, {"", kHintHeading + kCartHint}, "", {kCartJs},
                   {{"src/cart.js", kCartJs}}},
        ReviewCase{"null_reviewed_files_counts_as_none",
                   [](state::AIGraphState& s) { s.reviewed_files = state::FilesDictPtr(); }, {{{"src/cart.js"}}},
                   {"[]", "['src/cart.js']"}, {"", kHintHeading + kCartHint}, "", {kCartJs},
                   {{"src/cart.js", kCartJs}}},
        ReviewCase{"carried_in_files_listed_first_each_hint_in_the_next_call_only", carry_readme,
                   {{{"src/app.js"}}, {{"src/cart.js"}}},
                   {"['README.md']", "['README.md', 'src/app.js']", "['README.md', 'src/app.js', 'src/cart.js']"},
                   {"", kHintHeading + kAppHint, kHintHeading + kCartHint}, "", {kAppJs, kCartJs},
                   {{"README.md", "# Shop\n"}, {"src/app.js", kAppJs}, {"src/cart.js", kCartJs}}},
        ReviewCase{"same_file_read_twice_keeps_its_place_with_the_latest_text", nullptr,
                   {{{"src/app.js"}}, {{"src/cart.js", "src/app.js"}, {{"src/app.js", "import x from 'lib'\n"}}}},
                   {"[]", "['src/app.js']", "['src/app.js', 'src/cart.js']"},
                   {"", kHintHeading + kAppHint, kHintHeading + kCartHint + hint_line("src/app.js", "['lib']")}, "",
                   {kAppJs, kCartJs, "import x from 'lib'\n"},
                   {{"src/app.js", "import x from 'lib'\n"}, {"src/cart.js", kCartJs}}},
        ReviewCase{"one_file_read_twice_in_one_call_gives_one_hint_line", nullptr, {{{"src/app.js", "src/app.js"}}},
                   {"[]", "['src/app.js']"}, {"", kHintHeading + kAppHint}, "", {kAppJs, kAppJs},
                   {{"src/app.js", kAppJs}}},
        ReviewCase{"missing_file_answers_the_error_and_changes_no_map", carry_readme, {{{"src/nope.js"}}},
                   {"['README.md']", "['README.md']"}, {"", ""}, "",
                   {"Cannot open '{project}/src/nope.js': No such file or directory"}, {{"README.md", "# Shop\n"}}},
        // Cut at its NUL, the path would name src/cart.js, which the check never saw.
        ReviewCase{"a_path_holding_a_nul_answers_as_missing", carry_readme, {{{std::string("src/cart.js\0", 12)}}},
                   {"['README.md']", "['README.md']"}, {"", ""}, "",
                   {"Cannot open '{project}/src/cart.js\\x00': No such file or directory"}, {{"README.md", "# Shop\n"}}},
        ReviewCase{"no_changes_review_gives_empty_feedback", nullptr, {}, {"[]"}, {""}, "", {}, {}},
        ReviewCase{"null_changes_review_gives_empty_feedback",
                   [](state::AIGraphState& s) { s.changes_review = state::ChangesReviewPtr(); }, {}, {"[]"}, {""},
                   "", {}, {}},
        ReviewCase{"a_reviews_feedback_is_shown",
                   [](state::AIGraphState& s) {
                     s.changes_review = std::make_shared<const ChangesReview>(
                         ChangesReview{"Read src/cart.js first.", PhasesAfterReview::REVIEW_MORE_FILES});
                   },
                   {}, {"[]"}, {""}, "Read src/cart.js first.", {}, {}}),
    [](const auto& info) { return info.param.name; });

// ---- the state handed back ----

TEST_F(AiFilesReviewerTest, ReturnsOnlyTheAddedMessagesAndEveryOtherKeyAsItWas) {
  state::AIGraphState state = review_state();
  state.messages->push_back(chat_node_message(chat::ai_message("Which files?")));
  state.messages->push_back(chat_node_message(chat::human_message("Start with the app")));
  state.error = "an earlier error";
  state.diff_content = "--- a/src/app.js\n";
  carry_readme(state);

  const state::AIGraphState returned = review(state, {{{"src/app.js"}}, {{"src/cart.js"}}});

  ASSERT_EQ(returned.messages->size(), 5u);
  std::vector<chat::Message> added;
  for (const auto& message : *returned.messages) added.push_back(*message);
  EXPECT_EQ(added, (std::vector<chat::Message>{
                       chat::ai_message("", {{"call_0_0", "get_file_content", Json{{"relative_file_path", "src/app.js"}}}}),
                       chat::tool_message(kAppJs, "call_0_0", "get_file_content"),
                       chat::ai_message("", {{"call_1_0", "get_file_content", Json{{"relative_file_path", "src/cart.js"}}}}),
                       chat::tool_message(kCartJs, "call_1_0", "get_file_content"),
                       chat::ai_message("I have read enough")}));
  state::AIGraphState expected = state;
  expected.messages = returned.messages;
  expected.reviewed_files = returned.reviewed_files;
  EXPECT_EQ(returned, expected);

  // The model is offered the one reading tool, and each call sees the
  // instructions, the state's conversation and the run's steps, the hook's
  // human message last.
  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0].at("tools"),
            Json::parse(R"([{"type": "function", "function": {"name": "get_file_content",
                "description": "Get project file content given file relative file path",
                "parameters": {"type": "object", "properties": {"relative_file_path": {"type": "string"}},
                               "required": ["relative_file_path"]}}}])"));
  std::vector<std::string> roles;
  for (const auto& message : bodies[2].at("messages")) roles.push_back(message.at("role"));
  EXPECT_EQ(roles, (std::vector<std::string>{"system", "user", "assistant", "user", "assistant", "tool", "assistant",
                                             "tool", "user"}));
  EXPECT_EQ(reviewed_entries(state), (std::vector<utils::FilesDict::Entry>{{"README.md", "# Shop\n"}}))
      << "the state's own map is not changed";
  EXPECT_THAT(printed_, ::testing::StartsWith("---REVIEWING FILES---\nresult: [human] Add a cart, please\n[ai] Which files?\n"));
  EXPECT_THAT(printed_, ::testing::EndsWith("[ai] I have read enough\n"));
  EXPECT_EQ(log_.messages().front(), "Node Action: ---REVIEWING FILES---");
  EXPECT_THAT(log_.messages(),
              ::testing::IsSupersetOf(std::vector<std::string>{"Creating executor for project path: " + project_.str() +
                                           ", reviewed files: ['README.md']",
                                       "Getting file content for: " + project_.str() + "/src/app.js",
                                       "Reviewing file: src/app.js", "Imported files: ['./cart']",
                                       "reviewed_imported_files: {'src/app.js': ['./cart']}",
                                       std::string("imported_files_text: ") + kHintHeading + kAppHint,
                                       "Final Reviewed files: ['README.md', 'src/app.js', 'src/cart.js']"}));
}

TEST_F(AiFilesReviewerTest, AMissingProjectTreeFailsNamingItBeforeAnyRequest) {
  state::AIGraphState state = review_state();
  state.project_tree.reset();
  try {
    review(state, {});
    FAIL() << "no error";
  } catch (const core::KeyError& error) {
    EXPECT_STREQ(error.what(), "'project_tree'");
  }
  EXPECT_TRUE(api_.requests().empty());
  EXPECT_EQ(log_.messages().front(), "Node Action: ---REVIEWING FILES---");
}

TEST_F(AiFilesReviewerTest, AModelThatNeverStopsReadingEndsAtOneHundredSteps) {
  api_.respond_with([](const Json&) -> std::optional<ScriptedAnswer> {
    return ScriptedAnswer{"", {{"again", "get_file_content", Json{{"relative_file_path", "src/cart.js"}}}}};
  });
  EXPECT_THROW(chat_node_stdout([&] { AiFilesReviewer(chat_node_openai_model()).invoke(review_state()); }),
               graph::GraphRecursionError);
  EXPECT_EQ(api_.requests().size(), 50u);
}

// ---- paths the model may not read ----

struct ContainmentCase {
  std::string name;
  // "{outside}" stands for the folder that holds the project.
  std::string path;
};

void PrintTo(const ContainmentCase& c, std::ostream* out) { *out << c.name; }

class AiFilesReviewerContainmentTest : public AiFilesReviewerTest,
                                       public ::testing::WithParamInterface<ContainmentCase> {
 protected:
  AiFilesReviewerContainmentTest() {
    outside_.write("outside.txt", "a host secret");
    outside_.write("project/src/a.js", "export const a = 1;\n");
    outside_.write("project/.ssh/id_rsa", "PRIVATE KEY");
    outside_.write("project/.env.pelverin", "TOKEN=1");
    std::filesystem::create_symlink(outside_.path() / "outside.txt", outside_.path() / "project" / "link_out.txt");
  }

  rirorer::testing::TempDir outside_;
};

TEST_P(AiFilesReviewerContainmentTest, IsAnsweredAsAMissingFileAndRecordsNothing) {
  std::string path = GetParam().path;
  if (path.starts_with("{outside}")) path = outside_.str() + path.substr(std::string("{outside}").size());
  state::AIGraphState state = review_state();
  state.project_path = (outside_.path() / "project").string();

  const state::AIGraphState returned = review(state, {{{path}}});

  const std::string joined = path.starts_with('/') ? path : *state.project_path + "/" + path;
  EXPECT_EQ(tool_answers(returned),
            std::vector<std::string>{"Cannot open '" + joined + "': No such file or directory"});
  EXPECT_TRUE(reviewed_entries(returned).empty());
}

INSTANTIATE_TEST_SUITE_P(Refused, AiFilesReviewerContainmentTest,
                         ::testing::Values(ContainmentCase{"absolute_path_outside", "{outside}/outside.txt"},
                                           ContainmentCase{"absolute_path_inside", "{outside}/project/src/a.js"},
                                           ContainmentCase{"parent_step_out", "../outside.txt"},
                                           ContainmentCase{"link_leading_out", "link_out.txt"},
                                           ContainmentCase{"ssh_key", ".ssh/id_rsa"},
                                           ContainmentCase{"environment_file", ".env.pelverin"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AiFilesReviewerTest, APathInsideIsReadUnderTheNameTheModelWrote) {
  project_.write("src/a.js", "export const a = 1;\n");

  const state::AIGraphState returned = review(review_state(), {{{"src/a.js", "./src/a.js"}}});

  EXPECT_EQ(tool_answers(returned), (std::vector<std::string>{"export const a = 1;\n", "export const a = 1;\n"}));
  EXPECT_EQ(reviewed_entries(returned), (std::vector<utils::FilesDict::Entry>{{"src/a.js", "export const a = 1;\n"},
                                                                             {"./src/a.js", "export const a = 1;\n"}}));
}

// A file is read whole into the model's request: one over the bound is
// refused by its size, unread (sparse, it costs the disk nothing).
TEST_F(AiFilesReviewerTest, AFileOverTheServedBoundIsRefusedUnreadAndRecordsNothing) {
  std::filesystem::resize_file(project_.write("src/zeros.bin", ""), std::uintmax_t{256} << 20);

  const state::AIGraphState returned = review(review_state(), {{{"src/zeros.bin"}}});

  EXPECT_EQ(tool_answers(returned),
            std::vector<std::string>{"Cannot open '" + project_.str() +
                                     "/src/zeros.bin': File of 268435456 bytes is larger than the bound of 134217728 "
                                     "bytes"});
  EXPECT_TRUE(reviewed_entries(returned).empty());
}

// The size at open is no promise (a file may grow once judged; /proc's
// report 0): the read itself stops at the bound. This process's own pagemap
// reads on for gigabytes.
TEST_F(AiFilesReviewerTest, AFileReadOnPastItsSizeFailsAtTheBoundAndRecordsNothing) {
  state::AIGraphState state = review_state();
  state.project_path = "/proc/self";

  const state::AIGraphState returned = review(state, {{{"pagemap"}}});

  EXPECT_EQ(tool_answers(returned),
            std::vector<std::string>{"Cannot read '/proc/self/pagemap': File of at least 134217729 bytes is larger "
                                     "than the bound of 134217728 bytes"});
  EXPECT_TRUE(reviewed_entries(returned).empty());
}

// ---- import statements ----

struct ImportCase {
  std::string name;
  std::string text;
  std::vector<std::string> sources;
};

void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

class ImportSourcesTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportSourcesTest, FindsTheQuotedSources) {
  EXPECT_EQ(detail::import_sources(GetParam().text), GetParam().sources);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ImportSourcesTest,
    ::testing::Values(ImportCase{"default_import", "import React from 'react'", {"react"}},
                      ImportCase{"named_imports_double_quotes", "import { a, b } from \"./util\";", {"./util"}},
                      ImportCase{"side_effect_import_with_a_blank", "import './styles.css'", {}},
                      ImportCase{"two_on_one_line_give_the_last", "import a from 'a'; import b from 'b';", {"b"}},
                      ImportCase{"from_on_the_next_line", "import {\n  a,\n} from './a';", {}},
                      ImportCase{"inside_a_longer_word", "reimport x from 'y'", {"y"}},
                      ImportCase{"one_per_line", "import a from 'a';\nimport b from \"b\";\n", {"a", "b"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
