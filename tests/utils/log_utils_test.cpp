#include "utils/log_utils.hpp"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "support/core/errors.hpp"
#include "support/regex/regex.hpp"
#include "testing/temp_dir.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::utils {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScopedEnv;
using testing::TempDir;

struct Line {
  std::string level;
  std::string file;
  int lineno = 0;
  std::string message;
};

// Splits log output into its lines, each of which must have the run's line format.
std::vector<Line> parse_lines(const std::string& text) {
  static const regex::Regex format(
      R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] - ([A-Z_]+) - ([^:]+):(\d+) - (.*)$)");
  std::vector<Line> lines;
  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);) {
    auto m = format.full_match(raw);
    if (!m) {
      ADD_FAILURE() << "not a log line: " << raw;
      continue;
    }
    lines.push_back({std::string(m->group(1)), std::string(m->group(2)), std::stoi(std::string(m->group(3))),
                     std::string(m->group(4))});
  }
  return lines;
}

class SetupLoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Back to the framework's state before any set-up: no handlers, WARNING.
    logging::configure_root(logging::WARNING, {});
  }
  TempDir dir_;
  std::ostringstream out_;
};

TEST_F(SetupLoggingTest, EveryLineGoesToStdoutAndTheFileInTheSameFormat) {
  const std::string path = setup_logging(dir_.str() + "/logs", out_);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), dir_.path() / "logs");
  EXPECT_TRUE(regex::Regex(R"(quorvelta_rirorer\.log_\d{8}_\d{6}\.log)")
                  .full_match(std::filesystem::path(path).filename().string()));

  MyLogger& log = logging::get_logger("rirorer.tests.log_utils");
  const int info_line = __LINE__ + 1;
  log.info_ui("Cloned {} at {}", "web-app", "main");
  const int warn_line = __LINE__ + 1;
  log.warn_ui("Disk {}% full", 93);
  log.trace("hidden trace");
  const int debug_ui_line = __LINE__ + 1;
  log.debug_ui("shown debug_ui");
  const int debug_line = __LINE__ + 1;
  log.debug("plain debug");

  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), out_.str());

  auto lines = parse_lines(out_.str());
  ASSERT_EQ(lines.size(), 4u) << out_.str();
  EXPECT_EQ(lines[0].level, "INFO_UI");
  EXPECT_EQ(lines[0].file, "log_utils_test.cpp");
  EXPECT_EQ(lines[0].lineno, info_line);
  EXPECT_EQ(lines[0].message, "Cloned web-app at main");
  EXPECT_EQ(lines[1].level, "WARN_UI");
  EXPECT_EQ(lines[1].lineno, warn_line);
  EXPECT_EQ(lines[1].message, "Disk 93% full");
  EXPECT_EQ(lines[2].level, "DEBUG_UI");
  EXPECT_EQ(lines[2].lineno, debug_ui_line);
  EXPECT_EQ(lines[3].level, "DEBUG");
  EXPECT_EQ(lines[3].lineno, debug_line);
}

TEST_F(SetupLoggingTest, LogFileIsReadableByItsOwnerOnly) {
  const std::string path = setup_logging(dir_.str(), out_);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SetupLoggingTest, TraceIsWrittenOnlyWhereALoggerLowersItsOwnThreshold) {
  setup_logging(dir_.str(), out_);
  MyLogger& quiet = logging::get_logger("rirorer.tests.trace_quiet");
  MyLogger& chatty = logging::get_logger("rirorer.tests.trace_chatty");
  chatty.set_level(TRACE_LEVEL);
  quiet.trace("from quiet");
  chatty.trace("from chatty");
  chatty.set_level(logging::NOTSET);
  auto lines = parse_lines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "TRACE");
  EXPECT_EQ(lines[0].message, "from chatty");
}

TEST_F(SetupLoggingTest, SecondSetUpSwitchesOutputsAndLogsItsStartToThePreviousOnes) {
  const std::string first = setup_logging(dir_.str() + "/a", out_);
  // The first set-up's own debug line came before any configuration: dropped.
  EXPECT_THAT(out_.str(), Not(HasSubstr("setup_logging")));

  std::ostringstream second_out;
  const std::string second = setup_logging(dir_.str() + "/b", second_out);
  auto lines = parse_lines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "DEBUG");
  EXPECT_EQ(lines[0].file, "log_utils.cpp");
  EXPECT_EQ(lines[0].message, "setup_logging");

  logging::get_logger("rirorer.tests.log_utils").info("after the second set-up");
  EXPECT_THAT(out_.str(), Not(HasSubstr("after the second")));
  EXPECT_THAT(second_out.str(), HasSubstr("after the second"));
  EXPECT_THAT(dir_.read("a/" + std::filesystem::path(first).filename().string()), Not(HasSubstr("after the second")));
  EXPECT_EQ(logging::root_logger().handlers().size(), 2u);
}

TEST_F(SetupLoggingTest, FailedSetUpLeavesTheConfigurationInForce) {
  setup_logging(dir_.str(), out_);
  auto before = logging::root_logger().handlers();
  dir_.write("plain-file", "x");
  EXPECT_THROW(setup_logging(dir_.str() + "/plain-file/logs", out_), core::Error);
  EXPECT_EQ(logging::root_logger().handlers(), before);
  EXPECT_EQ(logging::root_logger().level(), logging::DEBUG);
}

