#include "workflow/path_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "testing/run_folder_test_support.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;
using run_folder_test::folder_names;
using run_folder_test::is_lower_hex;

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class PathManagerTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  std::string wd = (temp.path() / "w").string();
};

TEST_F(PathManagerTest, ConstructorSetsTheLayoutAndCreatesOnlyTheApplicationLogFolder) {
  ::testing::internal::CaptureStdout();
  PathManager paths(wd, wd + "/rirorer-logs/run.log");
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(paths.workdir, wd);
  EXPECT_EQ(paths.state_dir, wd);
  EXPECT_EQ(paths.log_file, wd + "/rirorer-logs/run.log");
  EXPECT_EQ(paths.log_path, wd + "/rirorer-logs");
  EXPECT_EQ(paths.ai_log_path, wd + "/rirorer-logs/ai_logs");
  EXPECT_EQ(paths.quorvelta_paths, (std::vector<std::string>{wd + "/pelverin", wd + "/.qv-rirorer"}));
  EXPECT_EQ(paths.application_log_path, wd + "/application_logs");
  EXPECT_EQ(out, "Creating log file in '" + wd + "/application_logs'...\n");

  // The work directory was missing: it is made as the parent, and holds nothing else.
  EXPECT_EQ(folder_names(wd), std::vector<std::string>{"application_logs"});
  EXPECT_TRUE(fs::is_empty(wd + "/application_logs"));

  // <wd>/application_logs/application_run_script_YYYYmmdd_HHMMSS.log
  const std::string prefix = wd + "/application_logs/application_run_script_";
  const std::string& script_log = paths.get_application_run_script_log_file();
  ASSERT_EQ(script_log.size(), prefix.size() + 8 + 1 + 6 + 4) << script_log;
  EXPECT_EQ(script_log.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(all_digits(script_log.substr(prefix.size(), 8)));
  EXPECT_EQ(script_log[prefix.size() + 8], '_');
  EXPECT_TRUE(all_digits(script_log.substr(prefix.size() + 9, 6)));
  EXPECT_EQ(script_log.substr(script_log.size() - 4), ".log");

  EXPECT_EQ(paths.get_workdir(), wd);
  EXPECT_EQ(paths.get_log_path(), wd + "/rirorer-logs");
  EXPECT_EQ(paths.get_ai_log_path(), wd + "/rirorer-logs/ai_logs");
  EXPECT_EQ(paths.get_full_log_file_path("app.log"), wd + "/application_logs/app.log");
  EXPECT_FALSE(fs::exists(wd + "/application_logs/app.log"));
}

struct StateDirCase {
  const char* name;
  std::optional<std::string> given;
  bool expect_workdir;
};
void PrintTo(const StateDirCase& c, std::ostream* os) { *os << c.name; }

class StateDirTest : public PathManagerTest, public ::testing::WithParamInterface<StateDirCase> {};

TEST_P(StateDirTest, EmptyOrMissingStateDirMeansTheWorkDirectory) {
  ::testing::internal::CaptureStdout();
  PathManager paths(wd, wd + "/run.log", GetParam().given);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(paths.state_dir, GetParam().expect_workdir ? wd : *GetParam().given);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateDirTest,
                         ::testing::Values(StateDirCase{"none", std::nullopt, true}, StateDirCase{"empty", "", true},
                                           StateDirCase{"given", "/srv/state", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathManagerTest, LogFileWithoutFolderGivesARelativeAiLogFolder) {
  ::testing::internal::CaptureStdout();
  PathManager paths(wd, "run.log");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(paths.log_path, "");
  EXPECT_EQ(paths.ai_log_path, "ai_logs");
}

TEST_F(PathManagerTest, AFileInThePlaceOfTheApplicationLogFolderFailsTheConstructor) {
  temp.write("w/application_logs", "not a folder");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(PathManager(wd, wd + "/run.log"), core::OSError);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(PathManagerTest, TwoManagersOnOneWorkDirectory) {
  ::testing::internal::CaptureStdout();
  PathManager first(wd, wd + "/run.log");
  PathManager second(wd, wd + "/run.log");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(second.application_log_path, first.application_log_path);
}

TEST_F(PathManagerTest, CreateTempMakesANewEmptyFolderEachTime) {
  ::testing::internal::CaptureStdout();
  PathManager paths(wd, wd + "/run.log");
  ::testing::internal::GetCapturedStdout();
  const std::string a = paths.create_temp();
  const std::string b = paths.create_temp();
  EXPECT_NE(a, b);
  for (const std::string& folder : {a, b}) {
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(fs::path(folder).parent_path().string(), wd);
    // temp_YYYY-mm-dd-HH-MM-SS-mmm_xxxxxxxx
    const std::string name = fs::path(folder).filename();
    ASSERT_EQ(name.size(), std::string("temp_2025-01-31-22-59-59-005_0123abcd").size()) << name;
    EXPECT_EQ(name.substr(0, 5), "temp_");
    EXPECT_EQ(name[28], '_');
    EXPECT_TRUE(is_lower_hex(name.substr(29))) << name;
  }
}

TEST_F(PathManagerTest, CreateProjectDirKeepsAnExistingFolderAsItIs) {
  ::testing::internal::CaptureStdout();
  PathManager paths(wd, wd + "/run.log");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(paths.create_project_dir("web-app"), wd + "/web-app");
  temp.write("w/web-app/README.md", "hello");
  EXPECT_EQ(paths.create_project_dir("web-app"), wd + "/web-app");
  EXPECT_EQ(temp.read("w/web-app/README.md"), "hello");
  EXPECT_EQ(paths.create_project_dir("org/nested"), wd + "/org/nested");
  EXPECT_TRUE(fs::is_directory(wd + "/org/nested"));
}

struct ToolFolderCase {
  const char* name;
  bool in_pelverin;
  bool in_qv;
  const char* expected_folder;
};
void PrintTo(const ToolFolderCase& c, std::ostream* os) { *os << c.name; }

class ToolFolderLookupTest : public PathManagerTest, public ::testing::WithParamInterface<ToolFolderCase> {};

TEST_P(ToolFolderLookupTest, FindsTheFileInTheFirstToolFolderThatHoldsIt) {
  const auto& c = GetParam();
  ::testing::internal::CaptureStdout();
  PathManager paths(wd, wd + "/run.log");
  ::testing::internal::GetCapturedStdout();
  for (const char* file : {"project_info.json", "all_test_cases.yaml"}) {
    if (c.in_pelverin) temp.write(std::string("w/pelverin/") + file, "{}");
    if (c.in_qv) temp.write(std::string("w/.qv-rirorer/") + file, "{}");
  }
  const std::string folder = wd + "/" + c.expected_folder;
  EXPECT_EQ(paths.get_project_info_file_path(), folder + "/project_info.json");
  EXPECT_EQ(paths.get_all_test_cases_yaml_file_path(), folder + "/all_test_cases.yaml");
  // The lookup creates nothing.
  EXPECT_EQ(fs::exists(wd + "/pelverin"), c.in_pelverin);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolFolderLookupTest,
                         ::testing::Values(ToolFolderCase{"both", true, true, "pelverin"},
                                           ToolFolderCase{"only_qv", false, true, ".qv-rirorer"},
                                           ToolFolderCase{"only_pelverin", true, false, "pelverin"},
                                           ToolFolderCase{"neither", false, false, "pelverin"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathManagerTest, AToolFolderWithoutTheFileDoesNotCount) {
  ::testing::internal::CaptureStdout();
  PathManager paths(wd, wd + "/run.log");
  ::testing::internal::GetCapturedStdout();
  fs::create_directories(wd + "/pelverin");
  temp.write("w/.qv-rirorer/project_info.json", "{}");
  EXPECT_EQ(paths.get_project_info_file_path(), wd + "/.qv-rirorer/project_info.json");
}

TEST(SshDirTest, TakesTheVariableEvenWhenEmptyElseTheHomeFolder) {
  {
    testing::ScopedEnv ssh("QUORVELTA_SSH_DIR", "/keys");
    EXPECT_EQ(ssh_dir_from_environment(), "/keys");
  }
  {
    testing::ScopedEnv ssh("QUORVELTA_SSH_DIR", "");
    EXPECT_EQ(ssh_dir_from_environment(), "");
  }
  testing::ScopedEnv ssh("QUORVELTA_SSH_DIR", nullptr);
  testing::ScopedEnv home("HOME", "/home/operator");
  EXPECT_EQ(ssh_dir_from_environment(), "/home/operator/.ssh");
}

}  // namespace
}  // namespace rirorer::workflow
