// Every catalogue model built into a chat model and called once against the
// in-test model API: the provider's path, headers, identifier and
// streaming; the key kept out of logs; the callbacks of each log-file case.
#include "workflow/model/base_chat_model_builder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/chat/chat_model.hpp"
#include "support/core/json_value.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/temp_dir.hpp"
#include "utils/sanitizer_utils.hpp"
#include "ai_v2/custom_callbacks/custom_file_callback_handler.hpp"
#include "workflow/model/detail/base_chat_model_builder.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow::model {
namespace {

using rirorer::testing::ScopedEnv;

class CatalogueBuildTest : public ::testing::TestWithParam<LLModel> {
 protected:
  CatalogueBuildTest()
      : openai_url_(api_.openai_base_url()),
        anthropic_url_(api_.anthropic_base_url()),
        openai_base_("OPENAI_BASE_URL", openai_url_.c_str()),
        anthropic_base_("ANTHROPIC_BASE_URL", anthropic_url_.c_str()),
        openai_key_("OPENAI_API_KEY", "sk-builder-openai-key"),
        anthropic_key_("ANTHROPIC_API_KEY", "sk-builder-anthropic-key") {}

  chat::testing::FakeModelApi api_;
  std::string openai_url_;
  std::string anthropic_url_;
  ScopedEnv openai_base_;
  ScopedEnv anthropic_base_;
  ScopedEnv openai_key_;
  ScopedEnv anthropic_key_;
  rirorer::testing::TempDir dir_;
};

TEST_P(CatalogueBuildTest, BuildsTheProvidersClientWithTheFixedSettings) {
  const LLModel& llm_model = GetParam();
  api_.answer({"ok", {}});
  auto llm = build_base_chat_model(std::make_shared<http::CurlHttpClient>(), llm_model, (dir_.path() / "trace.log").string());
  EXPECT_EQ(llm->invoke({chat::human_message("Hi")}).content, "ok");

  const auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.body["model"], std::string(llm_model.model));
  EXPECT_EQ(request.body["stream"], true);
  const bool anthropic = llm_model.provider == LLMProvider::ANTHROPIC;
  EXPECT_EQ(request.path, anthropic ? "/v1/messages" : "/v1/chat/completions");
  EXPECT_EQ(request.header("anthropic-beta"), anthropic ? "tools-2024-04-04" : "");
  EXPECT_FALSE(request.body.contains("stop_sequences"));
  EXPECT_FALSE(request.body.contains("stop"));
  const std::string key = anthropic ? "sk-builder-anthropic-key" : "sk-builder-openai-key";
  EXPECT_EQ(request.header(anthropic ? "x-api-key" : "Authorization"), anthropic ? key : "Bearer " + key);
  // The key read from the environment never shows in a log line.
  EXPECT_EQ(utils::redact_secrets("key " + key), "key [REDACTED]");
  // Traced, not streamed to standard output.
  EXPECT_EQ(llm->options().callbacks.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<CustomFileCallbackHandler>(llm->options().callbacks.at(0)));
  EXPECT_EQ(llm->options().timeout, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueBuildTest, ::testing::ValuesIn(LL_MODELS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChatModelBuilders, OnlyTheOpenAiClientHasItsVerboseFlagSetOff) {
  const chat::Callbacks none;
  EXPECT_EQ(detail::_build_open_ai(std::make_shared<http::CurlHttpClient>(), "o1-preview", none)->options().verbose, false);
  EXPECT_EQ(detail::_build_anthropic(std::make_shared<http::CurlHttpClient>(), "claude-opus-4-8", none)->options().verbose, std::nullopt);
}

struct CallbacksCase {
  std::string name;
  std::optional<std::string> logfile;  // "<dir>" stands for the test's folder
  bool traced;
};

void PrintTo(const CallbacksCase& c, std::ostream* out) { *out << c.name; }

class CallbacksTest : public ::testing::TestWithParam<CallbacksCase> {};

TEST_P(CallbacksTest, ExactlyOneHandlerTraceOrStandardOutput) {
  rirorer::testing::TempDir dir;
  std::optional<std::string> logfile = GetParam().logfile;
  if (logfile && *logfile == "<dir>") logfile = (dir.path() / "ai.log").string();
  const chat::Callbacks callbacks = detail::_build_callbacks(logfile);
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<CustomFileCallbackHandler>(callbacks[0]) != nullptr, GetParam().traced);
  EXPECT_EQ(std::dynamic_pointer_cast<chat::StreamingStdOutCallbackHandler>(callbacks[0]) != nullptr,
            !GetParam().traced);
  EXPECT_EQ(std::filesystem::exists(dir.path() / "ai.log"), GetParam().traced);
}

INSTANTIATE_TEST_SUITE_P(LogFiles, CallbacksTest,
                         ::testing::Values(CallbacksCase{"absent", std::nullopt, false},
                                           CallbacksCase{"empty", std::string(), false},
                                           CallbacksCase{"a_file", std::string("<dir>"), true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::model
