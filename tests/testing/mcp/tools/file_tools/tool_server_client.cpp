#include "testing/mcp/tools/file_tools/tool_server_client.hpp"

#include <chrono>
#include <stdexcept>

#include "testing/locations.hpp"

namespace rirorer::testing {

namespace {

using core::Json;
using namespace std::chrono_literals;

process::Process start(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return process::spawn({.argv = argv, .stdin_mode = process::StdinMode::Pipe, .group = process::GroupMode::NewGroup});
}

}  // namespace

std::string file_reader_tool_path() { return test_program("../share/rirorer/mcp/tools/file_reader_tool"); }
std::string file_editor_tool_path() { return test_program("../share/rirorer/mcp/tools/file_editor_tool"); }

ToolServerClient::ToolServerClient(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& prefix)
    : child_(start(program, args, prefix)) {}

ToolServerClient::~ToolServerClient() {
  if (!child_.wait(0ns)) child_.kill_tree(2s);
}

Json ToolServerClient::send_line(const std::string& line) {
  if (!child_.write_stdin(line + "\n")) throw std::runtime_error("the server no longer reads its input");
  const process::ExpectResult answer = child_.expect("\n", 30s);
  if (!answer) throw std::runtime_error("no answer line; standard error: " + child_.stderr_text());
  return Json::parse(answer.before);
}

Json ToolServerClient::request(const std::string& method, const Json& params) {
  return send_line(Json{{"jsonrpc", "2.0"}, {"id", next_id_++}, {"method", method}, {"params", params}}.dump());
}

void ToolServerClient::notify(const std::string& method) {
  child_.write_stdin(Json{{"jsonrpc", "2.0"}, {"method", method}}.dump() + "\n");
}

Json ToolServerClient::call_tool(const std::string& name, const Json& arguments) {
  const Json answer = request("tools/call", {{"name", name}, {"arguments", arguments}});
  if (!answer.contains("result")) throw std::runtime_error("no result: " + answer.dump());
  return answer["result"];
}

std::string ToolServerClient::call_text(const std::string& name, const Json& arguments) {
  const Json result = call_tool(name, arguments);
  return result["content"].at(0)["text"];
}

process::ExitStatus ToolServerClient::finish() {
  child_.close_stdin();
  const auto status = child_.wait(30s);
  child_.wait_output_end(30s);
  if (!status) throw std::runtime_error("the server did not end after its input closed");
  return *status;
}

std::string ToolServerClient::output() const { return child_.stdout_text(); }
std::string ToolServerClient::errors() const { return child_.stderr_text(); }

}  // namespace rirorer::testing
