// The model trace: one entry per model or chain event, appended to a file,
// read back here line by line.
#include "ai_v2/custom_callbacks/custom_file_callback_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/chat/chat_model.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/temp_dir.hpp"
#include "utils/sanitizer_utils.hpp"
#include "workflow/model/base_chat_model_builder.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::workflow::model {
namespace {

using Json = core::Json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TraceFileTest : public ::testing::Test {
 protected:
  std::string path() const { return (dir_.path() / "trace.log").string(); }
  std::string trace() const { return read_all(path()); }
  rirorer::testing::TempDir dir_;
};

struct EntryCase {
  std::string name;
  std::function<void(CustomFileCallbackHandler&)> event;
  std::string entry;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class TraceEntryTest : public TraceFileTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TraceEntryTest, WritesOneEntryPerEvent) {
  {
    CustomFileCallbackHandler handler(path());
    GetParam().event(handler);
    // Flushed at once: the entry is in the file while the handler is open.
    EXPECT_EQ(trace(), GetParam().entry);
  }
  EXPECT_EQ(trace(), GetParam().entry);
}

const std::vector<std::string> kPrompts = {"first", "second"};

INSTANTIATE_TEST_SUITE_P(
    Events, TraceEntryTest,
    ::testing::Values(
        EntryCase{"llm_start_name_before_id",
                  [](auto& h) { h.on_llm_start(Json{{"id", {"x", "Kind"}}, {"name", "Named"}}, kPrompts); },
                  "\n\n> Starting LLM: Named\nPrompts: ['first', 'second']\n"},
        EntryCase{"llm_start_last_element_of_id", [](auto& h) { h.on_llm_start(Json{{"id", {"x", "Kind"}}}, {}); },
                  "\n\n> Starting LLM: Kind\nPrompts: []\n"},
        EntryCase{"llm_start_unknown", [](auto& h) { h.on_llm_start(Json::object(), {"one\ntwo"}); },
                  "\n\n> Starting LLM: <unknown>\nPrompts: ['one\\ntwo']\n"},
        EntryCase{"llm_end",
                  [](auto& h) {
                    h.on_llm_end(chat::ChatResult{chat::ai_message("hi"), Json{{"model", "m"}}});
                  },
                  "> Finished LLM with response: generations=[[AIMessage(content='hi', tool_calls=[])]] "
                  "llm_output={'model': 'm'}\n"},
        EntryCase{"llm_error_message_only", [](auto& h) { h.on_llm_error(core::TimeoutError("read stalled")); },
                  "> LLM encountered an error: read stalled\n"},
        EntryCase{"llm_error_empty_message", [](auto& h) { h.on_llm_error(core::Error("")); },
                  "> LLM encountered an error: \n"},
        EntryCase{"chain_start",
                  [](auto& h) { h.on_chain_start(Json{{"name", "Structured"}}, Json{{"input", "a\nb"}}); },
                  "\n\n> Entering new Structured chain with inputs: {'input': 'a\\nb'}\n"},
        EntryCase{"chain_end", [](auto& h) { h.on_chain_end(Json{{"output", Json{{"ok", true}}}}); },
                  "> Finished chain with outputs: {'output': {'ok': True}}\n"},
        EntryCase{"chain_error", [](auto& h) { h.on_chain_error(core::InvalidValueError("")); },
                  "> Chain encountered an error: \n"},
        EntryCase{"tokens_write_nothing", [](auto& h) { h.on_llm_new_token("tok"); }, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(TraceFileTest, AppendsToAnExistingFileAndCreatesAMissingOne) {
  std::ofstream(path()) << "earlier\n";
  CustomFileCallbackHandler(path()).on_chain_end(Json::object());
  EXPECT_EQ(trace(), "earlier\n> Finished chain with outputs: {}\n");
  const std::string fresh = (dir_.path() / "fresh.log").string();
  CustomFileCallbackHandler(fresh).on_chain_end(Json::object());
  EXPECT_EQ(read_all(fresh), "> Finished chain with outputs: {}\n");
}

TEST_F(TraceFileTest, AFileThatCannotBeOpenedMakesNoHandler) {
  EXPECT_THROW(CustomFileCallbackHandler((dir_.path() / "missing" / "trace.log").string()), core::FileNotFoundError);
}

TEST_F(TraceFileTest, ErrorTextsHideRegisteredSecrets) {
  utils::register_secret("sk-trace-secret-1234");
  CustomFileCallbackHandler(path()).on_llm_error(core::Error("Error code: 401 - bad key sk-trace-secret-1234"));
  EXPECT_EQ(trace(), "> LLM encountered an error: Error code: 401 - bad key [REDACTED]\n");
}

// Two calls of a real chat model against the in-test model API, traced by
// the builders' handler.
TEST_F(TraceFileTest, TwoModelCallsGiveTwoStartAndEndEntries) {
  chat::testing::FakeModelApi api;
  const std::string base = api.anthropic_base_url();
  rirorer::testing::ScopedEnv url("ANTHROPIC_BASE_URL", base.c_str());
  rirorer::testing::ScopedEnv key("ANTHROPIC_API_KEY", "sk-test-anthropic");
  api.answer({"one", {}});
  api.answer({"two", {}});
  {
    auto llm = build_base_chat_model(std::make_shared<http::CurlHttpClient>(), LLModel::CLAUDE_SONNET_5, path());
    llm->invoke({chat::system_message("Be brief."), chat::human_message("first")});
    llm->invoke({chat::human_message("second")});
  }
  EXPECT_THAT(core::splitlines(trace()),
              ElementsAre("", "", "> Starting LLM: ChatAnthropic", "Prompts: ['system: Be brief.\\nhuman: first']",
                          StartsWith("> Finished LLM with response: generations=[[AIMessage(content='one'"), "", "",
                          "> Starting LLM: ChatAnthropic", "Prompts: ['human: second']",
                          StartsWith("> Finished LLM with response: generations=[[AIMessage(content='two'")));
}

}  // namespace
}  // namespace rirorer::workflow::model
