// The tool-server changes generator with a model API on loopback that
// answers attempt by attempt and the real file tool servers on a temporary
// project: when a run counts as finished, what a further attempt is given,
// the debug lines, the request it starts from and what the node hands back.
#include "workflow/node_action/agent/mcp_nodes/ai_changes_generator_with_mcp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/leftover_processes.hpp"
#include "workflow/node_action/agent/chat_node_test_fixture.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::node_action {
namespace {

using Json = core::Json;
using chat::testing::ScriptedAnswer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs AiChangesGeneratorWithMCP against a scripted model and a temporary project, then checks the
// requests, the debug lines, the file on disk and the returned state. A test hands
// attempts_script() to the API, calls generate(), and reads the outcome through request_bodies()
// and generator_lines(). The text constants repeat the node's messages character for character,
// because they are compared whole. This one has a second use: the scripted model counts its
// occurrences to know which attempt it is answering, so a different wording in the node would also
// upset the script.
constexpr const char* kFollowUp =
    "Please continue applying changes. Make sure modify all files that are relevant to the feature/issue using "
    "modify_file tool. Reply DONE_CHANGES if you are done.";
constexpr const char* kGeneratorCartJs = "export const total = 1;\n";

// The leading line break, the indentation and the trailing blanks belong to the message and take
// part in the comparison.
constexpr const char* kSystemText =
    "\n        You are a senior Software Engineer, specialist in NodeJs/Js applications. you want to review which files "
    "are relevant to implement a feature.\n        If you are accessing objects imported from other files, make sure "
    "to review the file that contains the object before apply changes.\n        ";

// Both arguments go in verbatim, so callers pass them as the node renders them, for example "None"
// and "set()" when the state has neither. The issue title is fixed here and must match the one
// generator_state() puts in the context.
std::string human_text(const std::string& proposed, const std::string& reviewed) {
  return "Perform all the changes to fix issue: \"Totals start at two\". \n        Make sure follow reviewer proposed "
         "changes as guideline:\n        \"" +
         proposed +
         "\"\n        Make sure to review all necessary files before make any change.\n        Make sure to reason "
         "about the issue you are trying to solve, and provide a summary of the feature you are implementing.\n"
         "        \n        If you need to read files, use file reader tool. Make sure provide correct relative file "
         "path.\n        Reviewed files: " +
         reviewed +
         "\n        \n        You must call all functions you create.\n        Make sure modify all files that are "
         "relevant to the feature you are implementing.\n        Reply with DONE_CHANGES if you have applied all "
         "changes.";
}

// A model turn with no text and one tool call. On the starting cart.js it turns "total = 1" into
// "total = 2".
ScriptedAnswer modify_total() {
  return ScriptedAnswer{"", {{"call_modify", "modify_file",
                              Json{{"relative_path", "src/cart.js"}, {"search", "1"}, {"replace", "2"}}}}};
}
ScriptedAnswer say(std::string text) { return ScriptedAnswer{std::move(text), {}}; }

// Attempt k (the follow-up requests the body holds) answers its turns in
// order, one per model call of that attempt; past the script, each attempt
// answers its last turn again.
chat::testing::Responder attempts_script(std::vector<std::vector<ScriptedAnswer>> attempts) {
  // Keeps no counter between calls: the position in the script is worked out afresh from each
  // request body. A body of system, user, assistant and tool messages gives attempt 0, turn 1,
  // which is the second answer of the first attempt.
  return [attempts = std::move(attempts)](const Json& body) -> std::optional<ScriptedAnswer> {
    std::size_t attempt = 0;
    std::size_t turn = 0;
    for (const auto& message : body.at("messages")) {
      // The content has to be compared as well as the role, because the opening request is also a
      // user message and would otherwise count as an attempt.
      if (message.at("role") == "user" && message.at("content") == kFollowUp) {
        ++attempt;
        turn = 0;
      } else if (message.at("role") == "assistant") {
        ++turn;
      }
    }
    // Clamping both indexes is what repeats the last entry: with a single attempt scripted, the
    // tenth attempt still reads entry 0. The outer list and each inner list need at least one
    // entry, or at() throws.
    const auto& turns = attempts.at(std::min(attempt, attempts.size() - 1));
    return turns.at(std::min(turn, turns.size() - 1));
  };
}

// Picks the generator's progress lines out of the root log by how they start. A progress line with
// another beginning would be dropped here, and the exact comparisons would not notice it.
bool is_generator_line(const std::string& message) {
  for (const char* start : {"Applying changes...", "Finished", "Attempt ", "No modify_file", "Failed to call"})
    if (message.starts_with(start)) return true;
  return false;
}

std::string attempt_line(int attempt) {
  return "Attempt " + std::to_string(attempt) + ": modify_file tool not called, retrying...";
}

class AiChangesGeneratorWithMCPTest : public ChatNodeTest {
 protected:
  AiChangesGeneratorWithMCPTest() { project_.write("src/cart.js", kGeneratorCartJs); }

