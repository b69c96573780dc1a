// The shared way of running part of a test as an unprivileged user: the part
// runs in a forked child as that user, and what goes wrong there reaches the
// test in this program, which keeps its own rights.
#include "testing/support/process/unprivileged_child.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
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

// One failure the test sees.
struct Reported {
  int line;  // of the failing statement; -1: no place of the body's
  TestPartResult::Type type;
  std::string message;
};

struct ChildEnding {
  const char* name;
  std::function<void()> body;
  std::vector<Reported> reported;  // in order
};

constexpr auto kNonFatal = TestPartResult::kNonFatalFailure;
constexpr auto kFatal = TestPartResult::kFatalFailure;
const std::string kEndedEarly = "The unprivileged part ended before its body did: the child ended ";

// Each body sits on the line it names.
const std::vector<ChildEnding> kChildEndings = {
    {"a failed expectation", [] { EXPECT_EQ(1, 2) << "one is not two"; }, {{__LINE__, kNonFatal, "one is not two"}}},
    {"a failed assertion", [] { ASSERT_TRUE(false) << "stop here"; }, {{__LINE__, kFatal, "stop here"}}},
    {"a skip is no pass",
     [] { GTEST_SKIP() << "not here"; }, {{__LINE__, kNonFatal, "GTEST_SKIP in the unprivileged part: not here"}}},
    {"an exception", [] { throw std::runtime_error("boom"); }, {{-1, kNonFatal, "The unprivileged part threw: boom"}}},
    {"an end by a signal", [] { ::raise(SIGKILL); }, {{-1, kNonFatal, kEndedEarly + "by signal 9"}}},
    {"an _exit with a status of its own", [] { ::_exit(5); }, {{-1, kNonFatal, kEndedEarly + "with exit status 5"}}},
    {"an _exit that says success", [] { ::_exit(0); }, {{-1, kNonFatal, kEndedEarly + "with exit status 0"}}},
    // exit runs the program's exit handlers, which may change the status.
    {"an exit that says success", [] { std::exit(0); }, {{-1, kNonFatal, kEndedEarly + "with exit status"}}},
    {"a failed expectation, then an exit",
     [] { EXPECT_TRUE(false) << "checked first"; std::exit(0); }, {{__LINE__, kNonFatal, "checked first"},
                                                                   {-1, kNonFatal, kEndedEarly + "with exit status"}}},
    {"a failed expectation in a thread",
     [] { std::thread([] { EXPECT_EQ(3, 4) << "in a thread"; }).join(); }, {{__LINE__, kNonFatal, "in a thread"}}},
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
    // A row that fails goes on to the next: every row shows.
    if (results.size() != static_cast<int>(c.reported.size())) {
      ADD_FAILURE() << results.size() << " failure(s) reported, " << c.reported.size() << " expected";
      continue;
    }
    for (int i = 0; i < results.size(); ++i) {
      const TestPartResult& result = results.GetTestPartResult(i);
      const Reported& expected = c.reported[static_cast<std::size_t>(i)];
      EXPECT_EQ(result.type(), expected.type) << "failure " << i;
      EXPECT_THAT(result.message(), HasSubstr(expected.message));
      if (expected.line >= 0) {
        EXPECT_EQ(result.line_number(), expected.line) << "failure " << i;
        EXPECT_EQ(fs::path(result.file_name()).filename(), fs::path(__FILE__).filename());
      }
    }
  }
}

TEST(AsUnprivilegedUser, ABodyMayExpectAFailureOfItsOwn) {
  as_unprivileged_user([] { EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "meant to fail", "meant to fail"); });
}

}  // namespace
}  // namespace rirorer::process::testing
