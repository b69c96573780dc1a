#pragma once
// A client of one tool server program over the program's standard input and
// output: the other side of stdio_server.hpp (JSON-RPC 2.0, one message per
// line each way).
//
//   McpStdioClient reader({.name = "file_reader_tool", .argv = {program, project}, .env = env});
//   reader.list_tools()                                   // every tool, page after page
//   reader.call_tool("list_directory", {{"path", "src"}}) // the call's result
//
// Starting: the program runs from its argument vector, never through a
// shell, with exactly the environment given, as the leader of a process
// group of its own. The client sends `initialize` with the newest protocol
// version served here (served_protocol_versions()) and then
// `notifications/initialized`. Every line the server writes on its standard
// error goes to the debug log.
//
// What a request ends with (every message names the server and the method):
//   the server's answer             its "result"
//   an error answer                 core::RuntimeError with its message and code
//   no answer within `request`      core::TimeoutError; the server is closed
//   the server's output ends first  core::ConnectionError at once, with its exit
//                                   status and its last lines of standard error
//   a line of output past 512 MiB   core::RuntimeError at once for every request
//                                   waiting then (the line is read only up to
//                                   the bound, and whose answer it was cannot
//                                   be told)
//   a request after close()         core::ConnectionError
// An `initialize` answered with a protocol version not served here fails as
// core::ConnectionError. A line that is no answer of ours (no JSON, a
// request or notification of the server) is logged and passed over; so is
// a line of standard error, cut at 64 KiB.
//
// Requests are written by a thread of the client's own, so a server that
// stops reading its input holds no request past its time.
//
// Closing (close(), the destructor): end of input, up to `close` for the
// server to end by itself, then its whole tree and group are killed (a
// server that does not take a request being written to it within `close`
// is killed first); so no server outlives its client. A client whose start fails has closed its server
// before the error leaves the constructor.
//
// The members may be called from several threads at once.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "support/process/process.hpp"

namespace rirorer::mcp {

struct McpServerCommand {
  std::string name;  // how errors and log lines name the server
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;  // the server's whole environment
};

struct McpClientTimeouts {
  std::chrono::milliseconds request = std::chrono::seconds(60);  // for each answer
  std::chrono::milliseconds close = std::chrono::seconds(5);     // to end after its input closes
};

// A tool as tools/list describes it.
struct McpTool {
  std::string name;
  std::string description;
  core::Json input_schema;
};

class McpStdioClient {
 public:
  explicit McpStdioClient(McpServerCommand command, McpClientTimeouts timeouts = {});
  McpStdioClient(const McpStdioClient&) = delete;
  McpStdioClient& operator=(const McpStdioClient&) = delete;
  ~McpStdioClient();

  const std::string& name() const;
  // tools/list, following "nextCursor" until the last page.
  std::vector<McpTool> list_tools();
  // tools/call's result: {"content": [...], "isError"?}.
  core::Json call_tool(const std::string& name, const core::Json& arguments);
  // Closes as above; the server's exit status (killed: the signal). Later
  // calls return the same.
  std::optional<process::ExitStatus> close();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace rirorer::mcp
