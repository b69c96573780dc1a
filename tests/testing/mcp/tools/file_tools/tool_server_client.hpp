#pragma once
// A small JSON-RPC client of a tool server program: starts it with its
// arguments, sends one message per line on its standard input and reads one
// answer line per request from its standard output.
//
//   ToolServerClient reader(file_reader_tool_path(), {project});
//   reader.call_tool("list_directory", {{"path", "src"}})  // the call's result
//   reader.finish()                                       // input closed: exit status
#include <memory>
#include <string>
#include <vector>

#include "support/core/json_map.hpp"
#include "support/process/process.hpp"

namespace rirorer::testing {

// The installed programs of the build (share/rirorer/mcp/tools).
std::string file_reader_tool_path();
std::string file_editor_tool_path();

class ToolServerClient {
 public:
  // `prefix` runs before the program (e.g. {"bash", "-c", "ulimit -f 1; exec \"$0\" \"$@\""}).
  ToolServerClient(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix = {});
  ~ToolServerClient();

  // Sends one raw line and returns the answer line parsed.
  core::Json send_line(const std::string& line);
  // A request with a fresh id; the whole answer.
  core::Json request(const std::string& method, const core::Json& params = core::Json::object());
  void notify(const std::string& method);
  // tools/call's result (its "content" and "isError").
  core::Json call_tool(const std::string& name, const core::Json& arguments);
  // The text of the result's one item.
  std::string call_text(const std::string& name, const core::Json& arguments);

  // Closes the input and waits for the exit; standard output and error in full.
  process::ExitStatus finish();
  std::string output() const;
  std::string errors() const;

 private:
  process::Process child_;
  int next_id_ = 1;
};

}  // namespace rirorer::testing
