#include "mcp/tools/file_tools/tool_program.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "support/mcp/stdio_server.hpp"
#include "support/process/broken_pipe.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::mcp::tools {

int run_file_tool_program(int argc, char** argv, ServerMaker make_server) {
  // A write beyond a file-size limit then fails its call instead of ending
  // the server, and a client that has gone ends it through a failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  process::ignore_broken_pipes();
  if (argc < 2) {
    std::cerr << "Please provide the base path as a command-line argument.\n";
    return 1;
  }
  const std::string base = argv[1];
  struct stat st;
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << os_path::pure_path_text(base) << " is not a valid directory.\n";
    return 1;
  }
  return serve_stdio(make_server(base), STDIN_FILENO, std::cout, std::cerr);
}

}  // namespace rirorer::mcp::tools
