// Both programs read the test-authoring guidance and the reviewers' prompts
// before any command runs: an installed tree without a planning fragment or
// a diff-format instruction file keeps them from starting, with one error
// line and a failure status.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::CliEnvironment;

struct MissingFragmentCase {
  std::string name;
  std::vector<std::string> removed;  // below share/rirorer
  std::string message;
};

void PrintTo(const MissingFragmentCase& c, std::ostream* os) { *os << c.name; }

// A program installed under a prefix of the test's own, with a copy of the
// build's data tree: the program finds its data from where it lies.
class InstalledCopy {
 public:
  explicit InstalledCopy(const fs::path& prefix) : prefix_(prefix) {
    fs::create_directories(prefix / "bin");
    const fs::path built = testing_support::program_folder();
    std::error_code linked;
    fs::create_hard_link(built / "rirorer-full", program(), linked);
    if (linked) fs::copy_file(built / "rirorer-full", program());
    fs::copy(built.parent_path() / "share", prefix / "share", fs::copy_options::recursive);
  }

  fs::path program() const { return prefix_ / "bin" / "rirorer-full"; }
  fs::path data() const { return prefix_ / "share/rirorer"; }

 private:
  fs::path prefix_;
};

class MissingPlanningFragment : public ::testing::TestWithParam<MissingFragmentCase> {};

TEST_P(MissingPlanningFragment, StopsTheProgramBeforePolling) {
  CliEnvironment env;
  env.platform("http://127.0.0.1:9");
  const InstalledCopy installed(env.home() / "prefix");
  for (const std::string& name : GetParam().removed) ASSERT_TRUE(fs::remove(installed.data() / name)) << name;
  const std::string demo = std::string(rirorer::testing::source_dir()) + "/examples/demo";
  const fs::path logs = env.home() / "logs";

  const testing_support::CliResult result =
      env.run(installed.program().string(),
              {"task-run-with-mock-task", "--auth-token", "demo-offline-token", "--task-path", demo + "/task.json",
               "--config-file", demo + "/workflow_config.json", "--workdir", (env.home() / "work").string(),
               "--log-path", logs.string(), "--mock-agent"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_NE(result.exit_code, 0);
  EXPECT_THAT(result.err, HasSubstr(GetParam().message)) << result.out;
  EXPECT_EQ(result.err.find("Error: "), result.err.rfind("Error: ")) << "one error: " << result.err;
  EXPECT_FALSE(fs::exists(logs)) << "nothing of the command ran";
  EXPECT_FALSE(fs::exists(env.home() / "work"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingPlanningFragment,
    ::testing::Values(
        MissingFragmentCase{"Manual",
                            {"workflow/prompts/prompts_md/fragments/tdd_planning_manual.md"},
                            "Could not load tdd_planning_manual.md fragment"},
        MissingFragmentCase{"BothNameTheDevContainerOne",
                            {"workflow/prompts/prompts_md/fragments/tdd_planning_manual.md",
                             "workflow/prompts/prompts_md/fragments/tdd_planning_devcontainer.md"},
                            "Could not load tdd_planning_devcontainer.md fragment"},
        MissingFragmentCase{"Roadmap", {"gpte_preprompts_v2/roadmap"}, "gpte_preprompts_v2/roadmap"},
        MissingFragmentCase{"Improve", {"gpte_preprompts_v2/improve"}, "gpte_preprompts_v2/improve"},
        MissingFragmentCase{"FileFormat", {"gpte_preprompts_v2/file_format_diff"}, "gpte_preprompts_v2/file_format_diff"}));

}  // namespace
}  // namespace rirorer::cli
