// The environment file of a run: written from host variables or from pairs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/path_manager.hpp"
#include "testing/run_folder_test_support.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;
using run_folder_test::mode_bits;
using run_folder_test::read_file;
using run_folder_test::RootLogCapture;

class EnvironmentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);
    ::testing::internal::CaptureStdout();
    paths_ = std::make_unique<PathManager>(temp.str(), temp.str() + "/run.log");
    ::testing::internal::GetCapturedStdout();
  }
  void TearDown() override { ::umask(old_umask_); }

  std::string env_path() const { return temp.str() + "/.env.pelverin"; }

  testing::TempDir temp;
  std::unique_ptr<PathManager> paths_;
  mode_t old_umask_ = 0;
};

TEST_F(EnvironmentFileTest, WritesSetVariablesInOrderAndWarnsAboutMissingOnes) {
  testing::ScopedEnv b("RIRORER_T_B", "two");
  testing::ScopedEnv a("RIRORER_T_A", "one=1");
  testing::ScopedEnv empty("RIRORER_T_EMPTY", "");
  testing::ScopedEnv unset("RIRORER_T_UNSET", nullptr);
  RootLogCapture logs;

  const std::string path = paths_->create_environment_file(
      std::vector<std::string>{"RIRORER_T_B", "RIRORER_T_EMPTY", "RIRORER_T_A", "RIRORER_T_UNSET"});

  EXPECT_EQ(path, env_path());
  EXPECT_EQ(read_file(path), "RIRORER_T_B=two\nRIRORER_T_A=one=1\n");
  EXPECT_EQ(mode_bits(path), 0600u);
  EXPECT_EQ(logs.lines(), (std::vector<run_folder_test::LoggedLine>{
                              {logging::DEBUG, "Added environment variable RIRORER_T_B to .env.pelverin"},
                              {logging::WARN_UI, "Environment variable RIRORER_T_EMPTY not found on host machine"},
                              {logging::DEBUG, "Added environment variable RIRORER_T_A to .env.pelverin"},
                              {logging::WARN_UI, "Environment variable RIRORER_T_UNSET not found on host machine"},
                          }));
}

TEST_F(EnvironmentFileTest, NoNamesOrAnEmptyListEmptyTheFileAndLogNothing) {
  for (const auto& names : {std::optional<std::vector<std::string>>{}, std::optional(std::vector<std::string>{})}) {
    temp.write(".env.pelverin", "OLD=1\n");
    RootLogCapture logs;
    paths_->create_environment_file(names);
    EXPECT_EQ(read_file(env_path()), "");
    EXPECT_TRUE(logs.lines().empty());
  }
}

TEST_F(EnvironmentFileTest, LineBreaksInValuesAreKeptFromTheHostButRemovedFromPairs) {
  testing::ScopedEnv multi("RIRORER_T_MULTI", "a\r\nb");
  paths_->create_environment_file(std::vector<std::string>{"RIRORER_T_MULTI"});
  EXPECT_EQ(read_file(env_path()), "RIRORER_T_MULTI=a\r\nb\n");

  paths_->create_environment_file_from_dict({{"RIRORER_T_MULTI", "a\r\nb\nc\r"}});
  EXPECT_EQ(read_file(env_path()), "RIRORER_T_MULTI=abc\n");
}

TEST_F(EnvironmentFileTest, PairsAreWrittenInTheirOrderToANewFileOfMode0600) {
  RootLogCapture logs;
  const std::string path =
      paths_->create_environment_file_from_dict({{"ZETA", "last letter"}, {"ALPHA", ""}, {"MID", "x=y"}});
  EXPECT_EQ(path, env_path());
  EXPECT_EQ(read_file(path), "ZETA=last letter\nALPHA=\nMID=x=y\n");
  EXPECT_EQ(mode_bits(path), 0600u);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(EnvironmentFileTest, PairsTruncateAnExistingFile) {
  temp.write(".env.pelverin", "A_MUCH_LONGER_EARLIER_LINE=with a long value\n");
  paths_->create_environment_file_from_dict({{"K", "v"}});
  EXPECT_EQ(read_file(env_path()), "K=v\n");

  paths_->create_environment_file_from_dict({});
  EXPECT_EQ(read_file(env_path()), "");
}

TEST_F(EnvironmentFileTest, AMissingWorkDirectoryReachesTheCaller) {
  PathManager moved = *paths_;
  moved.workdir = temp.str() + "/gone";
  EXPECT_THROW(moved.create_environment_file_from_dict({{"K", "v"}}), core::FileNotFoundError);
  EXPECT_THROW(moved.create_environment_file(std::vector<std::string>{"HOME"}), core::FileNotFoundError);
}

}  // namespace
}  // namespace rirorer::workflow