  // Only the context is set. The proposal and the reviewed files stay absent, which the request
  // shows as "None" and "set()".
  state::RirorerAgentMCPGraphState generator_state() const {
    state::RirorerAgentMCPGraphState state;
    state::RirorerContextOptionalFields fields;
    fields.project_path = project_.str();
    state.rirorer_context =
        std::make_shared<const state::RirorerContext>(0, "Totals start at two", std::vector<data::AffectedTestCase>{},
                                                      std::vector<data::Error>{}, "", data::RepoDict<std::string>{},
                                                      fields);
    return state;
  }

  // The state leaves the lambda through a captured variable because chat_node_stdout() returns
  // only the printed text. If invoke throws, the exception passes through and printed_ keeps its
  // former value.
  state::RirorerAgentMCPGraphState generate(const state::RirorerAgentMCPGraphState& state) {
    state::RirorerAgentMCPGraphState returned;
    printed_ = chat_node_stdout([&] { returned = AiChangesGeneratorWithMCP(chat_node_openai_model()).invoke(state); });
    return returned;
  }

  std::vector<std::string> generator_lines() const {
    std::vector<std::string> lines;
    for (const std::string& message : log_.messages())
      if (is_generator_line(message)) lines.push_back(message);
    return lines;
  }

  rirorer::testing::TempDir project_;
  std::string printed_;
};

// ---- when a run is finished, and what a further attempt gets ----

struct AttemptsCase {
  std::string name;
  // The outer list goes by attempt, the inner one by model call within that attempt.
  std::vector<std::vector<ScriptedAnswer>> attempts;
  std::vector<std::string> lines;  // the generator's debug lines after "Applying changes..."
  // Requests over all attempts together: two attempts of a tool call and a closing answer make 4.
  std::size_t model_calls;
};

void PrintTo(const AttemptsCase& c, std::ostream* out) { *out << c.name; }

class GeneratorAttempts : public AiChangesGeneratorWithMCPTest, public ::testing::WithParamInterface<AttemptsCase> {};

TEST_P(GeneratorAttempts, EndWhenModifyFileWasCalledAndTheLastAnswerEndsDone) {
  const AttemptsCase& c = GetParam();
  api_.respond_with(attempts_script(c.attempts));
  const state::RirorerAgentMCPGraphState given = generator_state();
  const state::RirorerAgentMCPGraphState returned = generate(given);

  EXPECT_EQ(returned, given);
  // This line is expected once per run, not once per attempt.
  std::vector<std::string> expected = {"Applying changes..."};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_THAT(generator_lines(), ElementsAreArray(expected));
  const std::vector<Json> bodies = request_bodies();
  ASSERT_EQ(bodies.size(), c.model_calls);
  // Every attempt after the first starts from the whole conversation, each
  // message once, and the follow-up request last.
  std::size_t follow_ups = 0;
  for (const Json& body : bodies) {
    const Json& messages = body.at("messages");
    EXPECT_EQ(messages.at(0).at("content"), kSystemText);
    EXPECT_EQ(messages.at(1).at("content"), human_text("None", "set()"));
    std::size_t in_body = 0;
    // The comparison adds 0 or 1, so this counts the system messages; a second one would mean that
    // a further attempt had put the opening messages in again.
    for (const Json& message : messages) in_body += message.at("role") == "system";
    EXPECT_EQ(in_body, 1u);
    // Counts only bodies that end with the follow-up. Later calls of the same attempt carry it
    // further up, so each further attempt counts once.
    if (messages.back().at("role") == "user" && messages.back().at("content") == kFollowUp) ++follow_ups;
  }
  const auto attempt_lines = std::count_if(c.lines.begin(), c.lines.end(),
                                           [](const std::string& line) { return line.starts_with("Attempt "); });
  // An unfinished attempt leaves one "Attempt" line and a finished one leaves "Finished". One
  // retry and then success makes 2 attempts and 1 follow-up; ten unfinished attempts make 9
  // follow-ups, as none is sent after the last.
  const auto attempts = attempt_lines + (c.lines.back() == "Finished" ? 1 : 0);
  EXPECT_EQ(static_cast<std::ptrdiff_t>(follow_ups), attempts - 1);
  EXPECT_THAT(rirorer::testing::processes_naming(project_.path()), IsEmpty());
}

// The first attempt does call modify_file, so only its closing text decides whether a second one
// follows. The second ends exactly in DONE_CHANGES and finishes the run.
std::vector<std::vector<ScriptedAnswer>> modified_then(const std::string& last_answer) {
  return {{modify_total(), say(last_answer)}, {modify_total(), say("Done again. DONE_CHANGES")}};
}

// A run finishes when modify_file has been called in the conversation so far and the last answer
// ends in DONE_CHANGES with nothing after it, not even a blank or a line break. The call and the
// closing word may come from different attempts: in the earlier-attempt case, two calls and then
// one make 3.
INSTANTIATE_TEST_SUITE_P(
    Table, GeneratorAttempts,
    ::testing::Values(
        AttemptsCase{"modified_and_done_in_one_run", {{modify_total(), say("Totals start at two now. DONE_CHANGES")}},
                     {"Finished"}, 2},
        AttemptsCase{"a_full_stop_after_done", modified_then("DONE_CHANGES."), {attempt_line(1), "Finished"}, 4},
        AttemptsCase{"a_blank_after_done", modified_then("DONE_CHANGES "), {attempt_line(1), "Finished"}, 4},
        AttemptsCase{"a_line_break_after_done", modified_then("DONE_CHANGES\n"), {attempt_line(1), "Finished"}, 4},
        AttemptsCase{"done_without_modify_file",
                     {{say("DONE_CHANGES")}, {modify_total(), say("DONE_CHANGES")}},
                     {"No modify_file tool was called in the messages.", attempt_line(1), "Finished"},
                     3},
        AttemptsCase{"a_modify_file_call_of_an_earlier_attempt_counts",
                     {{modify_total(), say("Still thinking")}, {say("DONE_CHANGES")}},
                     {attempt_line(1), "Finished"},
                     3},
        AttemptsCase{"ten_unfinished_attempts_are_no_failure", {{say("Still thinking")}},
                     [] {
                       std::vector<std::string> lines;
                       // Two lines for each of the ten attempts and one closing line make 21. The
                       // single scripted turn is repeated, so each attempt costs one model call.
                       for (int attempt = 1; attempt <= 10; ++attempt) {
                         lines.push_back("No modify_file tool was called in the messages.");
                         lines.push_back(attempt_line(attempt));
                       }
                       lines.push_back("Failed to call modify_file tool after 10 attempts");
                       return lines;
                     }(),
                     10}),
    [](const auto& info) { return info.param.name; });

TEST_F(AiChangesGeneratorWithMCPTest, AFinishedRunLeavesTheEditOnDiskAndTheStateAsGiven) {
  api_.respond_with(attempts_script({{modify_total(), say("Totals start at two now. DONE_CHANGES")}}));
  const state::RirorerAgentMCPGraphState given = generator_state();
  EXPECT_EQ(generate(given), given);
  EXPECT_EQ(project_.read("src/cart.js"), "export const total = 2;\n");
  const std::vector<Json> bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The file tools are offered with the first request, and their order is checked too: modify_file
  // has to be the third.
  const Json& tools = bodies[0].at("tools");
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[2].at("function").at("name"), "modify_file");
  // The second request ends with the tool's result, which shows that the edit went through the
  // tool server and back to the model.
  const Json& tool_answer = bodies[1].at("messages").back();
  EXPECT_EQ(tool_answer.at("role"), "tool");
  EXPECT_EQ(tool_answer.at("content"), "✅ Replaced all occurrences of '1' with '2' in src/cart.js.");
  EXPECT_THAT(printed_, ::testing::HasSubstr("---CHANGES GENERATOR---"));
  const std::vector<std::string> messages = log_.messages();
  EXPECT_EQ(messages.front(), "Node Action: ---CHANGES GENERATOR---");
  EXPECT_THAT(messages, ::testing::Contains("Last message content: Totals start at two now. DONE_CHANGES"));
  EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith("CHANGES GENERATOR Result ---: [system] ")));
}

