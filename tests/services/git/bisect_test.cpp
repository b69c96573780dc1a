// Bisect over a scripted history, and the commit before a moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::git;

// Gives each test a fresh repository without commits, and a helper that adds commits at chosen
// dates. The tests drive the service's bisect calls and its date lookup against that history, then
// compare the results with the hashes the helper returned. The zone is held at UTC for the
// fixture's lifetime, because the lookup hands git a time without an offset.
class Bisect : public testing::ServiceSandbox {
 protected:
  Bisect() { git(tmp_.str(), {"init", "-q", repo_}); }
  // Commits "value.txt" with `value` at the committer date `date` (UTC).
  std::string commit_value(const std::string& value, const std::string& date) {
    // Both overrides last until the function returns, so they cover the commit and nothing after
    // it. The committer date is the one git compares with --before.
    rirorer::testing::ScopedEnv author_date("GIT_AUTHOR_DATE", date.c_str());
    rirorer::testing::ScopedEnv committer_date("GIT_COMMITTER_DATE", date.c_str());
    write(repo_, "value.txt", value + "\n");
    return commit_all(repo_, "value " + value);
  }
  std::string repo_ = path("repo");
  // git reads --before in the local time zone.
  rirorer::testing::ScopedEnv utc_{"TZ", "UTC"};
};

TEST_F(Bisect, FindsTheFirstBadCommitAndResetsToTheBranch) {
  std::vector<std::string> commits;
  // Days 1 to 4 hold "good" and days 5 to 8 hold "bad", so the fifth commit, index 4, is the first
  // bad one. The one-digit day after the "0" limits this form to nine commits.
  for (int i = 1; i <= 8; ++i) commits.push_back(commit_value(i < 5 ? "good" : "bad", "2024-05-0" + std::to_string(i) + "T12:00:00+00:00"));
  const std::string first_bad = commits[4];

  // The bad commit comes before the good one in the arguments: the branch tip, commits[7], is bad
  // and commits[0] is good.
  host_.start_bisect_process(repo_, host_.get_current_commit(repo_), commits[0]);
  std::string report;
  // Seven commits are suspect at the start and each verdict roughly halves them, so about three
  // steps are enough. The limit of eight ends the loop if the report never comes.
  for (int step = 0; step < 8 && report.find("is the first bad commit") == std::string::npos; ++step) {
    // The verdict is read from the file as bisect has just checked it out, so each answer fits the
    // commit under test.
    const std::string verdict = read(repo_, "value.txt") == "bad\n" ? "bad" : "good";
    report = host_.evaluate_bisect(repo_, verdict);
  }
  EXPECT_THAT(report, StartsWith(first_bad + " is the first bad commit"));

  host_.reset_bisect_process(repo_);
  // symbolic-ref fails on a detached HEAD, so this shows that the reset went back to the branch
  // itself and not merely to its commit.
  EXPECT_EQ(git(repo_, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
  EXPECT_EQ(head_of(repo_), commits.back());
}

TEST_F(Bisect, SoftFailuresAreLoggedAtErrorOnly) {
  commit_value("good", "2024-05-01T12:00:00+00:00");
  const std::string plain = path("plain");
  std::filesystem::create_directories(plain);
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);

  // The folder exists but is no repository, while the next call gets a folder that does not exist.
  // Neither call may throw, since an exception here would fail the test.
  host_.start_bisect_process(plain, "HEAD", "HEAD~1");
  host_.reset_bisect_process(path("missing"));
  host_.reset_bisect_process(repo_);  // no bisect running: nothing to say

  // ElementsAre allows exactly these two lines, which also proves that the third call logged
  // nothing.
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(::testing::Field(&rirorer::testing::LoggedLine::message,
                                           StartsWith("Error starting bisect process: Git failed: ")),
                          ::testing::Field(&rirorer::testing::LoggedLine::message,
                                           StartsWith("Error resetting bisect process: "))));
  for (const auto& line : log.logged_lines()) EXPECT_EQ(line.level, logging::ERROR);
}

TEST_F(Bisect, RaisingFailuresAreLoggedThenPassedOn) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // The fixture only initialises the repository, so HEAD names a branch that has no commit to
  // resolve.
  EXPECT_THROW(host_.get_current_commit(repo_), GitCommandError);  // no commit yet
  EXPECT_THROW(host_.evaluate_bisect(repo_, "good"), GitCommandError);  // no bisect
  EXPECT_THAT(log.messages(logging::ERROR),
              ElementsAre(StartsWith("Error getting current commit: Git failed: "),
                          StartsWith("Error evaluating bisect: Git failed: ")));
}

// ---- commit before a moment ----

struct MomentCase {
  std::string name;
  // The text given to the service, with or without a time, fraction or offset.
  std::string date_str;
  std::string passed;  // the moment git is given
  int expected;        // index of the commit found; -1 for none
};

// Deriving from Bisect gives every row its own repository and the UTC zone.
class CommitBeforeDate : public Bisect, public ::testing::WithParamInterface<MomentCase> {};

TEST_P(CommitBeforeDate, PassesTheWrittenClockToGit) {
  const std::vector<std::string> commits = {commit_value("a", "2024-05-01T08:00:00+00:00"),
                                            commit_value("b", "2024-05-01T12:00:00+00:00")};
  testing::RecordingGit recorder(path("bin"));

  const auto found = host_.get_commit_before_date(repo_, GetParam().date_str);

  // A search that finds nothing yields an empty string inside the optional. std::nullopt is kept
  // for failures, as the last test shows.
  EXPECT_EQ(found, GetParam().expected < 0 ? std::string() : commits[GetParam().expected]);
  // The recorded argument is what tells the offset row apart: 10:15 at +02:00 would be 08:15 in
  // UTC, and either time finds the 08:00 commit. Seconds are dropped as well, so 10:15:42 is
  // passed as 10:15.
  EXPECT_THAT(recorder.calls_of("log"),
              ElementsAre(ElementsAre("log", "-1", "--before=" + GetParam().passed, "--pretty=format:%H")));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CommitBeforeDate,
    ::testing::Values(MomentCase{"Utc", "2024-05-01T10:15:42Z", "2024-05-01 10:15", 0},
                      MomentCase{"OffsetIsNotApplied", "2024-05-01T10:15:42+02:00", "2024-05-01 10:15", 0},
                      MomentCase{"BlankSeparated", "2024-05-01 10:15", "2024-05-01 10:15", 0},
                      MomentCase{"DateAloneIsMidnightBeforeTheFirstCommit", "2024-05-01", "2024-05-01 00:00", -1},
                      MomentCase{"AfterBothCommits", "2024-05-02T00:00:00.5", "2024-05-02 00:00", 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(Bisect, CommitBeforeAnUnreadableDateOrInAnEmptyRepositoryIsAbsent) {
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // This text fails in parsing, which its message shows by lacking "Git failed". The next date
  // parses, and it is git that fails, because the repository has no commit.
  EXPECT_EQ(host_.get_commit_before_date(repo_, "not a date"), std::nullopt);
  EXPECT_EQ(host_.get_commit_before_date(repo_, "2024-05-01"), std::nullopt);
  EXPECT_THAT(log.messages(logging::ERROR),
              ElementsAre("Error getting commit: Invalid isoformat string: 'not a date'",
                          StartsWith("Error getting commit: Git failed: ")));
}

}  // namespace
}  // namespace rirorer::services::git
