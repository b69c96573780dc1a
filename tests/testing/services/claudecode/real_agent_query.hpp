#pragma once
// Queries through the driver to the real agent program (pinned, in
// tools/claude-code) answering offline to a model API on loopback: the
// program's environment, a permission callback that allows every tool and
// records each one asked, and the real client on the system clock.
//
//   if (!testing::RealAgentQuery::installed()) GTEST_SKIP() << ...;
//   testing::RealAgentQuery agent(api.anthropic_base_url());
//   QueryArgs args = agent.args(repo.str());
//   ClaudeResponse response = agent.query({"Real", "Fix it."}, args);
//   EXPECT_THAT(agent.asked(), ElementsAre("Write"));
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/prompt.hpp"
#include "services/claudecode/claude_code_sdk_helper.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class RealAgentQuery {
 public:
  // Whether the pinned program is installed (scripts/install-deps.sh).
  static bool installed();

  explicit RealAgentQuery(std::string anthropic_base_url);

  // Arguments of a query in `path`: the environment (a home folder of its
  // own, the program first on PATH), the recording permission callback and
  // generous time-outs.
  services::claudecode::QueryArgs args(const std::string& path) const;
  services::claudecode::ClaudeResponse query(const data::Prompt& prompt,
                                             const services::claudecode::QueryArgs& args) const;
  // The tools the program asked permission for, in order.
  std::vector<std::string> asked() const;

 private:
  struct Asked {
    std::mutex mutex;
    std::vector<std::string> tools;
  };
  std::string anthropic_base_url_;
  TempDir home_;
  std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
};

}  // namespace rirorer::testing
