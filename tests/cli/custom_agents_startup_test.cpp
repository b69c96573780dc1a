// The testing command installs the coding agent's sub-agent files in the
// home folder it is given, once: a second run keeps them.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using testing_support::CliEnvironment;

std::string last_log(const fs::path& folder) {
  std::string newest;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("quorvelta_rirorer.log_") && entry.path().string() > newest)
      newest = entry.path().string();
  return newest.empty() ? "" : testing_support::read_text(newest);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CustomAgentsStartup, TheMockTaskCommandWritesTheThreeFilesOnceAndThenKeepsThem) {
  CliEnvironment env;
  env.platform("http://127.0.0.1:9");
  const std::string demo = std::string(rirorer::testing::source_dir()) + "/examples/demo";
  const fs::path agents = env.home() / ".claude" / "agents";
  auto run = [&](const std::string& logs) {
    return env.run("rirorer-full", {"task-run-with-mock-task", "--auth-token", "demo-offline-token", "--task-path",
                                    demo + "/task.json", "--config-file", demo + "/workflow_config.json", "--workdir",
                                    (env.home() / "work").string(), "--log-path", (env.home() / logs).string(),
                                    "--mock-agent"});
  };

  ASSERT_FALSE(run("logs1").timed_out);
  const char* const names[] = {"code-quality-reviewer", "security-code-reviewer", "code-simplifier"};
  for (const std::string name : names) {
    const std::string text = testing_support::read_text(agents / (name + ".md"));
    EXPECT_TRUE(text.starts_with("---\nname: " + name + "\ndescription: | \n")) << text.substr(0, 80);
  }
  const auto written = fs::last_write_time(agents / "code-simplifier.md");

  ASSERT_FALSE(run("logs2").timed_out);
  const std::string log = last_log(env.home() / "logs2");
  EXPECT_EQ(count(log, "Custom agent file already exists: " + agents.string() + "/"), 3) << log.substr(0, 2000);
  EXPECT_EQ(count(log, "Created custom agent file"), 0);
  EXPECT_EQ(fs::last_write_time(agents / "code-simplifier.md"), written);
}

}  // namespace
}  // namespace rirorer::cli
