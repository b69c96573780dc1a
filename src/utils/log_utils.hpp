#pragma once
// The worker's loggers and levels, the line format of its logs, and the
// logging set-up of a run.
//
//   auto& log = logging::get_logger("rirorer.utils.paths");
//   log.info_ui("Cloned {}", name);   // one of the lines the platform shows
//
// After setup_logging every record at DEBUG or above of every logger goes,
// in one format, to standard output and to the run's log file:
//   [2025-01-31T22:59:59.005Z] - INFO_UI - runner.cpp:42 - Cloned web-app
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "support/logging/logging.hpp"

namespace rirorer::utils {

// The worker's logger class: the framework's logger with the operations
// info_ui, debug_ui, warn_ui, error_ui and trace. logging::get_logger gives
// the logger of a name; the level names are the framework's own.
using MyLogger = logging::Logger;

// The extra levels. The four _UI level names are the ones the node middleware
// forwards to the platform's phase logs.
inline constexpr int TRACE_LEVEL = logging::DEBUG - 5;
inline constexpr int DEBUG_UI_LEVEL = logging::DEBUG + 1;
inline constexpr int INFO_UI_LEVEL = logging::INFO + 1;
inline constexpr int WARN_UI_LEVEL = logging::WARNING + 1;
inline constexpr int ERROR_UI_LEVEL = logging::ERROR + 1;
static_assert(TRACE_LEVEL == logging::TRACE && DEBUG_UI_LEVEL == logging::DEBUG_UI &&
              INFO_UI_LEVEL == logging::INFO_UI && WARN_UI_LEVEL == logging::WARN_UI &&
              ERROR_UI_LEVEL == logging::ERROR_UI);

inline constexpr std::string_view LOG_FORMAT = "%(asctime)s - %(levelname)s - %(filename)s:%(lineno)d - %(message)s";
inline constexpr std::string_view LOG_DATE_FORMAT = "[%Y-%m-%dT%H:%M:%S.%fZ]";
inline constexpr std::string_view LOG_FILE_PREFIX = "quorvelta_rirorer.log";

// The formatter of the run's log lines. Time stamps are UTC whatever the
// machine's zone; every message (and exception text) goes through
// redact_secrets, so no line shows a registered secret or a token, and the
// message's control characters are shown escaped, so that one record is one
// line whatever outside text (a repository name, a reply) it quotes.
class MicrosecondFormatter : public logging::Formatter {
 public:
  using logging::Formatter::Formatter;

  std::string format(const logging::LogRecord& record) const override;
  // With a date format: strftime of the UTC time after each "%f" became the
  // milliseconds as three digits (truncated). Without one: ISO 8601 with
  // microseconds and offset, "2025-01-31T22:59:59.005000+00:00".
  std::string format_time(const logging::LogRecord& record,
                          const std::optional<std::string>& datefmt) const override;

 protected:
  std::string format_message(const logging::LogRecord& record) const override;
};

// `text` with line breaks shown as \n and \r and every other control
// character but the tab as \xNN.
std::string escape_control_characters(std::string_view text);

// Configures the root logger for the run: threshold DEBUG, a handler on
// standard output (or `out`) and then one appending to a new log file in
// `log_path` (created with mode 0600), both with one MicrosecondFormatter.
// Returns the log file's path. A folder or file that cannot be made raises,
// leaving the configuration in force as it was.
std::string setup_logging(const std::string& log_path);
std::string setup_logging(const std::string& log_path, std::ostream& out);

}  // namespace rirorer::utils
