// The task's chat model: which catalogue model a strategy and model type
// choose, the chat log each wrapper names, and the calls through it.
#include "workflow/model/ai_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/chat/chat_model.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/temp_dir.hpp"
#include "ai_v2/custom_callbacks/custom_file_callback_handler.hpp"
#include "workflow/path_manager.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow::model {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::LogCapture;
using rirorer::testing::ScopedEnv;
using S = AgentWorkFlowStrategy;

struct ChoiceCase {
  std::string name;
  AgentWorkFlowStrategy strategy;
  std::optional<std::string> model_type;
  LLModel chosen;
  std::vector<std::string> root_lines;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, ChoosesTheModelAndSaysWhich) {
  LogCapture log("root", logging::DEBUG);
  const std::shared_ptr<AIModel> ai_model = resolve_ai_model(std::make_shared<http::CurlHttpClient>(), GetParam().strategy, nullptr, GetParam().model_type);
  EXPECT_EQ(ai_model->llm_model(), GetParam().chosen);
  EXPECT_EQ(ai_model->get_llm_type(), GetParam().chosen.llm_type);
  EXPECT_EQ(log.lines_of("root"), GetParam().root_lines);
  // Without a PathManager: no chat log, tokens streamed to standard output.
  EXPECT_EQ(ai_model->log_file(), std::nullopt);
  ASSERT_EQ(ai_model->get_llm().options().callbacks.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<chat::StreamingStdOutCallbackHandler>(
      ai_model->get_llm().options().callbacks.at(0)));
}

const std::vector<std::string> kFallback = {"DEBUG Using Claude Code model for agent workflow."};

INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"opus", S::USING_CLAUDE_CODE, "OPUS", LLModel::CLAUDE_OPUS_4_8,
                   {"DEBUG Using OPUS model for agent workflow."}},
        ChoiceCase{"sonnet_lower_case", S::USING_CLAUDE_CODE, "sonnet", LLModel::CLAUDE_SONNET_5,
                   {"DEBUG Using SONNET model for agent workflow."}},
        ChoiceCase{"mock_haiku_mixed_case", S::MOCK, "HaiKu", LLModel::CLAUDE_HAIKU_4_5,
                   {"DEBUG Using HAIKU model for agent workflow."}},
        ChoiceCase{"leading_blank_is_not_trimmed", S::USING_CLAUDE_CODE, " opus", LLModel::CLAUDE_OPUS_4_8, kFallback},
        ChoiceCase{"absent_type", S::USING_CLAUDE_CODE, std::nullopt, LLModel::CLAUDE_OPUS_4_8, kFallback},
        ChoiceCase{"empty_type", S::MOCK, "", LLModel::CLAUDE_OPUS_4_8, kFallback},
        ChoiceCase{"unknown_type", S::USING_CLAUDE_CODE, "GPT_4o", LLModel::CLAUDE_OPUS_4_8, kFallback},
        ChoiceCase{"regular_ignores_the_type", S::REGULAR, "HAIKU", LLModel::GPT_4o_20240806, {}},
        ChoiceCase{"mcp_ignores_the_type", S::USING_MCP, "OPUS", LLModel::GPT_4o_20240806, {}}),
    [](const auto& info) { return info.param.name; });

class FixedClock final : public core::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return at; }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }
  std::chrono::system_clock::time_point at = std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000));
};

class ChatLogTest : public ::testing::Test {
 protected:
  ChatLogTest()
      : anthropic_url_(api_.anthropic_base_url()),
        anthropic_base_("ANTHROPIC_BASE_URL", anthropic_url_.c_str()),
        anthropic_key_("ANTHROPIC_API_KEY", "sk-test-anthropic"),
        paths_(dir_.str() + "/work", dir_.str() + "/logs/run.log") {}

  chat::testing::FakeModelApi api_;
  std::string anthropic_url_;
  ScopedEnv anthropic_base_;
  ScopedEnv anthropic_key_;
  rirorer::testing::TempDir dir_;
  PathManager paths_;
};

TEST_F(ChatLogTest, NamesItsChatLogInTheAiLogsFolderAndTracesIntoIt) {
  ::testing::internal::CaptureStdout();
  const std::shared_ptr<AIModel> ai_model = resolve_ai_model(std::make_shared<http::CurlHttpClient>(), S::USING_CLAUDE_CODE, &paths_, "OPUS");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string folder = dir_.str() + "/logs/ai_logs";
  EXPECT_EQ(printed, "Creating log file in '" + folder + "'...\n");
  ASSERT_TRUE(ai_model->log_file());
  EXPECT_THAT(*ai_model->log_file(), ::testing::MatchesRegex(folder + "/ai_chat_model_log_[0-9]{8}_[0-9]{6}\\.log"));
  // Created by the trace handler before any call.
  EXPECT_TRUE(fs::is_regular_file(*ai_model->log_file()));
  ASSERT_EQ(ai_model->get_llm().options().callbacks.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<CustomFileCallbackHandler>(ai_model->get_llm().options().callbacks.at(0)));
}

TEST_F(ChatLogTest, TwoWrappersOfOneSecondShareTheirLog) {
  const FixedClock clock;
  ::testing::internal::CaptureStdout();
  AIModel first(std::make_shared<http::CurlHttpClient>(), LLModel::CLAUDE_SONNET_5, &paths_, clock);
  AIModel second(std::make_shared<http::CurlHttpClient>(), LLModel::CLAUDE_SONNET_5, &paths_, clock);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(first.log_file(), second.log_file());
  api_.answer({"from first", {}});
  api_.answer({"from second", {}});
  first.invoke({chat::human_message("a")});
  second.invoke({chat::human_message("b")});
  std::ifstream in(*first.log_file());
  std::stringstream trace;
  trace << in.rdbuf();
  EXPECT_THAT(trace.str(), ::testing::HasSubstr("content='from first'"));
  EXPECT_THAT(trace.str(), ::testing::HasSubstr("content='from second'"));
}

TEST_F(ChatLogTest, InvokeAndGetContentStripsTheAnswer) {
  AIModel ai_model(std::make_shared<http::CurlHttpClient>(), LLModel::CLAUDE_SONNET_5);
  api_.answer({"  \n done \n\n", {}});
  ::testing::internal::CaptureStdout();  // the streamed tokens
  EXPECT_EQ(ai_model.invoke_and_get_content({chat::human_message("go")}), "done");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  \n done \n\n");
  EXPECT_EQ(ai_model.get_llm_type(), LLMType::CLAUDE_5);
}

}  // namespace
}  // namespace rirorer::workflow::model
