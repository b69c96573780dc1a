// The tree search against the loopback model API on both clients: gradings
// answered by Reflection tool calls, candidates by text.
#include "ai_v2/algorithms/language_agent_tree_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "support/chat/anthropic_chat.hpp"
#include "support/chat/chat_model.hpp"
#include "support/chat/openai_chat.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/chat/fake_model_api.hpp"

namespace rirorer::ai_v2 {
namespace {

using Json = core::Json;
using ::testing::ElementsAre;

// The parameter of the suite below: each TEST_P runs once per client, against the same scripted
// model.
enum class SearchApi { OpenAI, Anthropic };

// Counts matches that do not overlap, since the search goes on behind each hit: "aa" is found once
// in "aaa". `part` must not be empty, or the position would never move on and the loop would not
// end.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// How the model grades: by the number of the candidate in the grading
// request (0 for the question itself) and the depth its node will have.
struct Grade {
  // These defaults are what a grader returning `{}` gives: a middling score, not solved.
  long long score = 5;
  bool found_solution = false;
};
using Grader = std::function<Grade(int candidate, int depth)>;

// Answers candidate requests with "candidate <n>" (n counting from 1; a
// request's trajectory holds one candidate per level below the root) and
// gradings with a Reflection call; a grading numbered `failing_grading`
// (counting from 1) gets a 500 instead.
class SearchModel {
 public:
  // The handler keeps `this`, so the object must stay where it is while the API can call it. The
  // mutex member already rules out copying and moving.
  explicit SearchModel(Grader grader) : grader_(std::move(grader)) {
    api_.respond_with([this](const Json& body) { return respond(body); });
  }

  // Each call makes a new client, but all of them talk to the one fake API. Searches built from
  // the same SearchModel therefore share its request list and its numbering.
  std::shared_ptr<const chat::ChatModel> model(SearchApi api) const {
    chat::ChatModelOptions options;
    options.model = "search-model";
    options.api_key = "sk-search";
    auto http = std::make_shared<http::CurlHttpClient>();
    if (api == SearchApi::OpenAI) {
      options.base_url = api_.openai_base_url();
      return std::make_shared<chat::ChatOpenAI>(http, options);
    }
    options.base_url = api_.anthropic_base_url();
    return std::make_shared<chat::ChatAnthropic>(http, options);
  }

  std::vector<chat::testing::RecordedRequest> requests() const { return api_.requests(); }
  // Tells the two kinds of request apart: gradings offer the Reflection tool, candidate requests
  // offer none.
  static bool is_grading(const Json& body) { return body.contains("tools"); }
  // 0 never fails a grading, because the count has already been raised to 1 when it is first
  // compared.
  int failing_grading = 0;

 private:
  std::optional<chat::testing::ScriptedAnswer> respond(const Json& body) {
    // The counters and `depths_` change under one lock, so a candidate's number and its depth
    // belong together even if requests overlap.
    std::lock_guard lock(mutex_);
    if (!is_grading(body)) {
      // The depth is read from the request itself. Without an earlier candidate in it the new node
      // goes under the root, at depth 2; with "candidate 1" in the trajectory it is 3. A prompt
      // that held the words "candidate " itself would shift this. The push comes before size() is
      // read, so numbering starts at 1.
      depths_.push_back(2 + count_of(body.dump(), "candidate "));
      return chat::testing::ScriptedAnswer{"candidate " + std::to_string(depths_.size()), {}};
    }
    // The failing request is counted too, so later gradings keep their numbers.
    if (++gradings_ == failing_grading) return chat::testing::ScriptedAnswer{"grader down", {}, 500};
    static const std::regex numbered("candidate (\\d+)");
    std::smatch found;
    // Kept in a named string because the match refers into it and is read on the next line.
    const std::string text = body.dump();
    const int candidate = std::regex_search(text, found, numbered) ? std::stoi(found[1]) : 0;
    // Candidates count from 1 and the vector from 0. A candidate is answered before it can be
    // graded, so its depth is already stored. The question has no entry there and gets depth 1,
    // the root's.
    const Grade grade = grader_(candidate, candidate == 0 ? 1 : depths_[static_cast<std::size_t>(candidate - 1)]);
    const chat::ToolCall call{"call_" + std::to_string(gradings_), "Reflection",
                              {{"reflections", "graded"}, {"score", grade.score},
                               {"found_solution", grade.found_solution}}};
    return chat::testing::ScriptedAnswer{"", {call}};
  }

