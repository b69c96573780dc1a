#include "testing/mcp/tools/file_tools/file_tool_programs.hpp"

#include <filesystem>
#include <utility>

#include "testing/locations.hpp"
#include "utils/worker_credentials.hpp"

namespace rirorer::testing {

std::string file_reader_tool_path() { return test_program("../share/rirorer/mcp/tools/file_reader_tool"); }
std::string file_editor_tool_path() { return test_program("../share/rirorer/mcp/tools/file_editor_tool"); }

mcp::McpServerCommand file_tool_command(const std::string& program, const std::vector<std::string>& args,
                                        const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return {std::filesystem::path(program).filename().string(), std::move(argv),
          utils::environment_without_credentials(utils::RegisteredSecrets::Keep)};
}

std::string call_text(const core::Json& result) { return result.at("content").at(0).at("text"); }

std::string call_line(int id, const std::string& tool, const core::Json& arguments) {
  return core::Json{{"jsonrpc", "2.0"},
                    {"id", id},
                    {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}}
             .dump() +
         "\n";
}

std::string ping_line(int id) { return core::Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump() + "\n"; }

}  // namespace rirorer::testing
