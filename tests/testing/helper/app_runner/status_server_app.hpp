#pragma once
// A customer project whose start script starts the status_server test
// program (tests/programs/status_server.cpp) in the background and waits for
// it, so the server is a descendant of the script's bash. The server tells
// its port and id through a fifo in the project, which wait_ready() reads
// with a bounded poll.
//
//   testing::StatusServerApp app(project.path(), testing::fake_program_dir("status_server") + "/status_server", 204, port);
//   runner.run(true);
//   app.wait_ready();
//   EXPECT_EQ(runner.check_is_running(), false);
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rirorer::testing {

class StatusServerApp {
 public:
  // Writes <folder>/<script_name> (mode 0755) and the fifo. The server
  // listens on `port` (0: a free one); with status 0 it listens nowhere.
  StatusServerApp(const std::filesystem::path& folder, const std::string& server_program, int status, int port = 0,
                  const std::string& script_name = "run.sh");

  const std::string& script_path() const { return script_path_; }
  // The server's command line, for starting it some other way.
  const std::vector<std::string>& server_argv() const { return server_argv_; }
  // Blocks until the server wrote its port, at most 20 seconds (then throws).
  void wait_ready();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "http://127.0.0.1:<port>/"
  std::string url() const;

 private:
  std::string script_path_;
  std::string fifo_path_;
  std::vector<std::string> server_argv_;
  int port_ = 0;
  pid_t pid_ = 0;
};

// Whether process `pid` has ended (gone, or ended and not yet reaped),
// waiting up to 10 seconds for a signal already sent to take effect.
bool process_ended(pid_t pid);

}  // namespace rirorer::testing
