/*
 * Parses JSON lines with parse_message and checks which alternative of the returned variant they
 * become. A parameterized test covers the mapping from "type" to kind name, and two plain tests
 * cover the content blocks and missing fields.
 */
#include "support/agent_sdk/messages.hpp"

#include <gtest/gtest.h>

#include "support/agent_sdk/errors.hpp"

namespace rirorer::agent_sdk {
namespace {

using core::Json;

struct KindCase {
  const char* name;
  const char* line;
  const char* kind;
};
// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
class MessageKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(MessageKindTest, NamesTheKind) { EXPECT_EQ(kind_name(parse_message(Json::parse(GetParam().line))), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageKindTest,
    ::testing::Values(KindCase{"Assistant", R"({"type":"assistant","message":{"content":[]}})", "AssistantMessage"},
                      KindCase{"User", R"({"type":"user","message":{"content":"hi"}})", "UserMessage"},
                      KindCase{"System", R"({"type":"system","subtype":"init"})", "SystemMessage"},
                      KindCase{"Result", R"({"type":"result","subtype":"success"})", "ResultMessage"},
                      KindCase{"StreamEvent", R"({"type":"stream_event","event":{}})", "StreamEvent"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four blocks go in and three come out: "server_tool_use" is dropped without an error, and the
// others keep their places. The size is asserted first because the indexing below relies on it.
TEST(ParseMessageTest, AssistantBlocksKeepTheirOrderAndFields) {
  auto message = std::get<AssistantMessage>(parse_message(Json::parse(
      R"({"type":"assistant","message":{"model":"m","content":[{"type":"text","text":"a"},
          {"type":"tool_use","id":"t","name":"Read","input":{"file_path":"x"}},{"type":"thinking","thinking":"h"},
          {"type":"server_tool_use"}]}})")));
  ASSERT_EQ(message.content.size(), 3u);
  EXPECT_EQ(std::get<TextBlock>(message.content[0]).text, "a");
  EXPECT_EQ(std::get<ToolUseBlock>(message.content[1]).input.dump(), R"({"file_path":"x"})");
  EXPECT_EQ(std::get<ThinkingBlock>(message.content[2]).thinking, "h");
}

// A recognised type that lacks "message" or "subtype" must throw, not yield a half-filled message.
TEST(ParseMessageTest, AKnownKindWithoutItsFieldsIsAParseError) {
  EXPECT_THROW(parse_message(Json::parse(R"({"type":"assistant"})")), MessageParseError);
  EXPECT_THROW(parse_message(Json::parse(R"({"type":"result"})")), MessageParseError);
}

}  // namespace
}  // namespace rirorer::agent_sdk
