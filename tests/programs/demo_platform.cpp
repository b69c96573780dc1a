// The demo's platform: one task served on loopback the way the platform
// serves it (see testing/task_platform.hpp), every request logged as a JSON
// line. Prints its address into the URL file and runs until SIGINT or SIGTERM.
//
//   demo_platform --task <task.json> --url-file <file> [--request-log <file>]
#include <fstream>
#include <iostream>

#include "programs/demo_server.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_platform.hpp"
#include "testing/task_platform.hpp"

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  if (!rirorer::demo::read_options(argc, argv, {"task", "url-file"}, options)) return 2;
  std::ifstream task_file(options["task"]);
  const auto task = rirorer::core::Json::parse(task_file, nullptr, false);
  if (!task.is_object() || !task.contains("id") || !task.contains("testSuiteId")) {
    std::cerr << "not a task with an id and a test suite: " << options["task"] << '\n';
    return 2;
  }
  const sigset_t signals = rirorer::demo::block_end_signals();
  rirorer::testing::FakePlatform platform;
  if (options.count("request-log")) platform.log_requests_to(options["request-log"]);
  rirorer::testing::TaskPlatform served(platform, task);
  rirorer::demo::publish_url(options["url-file"], platform.base_url());
  rirorer::demo::wait_for_end_signal(signals);
  return 0;
}