  chat::testing::FakeModelApi api_;
  Grader grader_;
  std::mutex mutex_;
  std::vector<int> depths_;  // of each candidate, by its number
  int gradings_ = 0;
};

// Records the model names the call's handlers see.
class RunNames final : public chat::CallbackHandler {
 public:
  void on_llm_start(const Json& serialized, const std::vector<std::string>&) override {
    names.push_back(serialized["name"]);
  }
  std::vector<std::string> names;
};

class TreeSearchTest : public ::testing::TestWithParam<SearchApi> {
 protected:
  // Tests search the dumped body as text, because the two APIs lay out their JSON differently and
  // one check should fit both.
  static std::string body_text(const chat::testing::RecordedRequest& request) { return request.body.dump(); }
};

// The generator puts a readable name in place of the parameter's index in each test's name.
INSTANTIATE_TEST_SUITE_P(Apis, TreeSearchTest, ::testing::Values(SearchApi::OpenAI, SearchApi::Anthropic),
                         [](const auto& info) { return info.param == SearchApi::OpenAI ? "openai" : "anthropic"; });

TEST_P(TreeSearchTest, ARunSolvedInItsSecondExpansion) {
  // The root says it solved the question: a question is no answer.
  SearchModel model([](int candidate, int) -> Grade {
    if (candidate == 0) return {5, true};
    if (candidate == 1) return {6, false};
    if (candidate == 5) return {9, true};
    return {3, false};
  });
  auto names = std::make_shared<RunNames>();
  // The callbacks given here must reach both kinds of model call, which the name checks at the end
  // rely on.
  const TreeSearch search(model.model(GetParam()), TreeSearchOptions{.callbacks = {names}});
  // Opened before the run, as the expected lines start with the search's very first message.
  rirorer::testing::LogCapture log("root");

  const auto result = search.run_search("What is 2+2?");

  // Candidate 1 scores highest of the first three, so the second expansion grows under it and adds
  // candidates 4, 5 and 6. Candidate 5 is the solved leaf, and the answer is the path from the
  // question down to it, without the grades in between.
  EXPECT_EQ(result, (std::vector<chat::Message>{chat::human_message("What is 2+2?"), chat::ai_message("candidate 1"),
                                                chat::ai_message("candidate 5")}));
  EXPECT_THAT(log.lines_of("root"),
              ElementsAre("DEBUG Tree search started", "DEBUG Generating initial response",
                          "DEBUG rolled out: 1 nodes", "DEBUG ---", "DEBUG Tree search continues",
                          "DEBUG Generating 3 candidates", "DEBUG Expanding candidates", "DEBUG rolled out: 2 nodes",
                          "DEBUG ---", "DEBUG Tree search continues", "DEBUG Generating 3 candidates",
                          "DEBUG Expanding candidates", "DEBUG rolled out: 3 nodes", "DEBUG ---",
                          "DEBUG Tree search finished", "DEBUG human: What is 2+2?", "DEBUG ai: candidate 1",
                          "DEBUG ai: candidate 5"));
  const auto requests = model.requests();
  // One grading of the question, then two expansions of three candidates and three gradings each:
  // 1 + 2 * 6.
  ASSERT_EQ(requests.size(), 13u);
  // The grading: one tool, forced; the candidates: no tool, the question twice.
  const Json& grading = requests[0].body;
  ASSERT_EQ(grading["tools"].size(), 1u);
  const std::string tool_text = grading["tools"][0].dump();
  // The limits 0 and 10 are told to the model in the tool's schema only. Reading its answer does
  // not enforce them, as the next test relies on.
  for (const char* part : {"\"Reflection\"", "superfluency", "Score from 0-10", "fully solved", "\"minimum\":0",
                           "\"maximum\":10"}) {
    EXPECT_NE(tool_text.find(part), std::string::npos) << part;
  }
  EXPECT_NE(grading["tool_choice"].dump().find("Reflection"), std::string::npos);
  EXPECT_FALSE(requests[1].body.contains("tools"));
  EXPECT_EQ(count_of(body_text(requests[1]), "What is 2+2?"), 2);
  // The handlers see the calls in order: the question is graded first, and only then are
  // candidates requested.
  EXPECT_EQ(names->names.front(), "Reflection");
  EXPECT_EQ(names->names[1], "GenerateCandidates");
}

TEST_P(TreeSearchTest, ANeverSolvedRunStopsAtHeightSixWithTheQuestionAlone) {
  // Deeper answers score higher (beyond 10 too: nothing clamps), so each
  // expansion goes one level down.
  SearchModel model([](int, int depth) -> Grade { return {3 * depth, false}; });
  // The options are left at their defaults, so each expansion makes three candidates.
  const TreeSearch search(model.model(GetParam()));
  rirorer::testing::LogCapture log("root");
  // No leaf is solved, so the best solution is the root itself, and its trajectory is only the
  // question.
  EXPECT_EQ(search.run_search("Unanswerable?"), std::vector<chat::Message>{chat::human_message("Unanswerable?")});
  const auto lines = log.lines_of("root");
  // The number in this line is the tree's height and not its node count. Five expansions of three
  // candidates leave 16 nodes at height 6.
  EXPECT_THAT(lines, ::testing::Contains("DEBUG rolled out: 6 nodes"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains("DEBUG rolled out: 7 nodes")));

  // Two runs share no node: the second starts again from one root.
  const auto before = model.requests().size();
  search.run_search("Unanswerable?");
  // Each run sends 1 + 5 * 6 = 31 requests. The fake model's numbering goes on into the second
  // run, but the depth is worked out from each request, so the grades repeat and the count doubles
  // exactly.
  EXPECT_EQ(model.requests().size(), 2 * before);
}

TEST_P(TreeSearchTest, AnAnswerPromptEndingInAnAnswerCanSolveTheRoot) {
  // Every grade says solved, the root's included. In the first test such a grade on a plain
  // question did not end the run; here the prompt closes with an AI message, so the root holds an
  // answer.
  SearchModel model([](int, int) -> Grade { return {8, true}; });
  TreeSearchOptions options;
  options.prompt_template = std::make_shared<const chat::ChatPromptTemplate>(std::vector<chat::PromptEntry>{
      chat::message_template("user", "{input}"), chat::MessageTemplate{chat::Role::AI, "4"}});
  const TreeSearch search(model.model(GetParam()), options);
  EXPECT_EQ(search.run_search("2+2?"), (std::vector<chat::Message>{chat::human_message("2+2?"), chat::ai_message("4")}));
  // Only the grading of the root: the search ends before it asks for a candidate.
  EXPECT_EQ(model.requests().size(), 1u);
}

TEST_P(TreeSearchTest, FeedbackReachesTheGradingOnlyWhereGiven) {
  auto template_with_feedback = std::make_shared<const chat::ChatPromptTemplate>(std::vector<chat::PromptEntry>{
      chat::message_template("system", "Feedback: <{feedback}>"), chat::message_template("user", "{input}"),
      chat::messages_placeholder("candidate", false)});
  SearchModel model([](int, int) -> Grade { return {4, false}; });
  TreeSearchOptions options;
  options.reflection_prompt_template = template_with_feedback;
  // The hook returns a present but empty text, which must count as feedback given. That is why the
  // checks below look for "<>" and "<None>" separately.
  options.feedback_candidate = [](const chat::Message&) { return std::optional<std::string>(""); };
  const TreeSearch with_hook(model.model(GetParam()), options);

  // The root's grading does not ask the hook: the template's field is filled with "None" here.
  TreeState state = with_hook.generate_initial_response(TreeState{.input = "q"});
  EXPECT_NE(body_text(model.requests().back()).find("Feedback: <None>"), std::string::npos);
  // Now candidates are graded, so the hook's empty text takes the place of "None" in the last
  // request.
  with_hook.expand(state, {});
  EXPECT_NE(body_text(model.requests().back()).find("Feedback: <>"), std::string::npos);

  // The default hook gives none: the key is absent, which this template needs.
  options.feedback_candidate = TreeSearchOptions().feedback_candidate;
  // A second search is built because the hook is handed over with the options at construction. It
  // expands the same state, whose root already has children.
  const TreeSearch without_hook(model.model(GetParam()), options);
  EXPECT_THROW(without_hook.expand(state, {}), core::KeyError);
}

TEST_P(TreeSearchTest, TheCandidateCountComesFromTheStepsSettings) {
  SearchModel model([](int, int) -> Grade { return {4, false}; });
  const TreeSearch search(model.model(GetParam()));
  const std::vector<chat::Message> prompt = {chat::human_message("q")};
  rirorer::testing::LogCapture log("root");
  EXPECT_EQ(search.generate_candidates(prompt, {}).size(), 3u);
  // The log names the count in use, here the default of 3 because the settings are empty.
  EXPECT_THAT(log.lines_of("root"), ElementsAre("DEBUG Generating 3 candidates"));
  graph::RunConfig one;
  // N is given as text and has to be read as a number.
  one.configurable["N"] = "1";
  // It is number 4 because the fake model goes on counting after the three candidates of the call
  // before.
  EXPECT_EQ(search.generate_candidates(prompt, one), std::vector<chat::Message>{chat::ai_message("candidate 4")});
  // One value is no number, the other asks for no candidate at all.
  for (const char* refused : {"two", "0"}) {
    graph::RunConfig config;
    config.configurable["N"] = refused;
    EXPECT_THROW(search.generate_candidates(prompt, config), core::InvalidValueError) << refused;
  }
  // 3 + 1: the refused settings are rejected before a request goes out.
  EXPECT_EQ(model.requests().size(), 4u);
}

TEST_P(TreeSearchTest, TheFirstExpansionLeavesFourNodesAtHeightTwo) {
  SearchModel model([](int, int) -> Grade { return {4, false}; });
  const TreeSearch search(model.model(GetParam()));
  TreeState state = search.generate_initial_response(TreeState{.input = "q"});
  // A second handle on the same tree. expand changes the tree in place, so the growth shows here
  // without reading the state again.
  const std::shared_ptr<Node> root = *state.root;
  EXPECT_EQ(root->height(), 1);
  search.expand(state, {});
  EXPECT_EQ(root->height(), 2);
  // get_all_children leaves out the node it is called on, hence the 1 for the root.
  EXPECT_EQ(1 + root->get_all_children().size(), 4u);
}

TEST_P(TreeSearchTest, ExpansionGrowsUnderTheBestDescendantOnlyOnceEveryGradeIsIn) {
  // Candidate 1 gets the full score and everything else 0, so the node to expand next is known in
  // advance.
  SearchModel model([](int candidate, int) -> Grade { return {candidate == 1 ? 10 : 0, false}; });
  const TreeSearch search(model.model(GetParam()));
  graph::RunConfig one;
  one.configurable["N"] = "1";
  TreeState state = search.generate_initial_response(TreeState{.input = "q"});
  const std::shared_ptr<Node> root = *state.root;
  search.expand(state, one);
  Node* inner = root->children[0].get();
  // Creating this node also lowers the inner node's mean to 0.5 over 2 visits. Its bound is then
  // 0.25 + sqrt(ln 3 / 2), about 0.99, still ahead of the new child's sqrt(ln 2), about 0.83, so
  // the next expansion goes to a node that already has a child.
  inner->children.push_back(Node::create({chat::ai_message("earlier")}, Reflection{"old", 0, false}, inner));
  // The best descendant is the inner node, which already has a child.
  ASSERT_EQ(root->best_child(), inner);

  const TreeState returned = search.expand(state, one);
  // The returned state points to the same root, not to a copy of the tree.
  EXPECT_EQ(*returned.root, root);
  ASSERT_EQ(inner->children.size(), 2u);
  EXPECT_EQ(inner->children[0]->messages, std::vector<chat::Message>{chat::ai_message("earlier")});
  // The new child is appended behind the earlier one and does not replace it.
  EXPECT_EQ(inner->children[1]->messages, std::vector<chat::Message>{chat::ai_message("candidate 2")});

  // A failing second grading: the tree and its counts stay as they were.
  const int visits = root->visits;
  const double value = root->value;
  const std::size_t descendants = root->get_all_children().size();
  int gradings = 0;
  for (const auto& request : model.requests()) gradings += SearchModel::is_grading(request.body) ? 1 : 0;
  // Three gradings have been made so far: the question, candidate 1 and candidate 2. The next
  // expansion's first grading, number 4, succeeds and number 5 fails, so one finished grade is at
  // hand when the error comes.
  model.failing_grading = gradings + 2;
  EXPECT_THROW(search.expand(state, {}), chat::ChatApiError);
  // Creating a node raises the counts of all its ancestors at once, even before it is appended.
  // The counts can only stay equal if no node is made until the last grade has arrived.
  EXPECT_EQ(root->visits, visits);
  EXPECT_DOUBLE_EQ(root->value, value);
  EXPECT_EQ(root->get_all_children().size(), descendants);
}

TEST(TreeSearchLoop, EndsOnASolvedRootOrAboveHeightFive) {
  // Builds a chain of `height` levels.
  auto chain = [](int height, bool solved) {
    // Height 1 is the root alone; the loop adds one node for each further level.
    std::shared_ptr<Node> root = Node::create({chat::human_message("q")}, Reflection{"r", 1, false});
    Node* tip = root.get();
    for (int level = 2; level <= height; ++level) {
      // Only the lowest node is graded as solved. Creating it marks its ancestors, so the root
      // counts as solved too, which is what ends the loop.
      tip->children.push_back(Node::create({chat::ai_message("a")}, Reflection{"r", 1, solved && level == height}, tip));
      tip = tip->children.back().get();
    }
    return TreeState{.root = root, .input = "q"};
  };
  // The search needs a model to be built, but should_loop only looks at the tree, so one client is
  // enough and no TEST_P is needed.
  SearchModel unused([](int, int) -> Grade { return {}; });
  const TreeSearch search(unused.model(SearchApi::OpenAI));
  // The limit is tested from both sides: height 5 may still grow by a level, height 6 may not. A
  // solved root ends the loop at any height, here at 2.
  EXPECT_EQ(search.should_loop(chain(5, false)), "expand");
  EXPECT_EQ(search.should_loop(chain(6, false)), graph::END);
  EXPECT_EQ(search.should_loop(chain(2, true)), graph::END);
  // A state without a root, or below without an input, is refused with a KeyError instead of being
  // treated as empty.
  EXPECT_THROW(search.should_loop(TreeState{.input = "q"}), core::KeyError);
  EXPECT_THROW(search.generate_initial_response(TreeState{}), core::KeyError);
}

}  // namespace
}  // namespace rirorer::ai_v2
