/*
 * Feeds agent messages one by one into a query state and checks what each kind leaves behind, then
 * checks how a finished response is read and written out. The fold returns true only for the
 * result message here, which tells a caller that the answer is complete. The remaining cases pin
 * the field order of the response's JSON and the text form of a time span.
 */
#include "services/claudecode/detail/message_fold.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/pytext_json.hpp"
#include "testing/fakes/support/agent_sdk/fake_agent_client.hpp"

namespace rirorer::services::claudecode {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using core::Json;

TEST(FoldMessageTest, KeepsEachKindAsTheResponseShowsIt) {
  detail::QueryState state;
  // None of the three tool calls counts as a reviewed file: the first has a path but a lower-case
  // tool name, the second an empty path, the third no path. All three are still kept as tool uses.
  agent_sdk::AssistantMessage assistant{{agent_sdk::TextBlock{"one"}, agent_sdk::ThinkingBlock{"hm", "sig"},
                                         agent_sdk::ToolUseBlock{"t1", "read", {{"file_path", "/a"}}},
                                         agent_sdk::ToolUseBlock{"t2", "Read", {{"file_path", ""}}},
                                         agent_sdk::ToolUseBlock{"t3", "Read", {{"offset", 2}}},
                                         agent_sdk::TextBlock{"two"}},
                                        "m"};
  EXPECT_FALSE(detail::fold_message(state, assistant));
  Json blocks = Json::array({{{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", "x"}}});
  EXPECT_FALSE(detail::fold_message(state, agent_sdk::UserMessage{blocks}));
  EXPECT_FALSE(detail::fold_message(state, agent_sdk::SystemMessage{"init", Json::object()}));
  EXPECT_FALSE(detail::fold_message(state, agent_sdk::SystemMessage{"init", {{"subtype", "init"}, {"cwd", "/ü"}}}));
  EXPECT_FALSE(detail::fold_message(state, agent_sdk::OtherMessage{"stream_event", Json::object()}));
  EXPECT_TRUE(detail::fold_message(state, testing::result_message(true, "error_during_execution")));

  EXPECT_THAT(state.content_parts, ElementsAre("one", "two"));
  EXPECT_EQ(state.tool_uses.size(), 3u);
  EXPECT_THAT(state.reviewed_files, IsEmpty());
  // Two texts, one user message and two system messages make five. Thinking, tool calls, the
  // stream event and the result add no entry.
  ASSERT_EQ(state.messages.size(), 5u);
  EXPECT_EQ(state.messages[2].content, blocks);
  EXPECT_EQ(state.messages[3].content, "System message with no data");
  EXPECT_EQ(state.messages[4].content, R"({"subtype": "init", "cwd": "/\u00fc"})");
  EXPECT_EQ(state.result_subtype, "error_during_execution");
  EXPECT_TRUE(state.terminated_early);
  EXPECT_EQ(state.tool_results.size(), 1u);
}

TEST(ClaudeResponseTest, TerminalResultIsTheLastResultEntry) {
  ClaudeResponse response;
  EXPECT_EQ(response.terminal_result(), std::nullopt);
  response.tool_results = {Json{{"subtype", "first"}}, Json{{"subtype", "second"}}};
  EXPECT_EQ(response.terminal_result(), (Json{{"subtype", "second"}}));
}

TEST(ClaudeResponseTest, ToDictKeepsFieldOrderAndOnlyRoleAndContent) {
  ClaudeResponse response;
  response.success = true;
  response.content = "done";
  // The time and the extra data are filled in so that the check below can show they are left out.
  response.messages = {{"assistant", "done", "2025-01-01T00:00:00", Json{{"k", 1}}}};
  response.reviewed_files = {"/a"};
  EXPECT_EQ(core::json_dumps(response.to_dict()),
            R"({"success": true, "content": "done", "messages": [{"role": "assistant", "content": "done"}], )"
            R"("tool_uses": [], "tool_results": [], "reviewed_files": ["/a"], "metadata": null, "error": null, )"
            R"("result_subtype": null, "terminated_early": false})");
}

struct ElapsedCase {
  long long seconds;
  const char* text;
};
class RenderElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};
TEST_P(RenderElapsedTest, HoursUnpaddedAndDaysFirst) {
  // The added 999 milliseconds must be cut off, not rounded up: 36061 seconds are 10 hours, 1
  // minute and 1 second and stay "10:01:01".
  EXPECT_EQ(detail::render_elapsed(std::chrono::seconds(GetParam().seconds) + std::chrono::milliseconds(999)),
            GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Spans, RenderElapsedTest,
                         ::testing::Values(ElapsedCase{0, "0:00:00"}, ElapsedCase{300, "0:05:00"},
                                           ElapsedCase{36061, "10:01:01"}, ElapsedCase{86403, "1 day, 0:00:03"},
                                           ElapsedCase{2 * 86400 + 3600, "2 days, 1:00:00"}));

}  // namespace
}  // namespace rirorer::services::claudecode
