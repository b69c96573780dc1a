// The libgit2 layer's name rules and errors, and the settings every `git`
// child gets.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/git/git_program.hpp"
#include "support/git/libgit2.hpp"
#include "support/git/repository.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::git {
namespace {

using ::testing::HasSubstr;

struct NameCase {
  std::string name;
  bool branch_valid;
  bool remote_valid;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << "'" << c.name << "'"; }

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, FollowGitsRules) {
  EXPECT_EQ(branch_name_is_valid(GetParam().name), GetParam().branch_valid);
  EXPECT_EQ(remote_name_is_valid(GetParam().name), GetParam().remote_valid);
}

INSTANTIATE_TEST_SUITE_P(Names, NameRules,
                         ::testing::Values(NameCase{"main", true, true}, NameCase{"feature/x-1", true, true},
                                           NameCase{"-upload-pack=evil", false, false},
                                           NameCase{"a..b", false, false}, NameCase{"HEAD", false, true},
                                           NameCase{"", false, false}, NameCase{"with space", false, false},
                                           NameCase{"tilde~1", false, false}));

TEST(Libgit2Layer, OpeningAPlainFolderFailsAsNotFound) {
  testing::TempDir tmp;
  try {
    Repository::open(tmp.str());
    FAIL() << "no failure";
  } catch (const Libgit2Error& error) {
    EXPECT_TRUE(error.not_found());
    EXPECT_THAT(std::string(error.what()), HasSubstr("could not find repository"));
  }
}

// git's own view of its environment, input and session.
std::string through_git(const std::string& command) {
  auto result = run_git_program({.args = {"-c", "alias.probe=!" + command, "probe"}, .timeout = std::chrono::seconds(30)});
  EXPECT_TRUE(result.ok()) << result.stderr_text;
  return result.stdout_text;
}

TEST(GitProgram, NeverWaitsForAPerson) {
  EXPECT_EQ(through_git("printf '%s|%s' \"$GIT_TERMINAL_PROMPT\" \"$LC_ALL\""), "0|C");
  EXPECT_EQ(through_git("cat"), "");  // input is /dev/null
  const std::string session = through_git("cut -d' ' -f6 /proc/self/stat");
  EXPECT_NE(std::stol(session), static_cast<long>(::getsid(0)));
}

TEST(GitProgram, TimeLimitKillsTheChild) {
  auto result = run_git_program({.args = {"-c", "alias.hang=!cat /dev/zero > /dev/null", "hang"},
                                 .timeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.ok());
}

}  // namespace
}  // namespace rirorer::git
