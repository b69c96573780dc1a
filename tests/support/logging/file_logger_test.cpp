/*
 * Checks that a logger handle built from a compile-time name gives the registry's logger of that
 * name, and that a line logged through it carries the caller's file and line number.
 */
#include "support/logging/file_logger.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace rirorer::logging {
namespace {

constexpr FileLogger<"test.logging.file_logger"> logger{};
// Another file declaring the same name gets the same logger.
constexpr FileLogger<"test.logging.file_logger"> same_name{};

TEST(FileLogger, IsTheRegistrysLoggerOfItsName) {
  EXPECT_EQ(&logger(), &get_logger("test.logging.file_logger"));
  EXPECT_EQ(&same_name(), &logger());
  EXPECT_EQ(logger().name(), "test.logging.file_logger");
}

TEST(FileLogger, LinesNameTheStatementThatLogs) {
  std::ostringstream out;
  auto handler = std::make_shared<StreamHandler>(out);
  handler->set_formatter(std::make_shared<Formatter>("%(name)s %(filename)s:%(lineno)d %(message)s"));
  logger().add_handler(handler);
  logger().set_propagate(false);
  logger().set_level(DEBUG);
  // The + 1 is right only while the logging statement stands directly below this one.
  const int line = __LINE__ + 1;
  logger().warning("{} left", 3);
  // The logger is shared by name across the program, so its settings are put back before the
  // check.
  logger().remove_handler(handler);
  logger().set_propagate(true);
  logger().set_level(NOTSET);
  EXPECT_EQ(out.str(), "test.logging.file_logger file_logger_test.cpp:" + std::to_string(line) + " 3 left\n");
}

}  // namespace
}  // namespace rirorer::logging
