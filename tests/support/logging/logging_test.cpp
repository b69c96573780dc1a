/*
 * Runs log records through a real logger and handler into a string stream and compares the
 * finished text. The fixture attaches its handler to one named logger, cuts that logger off from
 * its ancestors and opens it to DEBUG; each fixture test logs and then reads the stream. The tests
 * without the fixture check level names and how thresholds pass down the dotted logger names.
 */
#include "support/logging/logging.hpp"

#include <sstream>
#include <thread>

namespace rirorer::logging {
namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<StreamHandler>(out_);
    handler_->set_formatter(std::make_shared<Formatter>("%(levelname)s %(name)s %(filename)s:%(lineno)d %(message)s"));
    logger_ = &get_logger("test.logging.unit");
    logger_->add_handler(handler_);
    logger_->set_propagate(false);
    logger_->set_level(DEBUG);
  }
  // The registry keeps the logger after the test, while the stream dies with the fixture, so the
  // handler must come off here or later records would be written to a destroyed stream.
  void TearDown() override {
    logger_->remove_handler(handler_);
    logger_->set_level(NOTSET);
    logger_->set_propagate(true);
  }
  std::ostringstream out_;
  std::shared_ptr<StreamHandler> handler_;
  Logger* logger_ = nullptr;
};

TEST_F(LoggingTest, LineNamesTheCallersFileAndLine) {
  int line = __LINE__ + 1;
  logger_->warn_ui("disk {} is {}% full", "sda", 93);
  EXPECT_EQ(out_.str(), fmt::format("WARN_UI test.logging.unit logging_test.cpp:{} disk sda is 93% full\n", line));
}

// The fixture's threshold is DEBUG (10): TRACE (5) falls below it and is dropped, DEBUG_UI (11)
// passes.
TEST_F(LoggingTest, LevelsBelowTheThresholdAreDropped) {
  logger_->trace("hidden");
  logger_->debug_ui("shown");
  EXPECT_EQ(out_.str().find("hidden"), std::string::npos);
  EXPECT_NE(out_.str().find("DEBUG_UI"), std::string::npos);
}

struct LevelCase {
  int number;
  const char* name;
  friend std::ostream& operator<<(std::ostream& os, const LevelCase& c) { return os << c.number; }
};
class LevelNameTest : public ::testing::TestWithParam<LevelCase> {};
TEST_P(LevelNameTest, NumbersAndNames) { EXPECT_EQ(level_name(GetParam().number), GetParam().name); }
// A number without a name of its own, such as 7, comes out as "Level 7".
INSTANTIATE_TEST_SUITE_P(Levels, LevelNameTest,
                         ::testing::Values(LevelCase{5, "TRACE"}, LevelCase{10, "DEBUG"}, LevelCase{11, "DEBUG_UI"},
                                           LevelCase{20, "INFO"}, LevelCase{21, "INFO_UI"}, LevelCase{30, "WARNING"},
                                           LevelCase{31, "WARN_UI"}, LevelCase{40, "ERROR"}, LevelCase{41, "ERROR_UI"},
                                           LevelCase{50, "CRITICAL"}, LevelCase{7, "Level 7"}));

TEST(LoggerHierarchy, ChildTakesThresholdOfAncestorCreatedLater) {
  Logger& child = get_logger("hier.a.b.c");
  EXPECT_EQ(child.effective_level(), root_logger().effective_level());
  // No logger "hier.a.b" is made, so the nearest existing ancestor, "hier.a", has to become the
  // parent of a child that was there first.
  Logger& middle = get_logger("hier.a");
  middle.set_level(ERROR);
  EXPECT_EQ(child.parent(), &middle);
  EXPECT_EQ(child.effective_level(), ERROR);
  EXPECT_EQ(&get_logger("hier.a.b.c"), &child);
  middle.set_level(NOTSET);
}

TEST_F(LoggingTest, ExceptionAppendsTheCurrentError) {
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    logger_->exception("failed {}", 1);
  }
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("failed 1\nException: boom\n"));
}

TEST_F(LoggingTest, ConcurrentRecordsNeverInterleaveWithinALine) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) logger_->info("thread {} line {} {}", t, i, std::string(50, 'x'));
    });
  // The stream may be read only after all the writers have ended.
  for (auto& th : threads) th.join();
  std::istringstream lines(out_.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_THAT(line, ::testing::MatchesRegex("INFO test.logging.unit logging_test.cpp:[0-9]+ thread [0-3] line [0-9]+ x{50}"));
  // 4 threads with 200 records each make 800 lines; a torn or lost line breaks the count or the
  // pattern.
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace rirorer::logging