TEST_F(AiChangesGeneratorWithMCPTest, AFurtherAttemptEndsWithTheFollowUpRequest) {
  api_.respond_with(attempts_script(modified_then("DONE_CHANGES.")));
  generate(generator_state());
  // The first attempt takes requests 0 and 1, so index 2 is the opening request of the second
  // attempt.
  const std::vector<Json> bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  std::vector<std::string> roles;
  for (const Json& message : bodies[2].at("messages")) roles.push_back(message.at("role"));
  EXPECT_THAT(roles, ElementsAre("system", "user", "assistant", "tool", "assistant", "user"));
  EXPECT_EQ(bodies[2].at("messages").at(4).at("content"), "DONE_CHANGES.");
  EXPECT_EQ(bodies[2].at("messages").back().at("content"), kFollowUp);
}

TEST_F(AiChangesGeneratorWithMCPTest, AModelFailureMidRunPassesOutWithTheEditKeptAndNoServerLeft) {
  ScriptedAnswer refused = say("The model is overloaded");
  // The tool call of the first turn has already changed the file when the second model call gets
  // this status. The edit is not rolled back, and the error ends the run without an "Attempt"
  // line.
  refused.status = 400;
  api_.respond_with(attempts_script({{modify_total(), refused}}));
  EXPECT_ANY_THROW(generate(generator_state()));
  EXPECT_EQ(project_.read("src/cart.js"), "export const total = 2;\n");
  EXPECT_THAT(rirorer::testing::processes_naming(project_.path()), IsEmpty());
  EXPECT_THAT(generator_lines(), ElementsAre("Applying changes..."));
}

