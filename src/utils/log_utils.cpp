/*
 * Writes log records as redacted lines and points the root logger at the console and the run's log
 * file. setup_logging gives both handlers one MicrosecondFormatter. In that formatter, format
 * redacts exception text, format_message redacts and escapes the message, and format_time writes
 * the UTC stamp.
 */
#include "utils/log_utils.hpp"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "utils/paths.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::utils {

namespace {

std::string strftime_text(const std::string& pattern, const std::tm& tm) {
  std::string buffer(std::max<std::size_t>(64, pattern.size() * 4), '\0');
  // strftime returns 0 both for a buffer that is too small and for an empty result, so each 0 is
  // answered with a buffer four times larger. Eight rounds bound this: starting from 64 bytes, the
  // last try has 1 MiB.
  for (int round = 0; round < 8; ++round) {
    std::size_t n = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &tm);
    if (n > 0) return buffer.substr(0, n);
    buffer.resize(buffer.size() * 4);
  }
  return {};  // a format that yields no text at all
}

}  // namespace

std::string MicrosecondFormatter::format(const logging::LogRecord& record) const {
  if (record.exc_text.empty()) return logging::Formatter::format(record);
  logging::LogRecord copy = record;
  copy.exc_text = redact_secrets(record.exc_text);
  return logging::Formatter::format(copy);
}

std::string MicrosecondFormatter::format_message(const logging::LogRecord& record) const {
  // Redaction comes first because it must see the raw text: a secret holding a line break would
  // read differently once escaped.
  return escape_control_characters(redact_secrets(record.message));
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t' || (byte >= 0x20 && byte != 0x7f)) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  return out;
}

std::string MicrosecondFormatter::format_time(const logging::LogRecord& record,
                                              const std::optional<std::string>& datefmt) const {
  using namespace std::chrono;
  auto since_epoch = duration_cast<microseconds>(record.created.time_since_epoch());
  // floor, not a cast towards zero, keeps micros within 0..999999 before 1970 too: -1 us becomes
  // second -1 and 999999 us.
  auto secs = floor<seconds>(since_epoch);
  long micros = static_cast<long>((since_epoch - secs).count());
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  if (datefmt && !datefmt->empty()) {
    std::string pattern = *datefmt;
    const std::string millis = fmt::format("{:03d}", micros / 1000);
    for (auto pos = pattern.find("%f"); pos != std::string::npos; pos = pattern.find("%f", pos + millis.size()))
      pattern.replace(pos, 2, millis);
    return strftime_text(pattern, tm);
  }
  return strftime_text("%Y-%m-%dT%H:%M:%S", tm) + fmt::format(".{:06d}+00:00", micros);
}

std::string setup_logging(const std::string& log_path) { return setup_logging(log_path, std::cout); }

std::string setup_logging(const std::string& log_path, std::ostream& out) {
  logging::root_logger().debug("setup_logging");
  auto formatter = std::make_shared<MicrosecondFormatter>(std::string(LOG_FORMAT), std::string(LOG_DATE_FORMAT));
  auto console = std::make_shared<logging::StreamHandler>(out);
  console->set_formatter(formatter);
  // This makes the folder and a file name; the file itself is left to the handler below. Both
  // steps come before configure_root, so a failure in either leaves the root logger untouched.
  std::string path = create_log_file(log_path, std::string(LOG_FILE_PREFIX));
  // The log may hold operational data of customers' repositories: owner only.
  auto file = std::make_shared<logging::FileHandler>(path, /*append=*/true, 0600);
  file->set_formatter(formatter);
  logging::configure_root(logging::DEBUG, {console, file});
  // The HTTP and AI client libraries used here do not log through this
  // framework, so there are no outside loggers to quiet.
  return path;
}

}  // namespace rirorer::utils
