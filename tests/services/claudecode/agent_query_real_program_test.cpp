// One query through our layer against the real agent program (pinned, in
// tools/claude-code), which talks to a Messages API stand-in on loopback.
// Skipped when the program is not installed.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/claudecode/claude_code_sdk_helper.hpp"
#include "testing/services/claudecode/real_agent_query.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::claudecode {
namespace {

namespace fs = std::filesystem;
using core::Json;
using ::testing::Contains;
using ::testing::HasSubstr;

// Frames one server-sent event; the blank line ends it. dump() without an indent writes no line
// breaks, so a single data line holds the whole JSON.
std::string sse(const std::string& event, const Json& data) { return "event: " + event + "\ndata: " + data.dump() + "\n\n"; }

// One assistant reply as a stream of server-sent events: a text block or a
// tool_use block.
std::string streamed_reply(const Json& block, const std::string& stop_reason) {
  // A copy, because the opening event carries the block emptied, while its real content follows in
  // one delta taken from the untouched original.
  Json start = block;
  std::string body = sse("message_start", {{"type", "message_start"},
                                           {"message", {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"},
                                                        {"model", "claude-opus-4-8"}, {"content", Json::array()},
                                                        {"stop_reason", nullptr}, {"stop_sequence", nullptr},
                                                        {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}});
  Json delta;
  if (block["type"] == "text") {
    start["text"] = "";
    delta = {{"type", "text_delta"}, {"text", block["text"]}};
  } else {
    start["input"] = Json::object();
    // Tool input is streamed as pieces of JSON text, not as an object, so it is dumped to a
    // string; here one piece holds the whole input.
    delta = {{"type", "input_json_delta"}, {"partial_json", block["input"].dump()}};
  }
  body += sse("content_block_start", {{"type", "content_block_start"}, {"index", 0}, {"content_block", start}});
  body += sse("content_block_delta", {{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}});
  body += sse("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
  body += sse("message_delta", {{"type", "message_delta"},
                                {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
                                {"usage", {{"output_tokens", 3}}}});
  body += sse("message_stop", {{"type", "message_stop"}});
  return body;
}

// The model's script: Write a file, then try a git commit, then finish.
class MessagesApi {
 public:
  // The handler keeps a pointer to this object and runs on the server's threads. Binding comes
  // before the thread starts, so port_ is set and url() can be used once the constructor returns.
  explicit MessagesApi(std::string file_path) : file_path_(std::move(file_path)) {
    server_.Post("/v1/messages", [this](const httplib::Request& request, httplib::Response& response) {
      response.set_content(reply(Json::parse(request.body)), "text/event-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~MessagesApi() {
    // stop() makes the listening call return; without it join() would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, as the handler may be adding results on another thread.
  std::vector<std::string> tool_results() const {
    std::lock_guard lock(mutex_);
    return tool_results_;
  }

 private:
  // Chooses the reply from the conversation in the request, with no step counter, so a repeated
  // request gets the same answer. With no results it sends the Write call, with toolu_write
  // answered the git commit, and with both answered the closing text.
  std::string reply(const Json& body) {
    // Side requests without tools (titles, summaries) get a plain answer.
    if (!body.contains("tools") || body["tools"].empty())
      return streamed_reply({{"type", "text"}, {"text", "ok"}}, "end_turn");
    // Which scripted tool calls have their results by now.
    std::set<std::string> answered;
    for (const auto& message : body["messages"]) {
      // Content can be a plain string, which holds no tool results.
      if (!message["content"].is_array()) continue;
      for (const auto& block : message["content"]) {
        if (block.value("type", "") != "tool_result") continue;
        answered.insert(block.value("tool_use_id", ""));
        if (block.value("tool_use_id", "") != "toolu_bash") continue;
        std::lock_guard lock(mutex_);
        // Later requests carry the earlier history again, so the same result can be stored more
        // than once. A list of blocks is kept as its JSON text, where a substring search still
        // works.
        tool_results_.push_back(block["content"].is_string() ? block["content"].get<std::string>()
                                                             : block["content"].dump());
      }
    }
    if (!answered.count("toolu_write"))
      return streamed_reply({{"type", "tool_use"}, {"id", "toolu_write"}, {"name", "Write"},
                             {"input", {{"file_path", file_path_}, {"content", "written by the agent\n"}}}},
                            "tool_use");
    if (!answered.count("toolu_bash"))
      return streamed_reply({{"type", "tool_use"}, {"id", "toolu_bash"}, {"name", "Bash"},
                             {"input", {{"command", "git commit -am wip"}, {"description", "Commit"}}}},
                            "tool_use");
    return streamed_reply({{"type", "text"}, {"text", "All done."}}, "end_turn");
  }

  std::string file_path_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> tool_results_;
};

TEST(AgentQueryRealProgramTest, WritesIsDeniedGitAndFoldsTheFinalText) {
  if (!testing::RealAgentQuery::installed()) GTEST_SKIP() << "the agent program is not installed (scripts/install-deps.sh)";
  testing::TempDir repo;
  ASSERT_EQ(std::system(("git init -q " + repo.str()).c_str()), 0);
  const std::string file = (repo.path() / "notes.txt").string();
  // The server is up before the agent gets its address, and being declared first it outlives the
  // agent.
  MessagesApi api(file);
  const testing::RealAgentQuery agent(api.url());

  auto response = agent.query(data::Prompt{"Real", "Write the notes, then commit."}, agent.args(repo.str()));

  // The error is printed on failure; value_or covers a failed response that carries none.
  ASSERT_TRUE(response.success) << response.error.value_or("");
  EXPECT_THAT(response.content, HasSubstr("All done."));
  EXPECT_EQ(response.result_subtype, "success");
  std::ifstream written(file);
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  // The text on disk shows that the Write call was really carried out, not just reported.
  EXPECT_EQ(text, "written by the agent\n");
  EXPECT_THAT(agent.asked(), Contains("Write"));
  // The refusal has to travel back to the model as the result of toolu_bash; the query still
  // finishes with success.
  EXPECT_THAT(api.tool_results(),
              Contains(HasSubstr("Git `commit` operations are not allowed from agent shell tools.")));
}

}  // namespace
}  // namespace rirorer::services::claudecode