// ---- the request the node starts from ----

struct RequestCase {
  std::string name;
  std::optional<std::string> proposed;
  // Two kinds of nothing are told apart: an absent key and a present key holding a null pointer.
  // Both must be shown as "set()".
  std::optional<state::FilesDictPtr> reviewed;
  std::string shown_proposed;
  std::string shown_reviewed;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class GeneratorRequest : public AiChangesGeneratorWithMCPTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(GeneratorRequest, ShowsTheIssueTheProposalAndTheReviewedFiles) {
  const RequestCase& c = GetParam();
  api_.respond_with(attempts_script({{modify_total(), say("DONE_CHANGES")}}));
  state::RirorerAgentMCPGraphState state = generator_state();
  state.proposed_changes_mcp = c.proposed;
  state.reviewed_files = c.reviewed;
  generate(state);
  const std::vector<Json> bodies = request_bodies();
  ASSERT_FALSE(bodies.empty());
  // The first request holds exactly these two messages; later ones also carry the answers and tool
  // results.
  EXPECT_EQ(bodies[0].at("messages"),
            Json::array({chat_node_wire_message("system", kSystemText),
                         chat_node_wire_message("user", human_text(c.shown_proposed, c.shown_reviewed))}));
}

// File names appear in the order given, in the style of a Python set: single quotes, or double
// quotes when the name contains an apostrophe. An empty proposal stays empty and does not become
// "None".
INSTANTIATE_TEST_SUITE_P(
    Table, GeneratorRequest,
    ::testing::Values(
        RequestCase{"neither_proposal_nor_reviewed_files", std::nullopt, std::nullopt, "None", "set()"},
        RequestCase{"a_proposal_and_two_files", "Change cart.js\n<memories>\nm\n</memories>\n",
                    chat_node_files({{"src/cart.js", ""}, {"src/app's.js", ""}}),
                    "Change cart.js\n<memories>\nm\n</memories>\n", "{'src/cart.js', \"src/app's.js\"}"},
        RequestCase{"an_empty_proposal_and_no_files", "", chat_node_files({}), "", "set()"},
        RequestCase{"a_null_files_pointer", std::nullopt, state::FilesDictPtr{}, "None", "set()"}),
    [](const auto& info) { return info.param.name; });

// ---- failures before any server starts ----

TEST_F(AiChangesGeneratorWithMCPTest, AStateWithoutContextFailsAsAMissingKeyBeforeAnyServerStarts) {
  state::RirorerAgentMCPGraphState without = generator_state();
  without.rirorer_context.reset();
  state::RirorerAgentMCPGraphState null_context = generator_state();
  null_context.rirorer_context = state::RirorerContextPtr{};
  // An absent context and a null one must fail alike, with the same error type and message.
  for (const auto& state : {without, null_context}) {
    EXPECT_THAT([&] { generate(state); }, ::testing::ThrowsMessage<core::KeyError>("'rirorer_context'"));
  }
  EXPECT_THAT(request_bodies(), IsEmpty());
  EXPECT_THAT(log_.lines_of("rirorer.process"), IsEmpty());
  // Not even "Applying changes..." is logged, so the context is checked before that line is
  // written.
  EXPECT_THAT(generator_lines(), IsEmpty());
}

TEST_F(AiChangesGeneratorWithMCPTest, AContextWithoutProjectPathFailsWhenTheServersOpen) {
  state::RirorerAgentMCPGraphState state = generator_state();
  // Leaves out the optional fields, and with them project_path. Unlike a missing context, this
  // gets as far as "Applying changes..." before it fails, still ahead of the first model request.
  state.rirorer_context = std::make_shared<const state::RirorerContext>(
      0, "Totals start at two", std::vector<data::AffectedTestCase>{}, std::vector<data::Error>{}, "",
      data::RepoDict<std::string>{});
  EXPECT_THROW(generate(state), core::InvalidValueError);
  EXPECT_THAT(generator_lines(), ElementsAre("Applying changes..."));
  EXPECT_THAT(request_bodies(), IsEmpty());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
