// The files of the operator's git set-up that the agent's tools may not
// write, listed as git itself would read them, through real git.
#include "support/git/operator_git_files.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/support/git/operator_home.hpp"

namespace rirorer::git {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The leading :: matters: ::testing is GoogleTest, while a bare testing:: finds the project's own
// namespace, which holds OperatorHome and ScopedEnv.
class OperatorGitFiles : public ::testing::Test, public testing::OperatorHome {};

// Nothing is written to the home here, so these paths are listed without existing. ElementsAre
// also fixes their order.
TEST_F(OperatorGitFiles, BothGlobalFilesAndTheAttributesCountWhileAbsent) {
  EXPECT_THAT(operator_git_files(),
              ElementsAre(at(".gitconfig"), at(".config/git/config"), at(".config/git/attributes")));
}

TEST_F(OperatorGitFiles, WhatTheyIncludeCountsWhetherOrNotItsConditionHoldsOrItExists) {
  // A relative include path counts from the directory of the file that holds it, and ~ stands for
  // the home. So nested/inc.cfg below becomes .config/git/nested/inc.cfg, while more.cfg lands
  // beside .gitconfig.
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
  // With this variable set, git reads the named file in place of both usual global ones. The
  // attributes file is no config file, so it stays in the list.
  testing::ScopedEnv global("GIT_CONFIG_GLOBAL", at("elsewhere.cfg").c_str());
  write(".gitconfig", "[include]\n\tpath = unread.cfg\n");
  const std::vector<std::string> files = operator_git_files();
  EXPECT_THAT(files, ElementsAre(at("elsewhere.cfg"), at(".config/git/attributes"), at("side.cfg")));
  EXPECT_THAT(files, Not(Contains(at("unread.cfg"))));
}

TEST_F(OperatorGitFiles, AWritableSystemFileCounts) {
  write("system.cfg", "[include]\n\tpath = system-more.cfg\n");
  // Git skips the system file while GIT_CONFIG_NOSYSTEM is on, so that variable has to be out of
  // the way before system.cfg can count.
  testing::ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", nullptr);
  testing::ScopedEnv system("GIT_CONFIG_SYSTEM", at("system.cfg").c_str());
  EXPECT_THAT(operator_git_files(), ElementsAre(at(".gitconfig"), at(".config/git/config"),
                                                at(".config/git/attributes"), at("system.cfg"), at("system-more.cfg")));
}

}  // namespace
}  // namespace rirorer::git
