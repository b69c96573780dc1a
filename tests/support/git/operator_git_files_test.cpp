// The files of the operator's git set-up that the agent's tools may not
// write, listed as git itself would read them, through real git.
#include "support/git/operator_git_files.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace rirorer::git {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class OperatorGitFiles : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative)) << text;
  }
  std::string at(const std::string& relative) const { return home_ + "/" + relative; }

  testing::TempDir dir_;
  std::string home_ = fs::weakly_canonical(dir_.path()).string();
  testing::ScopedEnv home_variable_{"HOME", home_.c_str()};
  testing::ScopedEnv xdg_{"XDG_CONFIG_HOME", nullptr};
  testing::ScopedEnv global_{"GIT_CONFIG_GLOBAL", nullptr};
  // The system file is this machine's: left out, so that the rows see only
  // the operator's home.
  testing::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
};

TEST_F(OperatorGitFiles, BothGlobalFilesAndTheAttributesCountWhileAbsent) {
  EXPECT_THAT(operator_git_files(),
              ElementsAre(at(".gitconfig"), at(".config/git/config"), at(".config/git/attributes")));
}

TEST_F(OperatorGitFiles, WhatTheyIncludeCountsWhetherOrNotItsConditionHoldsOrItExists) {
  write(".gitconfig",
        "[include]\n\tpath = more.cfg\n[includeIf \"gitdir:/nowhere/\"]\n\tpath = ~/mirrors.cfg\n"
        "[core]\n\tattributesFile = ~/attrs\n");
  write(".config/git/config", "[include]\n\tpath = nested/inc.cfg\n");
  EXPECT_THAT(operator_git_files(),
              UnorderedElementsAre(at(".gitconfig"), at(".config/git/config"), at(".config/git/attributes"),
                                   at("more.cfg"), at("mirrors.cfg"), at("attrs"), at(".config/git/nested/inc.cfg")));
}

TEST_F(OperatorGitFiles, GitConfigGlobalNamesTheOnlyGlobalFile) {
  write("elsewhere.cfg", "[include]\n\tpath = side.cfg\n");
  testing::ScopedEnv global("GIT_CONFIG_GLOBAL", at("elsewhere.cfg").c_str());
  write(".gitconfig", "[include]\n\tpath = unread.cfg\n");
  const std::vector<std::string> files = operator_git_files();
  EXPECT_THAT(files, ElementsAre(at("elsewhere.cfg"), at(".config/git/attributes"), at("side.cfg")));
  EXPECT_THAT(files, Not(Contains(at("unread.cfg"))));
}

TEST_F(OperatorGitFiles, AWritableSystemFileCounts) {
  write("system.cfg", "[include]\n\tpath = system-more.cfg\n");
  testing::ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", nullptr);
  testing::ScopedEnv system("GIT_CONFIG_SYSTEM", at("system.cfg").c_str());
  EXPECT_THAT(operator_git_files(), ElementsAre(at(".gitconfig"), at(".config/git/config"),
                                                at(".config/git/attributes"), at("system.cfg"), at("system-more.cfg")));
}

}  // namespace
}  // namespace rirorer::git
