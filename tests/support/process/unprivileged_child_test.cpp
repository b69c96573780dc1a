// The shared way of running part of a test as an unprivileged user: the part
// runs in a forked child as that user, and what goes wrong there reaches the
// test in this program, which keeps its own rights.
#include "testing/support/process/unprivileged_child.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::process::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::TestPartResult;

// Whom the child acts as: "nobody" for root, anyone else stays who they are.
uid_t unprivileged_uid() { return ::geteuid() == 0 ? UNPRIVILEGED_ID : ::geteuid(); }

TEST(AsUnprivilegedUser, TheBodyActsAsThatUserWhileTheTestKeepsItsRights) {
  rirorer::testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  const fs::path closed = dir.write("closed.txt", "secret");
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_write);
  const uid_t me = ::geteuid();
  bool ran_here = false;

  as_unprivileged_user([&] {
    ran_here = true;
    EXPECT_EQ(::geteuid(), unprivileged_uid());
    EXPECT_EQ(::getuid(), unprivileged_uid());
    if (me == 0) {
      EXPECT_EQ(::getegid(), UNPRIVILEGED_ID);
      EXPECT_EQ(::getgroups(0, nullptr), 0) << "no group of root's is left";
      EXPECT_FALSE(std::ifstream(closed).is_open()) << "permissions bind the child";
    }
    std::ofstream(dir.path() / "made.txt") << "by the child";
  });

  struct stat made {};
  ASSERT_EQ(::stat((dir.path() / "made.txt").c_str(), &made), 0) << "the body ran";
  EXPECT_EQ(made.st_uid, unprivileged_uid());
  EXPECT_FALSE(ran_here) << "what the body changes in memory stays in the child";
  EXPECT_EQ(::geteuid(), me);
  EXPECT_EQ(dir.read("closed.txt"), "secret");
}

struct ChildEnding {
  const char* name;
  std::function<void()> body;
  int line;  // of the failing statement; -1: no place of the body's
  TestPartResult::Type type;
  std::string message;
};

// Each body sits on the line it names.
const std::vector<ChildEnding> kChildEndings = {
    {"a failed expectation", [] { EXPECT_EQ(1, 2) << "one is not two"; }, __LINE__, TestPartResult::kNonFatalFailure,
     "one is not two"},
    {"a failed assertion", [] { ASSERT_TRUE(false) << "stop here"; }, __LINE__, TestPartResult::kFatalFailure,
     "stop here"},
    {"a skip is no pass", [] { GTEST_SKIP() << "not here"; }, __LINE__, TestPartResult::kNonFatalFailure,
     "GTEST_SKIP in the unprivileged part: not here"},
    {"an exception", [] { throw std::runtime_error("boom"); }, -1, TestPartResult::kNonFatalFailure,
     "The unprivileged part threw: boom"},
    {"an end by a signal", [] { ::raise(SIGKILL); }, -1, TestPartResult::kNonFatalFailure,
     "The unprivileged child ended by signal 9"},
    {"an exit of its own", [] { ::_exit(5); }, -1, TestPartResult::kNonFatalFailure,
     "The unprivileged child ended with exit status 5 after 0 reported failure(s)"},
};

TEST(AsUnprivilegedUser, WhatGoesWrongInTheChildFailsTheTest) {
  for (const ChildEnding& c : kChildEndings) {
    SCOPED_TRACE(c.name);
    ::testing::TestPartResultArray results;
    {
      const ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      as_unprivileged_user(c.body);
    }
    ASSERT_EQ(results.size(), 1);
    const TestPartResult& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(), c.type);
    EXPECT_THAT(result.message(), HasSubstr(c.message));
    if (c.line >= 0) {
      EXPECT_EQ(result.line_number(), c.line);
      EXPECT_EQ(fs::path(result.file_name()).filename(), fs::path(__FILE__).filename());
    }
  }
}

}  // namespace
}  // namespace rirorer::process::testing
