/*
 * Checks how a task is loaded from a JSON file and how tasks are polled when the services are
 * mocks. Each loading test writes its own file into a fresh TempDir and passes the path to the
 * loader. Content that cannot be used must end in InvalidValueError, while a missing file keeps an
 * error type of its own.
 */
#include "workflow/runner/mock/mock_rirorer_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::workflow::runner {
namespace {


constexpr const char* kTask = R"({
  "id": "task-7",
  "testSuiteId": "suite-3",
  "status": "NEW",
  "type": "FIX",
  "errors": [{"category": "UI", "error": "button missing", "occurrences": 2, "severity": "HIGH",
              "affectedRunUuids": ["r1"], "affectedTestCases": []}]
})";

TEST(TaskFile, ReadsTheTaskAsThePlatformWouldServeIt) {
  rirorer::testing::TempDir dir;
  const data::RirorerTask task = build_mock_rirorer_task_from_file(dir.write("task.json", kTask).string());
  EXPECT_EQ(task.id, "task-7");
  EXPECT_EQ(task.testSuiteId, "suite-3");
  EXPECT_EQ(task.status, "NEW");
  EXPECT_EQ(task.type, data::RirorerTaskType::FIX);
  // Both assertions stop the test early, since front() needs a list that is present and not empty.
  ASSERT_TRUE(task.errors.has_value());
  ASSERT_EQ(task.errors->size(), 1u);
  EXPECT_EQ(task.errors->front().error, "button missing");
}

TEST(TaskFile, AnEmptyObjectGivesTheDefaultTask) {
  rirorer::testing::TempDir dir;
  EXPECT_EQ(build_mock_rirorer_task_from_file(dir.write("task.json", "{}").string()), data::RirorerTask{});
}

// The ignored keys include a nested object and names close to real ones. Comparing with a file
// that holds the id alone shows that none of them leaks into another field.
TEST(TaskFile, UnknownKeysAreIgnored) {
  rirorer::testing::TempDir dir;
  const std::string with_extras = R"({"id": "t", "taskId": "x", "errorId": 5, "somethingElse": {"a": 1}})";
  EXPECT_EQ(build_mock_rirorer_task_from_file(dir.write("a.json", with_extras).string()),
            build_mock_rirorer_task_from_file(dir.write("b.json", R"({"id": "t"})").string()));
}

struct BadFile {
  std::string name;
  std::string content;
};
// Makes a failing case print its name instead of its raw content, which in one row is not valid
// UTF-8.
std::ostream& operator<<(std::ostream& os, const BadFile& c) { return os << c.name; }

class BadTaskFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadTaskFile, FailsToLoad) {
  rirorer::testing::TempDir dir;
  const auto path = dir.write("task.json", GetParam().content);
  EXPECT_THROW(build_mock_rirorer_task_from_file(path.string()), core::InvalidValueError);
}

// In not_utf8 the byte e9 opens a multi-byte sequence, but a quote follows it. In
// number_out_of_range 1e999 lies beyond a double, whose largest value is about 1.8e308. The names
// become test names, hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, BadTaskFile,
    ::testing::Values(
        // The platform's answer would load with the value empty; a task file must be complete.
        BadFile{"error_without_severity",
                R"({"errors": [{"category": "UI", "error": "e", "occurrences": 1,
                                "affectedRunUuids": [], "affectedTestCases": []}]})"},
        BadFile{"not_utf8", "{\"id\": \"caf\xe9\"}"},
        BadFile{"empty", ""},
        BadFile{"not_an_object", "[1, 2]"},
        BadFile{"malformed", "{\"id\": "},
        BadFile{"number_out_of_range", R"({"testSuiteId": 1e999})"}),
    [](const auto& info) { return info.param.name; });

TEST(TaskFile, AMissingFileIsTheFileSystemsError) {
  rirorer::testing::TempDir dir;
  EXPECT_THROW(build_mock_rirorer_task_from_file((dir.path() / "none.json").string()), core::FileNotFoundError);
}

// With mock services nothing changes the task's status: waiting for
// follow-ups would run the same task again and again, so it is polled once.
TEST(MockServices, TaskIsAlwaysPolledOnce) {
  rirorer::testing::LogCapture log("rirorer.workflow.runner.mock.mock_rirorer_task");
  EXPECT_EQ(task_acquisition_for_mock_services(TaskAcquisition::FETCH_ONCE), TaskAcquisition::FETCH_ONCE);
  // Has to be checked before the second call, which logs the warning: a mode that is already
  // FETCH_ONCE passes silently.
  EXPECT_TRUE(log.logged_lines().empty());
  EXPECT_EQ(task_acquisition_for_mock_services(TaskAcquisition::WAIT_FOR_AVAILABLE), TaskAcquisition::FETCH_ONCE);
  ASSERT_EQ(log.logged_lines().size(), 1u);
  EXPECT_EQ(log.logged_lines()[0].level, logging::WARNING);
  EXPECT_THAT(log.logged_lines()[0].message, ::testing::HasSubstr("polled once"));
}

}  // namespace
}  // namespace rirorer::workflow::runner