TEST_F(SetupLoggingTest, SecretsNeverReachTheOutputs) {
  const std::string path = setup_logging(dir_.str(), out_);
  register_secret("zq-env-secret-7781");
  MyLogger& log = logging::get_logger("rirorer.tests.log_utils");
  log.info("key zq-env-secret-7781 cmd: retest --token abc123 --suite 4");
  try {
    throw std::runtime_error("git clone https://bot:ghp_zz99@github.com/o/r.git failed");
  } catch (...) {
    log.exception("Clone failed");
  }
  const std::string text = out_.str();
  EXPECT_THAT(text, HasSubstr(" - key [REDACTED] cmd: retest --token [REDACTED] --suite 4\n"));
  EXPECT_THAT(text, HasSubstr("https://bot:[REDACTED]@github.com/o/r.git"));
  EXPECT_THAT(text, Not(HasSubstr("zq-env-secret-7781")));
  EXPECT_THAT(text, Not(HasSubstr("abc123")));
  EXPECT_THAT(text, Not(HasSubstr("ghp_zz99")));
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), text);
}

struct LevelCase {
  int number;
  const char* name;
  friend std::ostream& operator<<(std::ostream& os, const LevelCase& c) { return os << c.name; }
};

class ExtraLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ExtraLevels, HaveTheirNumbersAndNames) {
  logging::get_logger("rirorer.tests.levels");
  EXPECT_EQ(logging::level_name(GetParam().number), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, ExtraLevels,
                         ::testing::Values(LevelCase{TRACE_LEVEL, "TRACE"}, LevelCase{DEBUG_UI_LEVEL, "DEBUG_UI"},
                                           LevelCase{INFO_UI_LEVEL, "INFO_UI"}, LevelCase{WARN_UI_LEVEL, "WARN_UI"},
                                           LevelCase{ERROR_UI_LEVEL, "ERROR_UI"}, LevelCase{5, "TRACE"},
                                           LevelCase{11, "DEBUG_UI"}, LevelCase{21, "INFO_UI"},
                                           LevelCase{31, "WARN_UI"}, LevelCase{41, "ERROR_UI"}),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

TEST(GetLogger, ReturnsTheSameLoggerForTheSameName) {
  EXPECT_EQ(&logging::get_logger("rirorer.tests.same"), &logging::get_logger("rirorer.tests.same"));
  EXPECT_EQ(&logging::get_logger("rirorer.tests.same"), &logging::get_logger("rirorer.tests.same"));
}

struct TimeCase {
  const char* name;
  long micros;  // after 2025-01-31T22:59:59Z
  std::optional<std::string> datefmt;
  const char* expected;
  friend std::ostream& operator<<(std::ostream& os, const TimeCase& c) { return os << c.name; }
};

class FormatTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatTime, IsUtcWhateverTheLocalZone) {
  ScopedEnv tz("TZ", "Asia/Kolkata");
  tzset();
  using namespace std::chrono;
  logging::LogRecord record;
  record.created = sys_days{year{2025} / January / 31} + 22h + 59min + 59s + microseconds{GetParam().micros};
  MicrosecondFormatter formatter{std::string(LOG_FORMAT), std::string(LOG_DATE_FORMAT)};
  EXPECT_EQ(formatter.format_time(record, GetParam().datefmt), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatTime,
    ::testing::Values(TimeCase{"millis_padded", 5000, std::string(LOG_DATE_FORMAT), "[2025-01-31T22:59:59.005Z]"},
                      TimeCase{"millis_truncated", 999999, std::string(LOG_DATE_FORMAT), "[2025-01-31T22:59:59.999Z]"},
                      TimeCase{"whole_second", 0, std::string(LOG_DATE_FORMAT), "[2025-01-31T22:59:59.000Z]"},
                      TimeCase{"every_f_replaced", 123456, std::string("%f|%f"), "123|123"},
                      TimeCase{"no_datefmt_iso", 5000, std::nullopt, "2025-01-31T22:59:59.005000+00:00"},
                      TimeCase{"empty_datefmt_iso", 42, std::string(), "2025-01-31T22:59:59.000042+00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MicrosecondFormatterLine, JoinsTheFieldsOfARecord) {
  using namespace std::chrono;
  logging::LogRecord record;
  record.levelno = WARN_UI_LEVEL;
  record.levelname = "WARN_UI";
  record.filename = "runner.cpp";
  record.lineno = 42;
  record.message = "Disk full";
  record.created = sys_days{year{2025} / January / 31} + 22h + 59min + 59s + microseconds{5000};
  MicrosecondFormatter formatter{std::string(LOG_FORMAT), std::string(LOG_DATE_FORMAT)};
  EXPECT_EQ(formatter.format(record), "[2025-01-31T22:59:59.005Z] - WARN_UI - runner.cpp:42 - Disk full");
}

// Outside text in a message (a repository name, a reply) cannot forge a
// line: the record stays one line, its control characters shown escaped.
TEST(MicrosecondFormatterLine, ShowsControlCharactersOfTheMessageEscaped) {
  logging::LogRecord record;
  record.levelname = "ERROR";
  record.filename = "x.cpp";
  record.lineno = 1;
  record.message = "repo acme/app\n[2026-01-01] - ERROR - forged\r\x1b[31m\x7f\ttab";
  MicrosecondFormatter formatter{"%(levelname)s %(message)s"};
  EXPECT_EQ(formatter.format(record), "ERROR repo acme/app\\n[2026-01-01] - ERROR - forged\\r\\x1b[31m\\x7f\ttab");
}

}  // namespace
}  // namespace rirorer::utils
