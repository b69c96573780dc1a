#pragma once
// A small logging framework: named loggers in a dotted hierarchy under one
// root, numeric levels with registered names, handlers with formatters, and
// records that carry the caller's file and line.
//
//   auto& log = logging::get_logger("rirorer.workflow.runner");
//   log.info_ui("Starting phase: {}", name);
//
// The format string is checked at compile time (fmt syntax) and its call site
// becomes the record's file:line. A disabled level costs one atomic load.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace rirorer::logging {

inline constexpr int NOTSET = 0;
inline constexpr int TRACE = 5;
inline constexpr int DEBUG = 10;
inline constexpr int DEBUG_UI = 11;
inline constexpr int INFO = 20;
inline constexpr int INFO_UI = 21;
inline constexpr int WARNING = 30;
inline constexpr int WARN_UI = 31;
inline constexpr int ERROR = 40;
inline constexpr int ERROR_UI = 41;
inline constexpr int CRITICAL = 50;

// Registered name of a level ("INFO_UI"); "Level N" for an unregistered number.
std::string level_name(int level);
void add_level_name(int level, std::string name);

struct LogRecord {
  std::string logger_name;
  int levelno = NOTSET;
  std::string levelname;
  std::string pathname;  // source file of the call site as the compiler saw it
  std::string filename;  // its base name
  int lineno = 0;
  std::string message;
  std::chrono::system_clock::time_point created;
  std::string exc_text;  // description of the exception being handled, if any
};

// Renders a record. The format string knows %(asctime)s, %(levelname)s,
// %(name)s, %(filename)s, %(pathname)s, %(lineno)d and %(message)s.
class Formatter {
 public:
  explicit Formatter(std::string format = "%(message)s", std::optional<std::string> datefmt = std::nullopt);
  virtual ~Formatter() = default;
  virtual std::string format(const LogRecord& record) const;
  // Default: ISO 8601 in UTC with microseconds and offset; with a date
  // format: strftime of the UTC time.
  virtual std::string format_time(const LogRecord& record, const std::optional<std::string>& datefmt) const;

 protected:
  // The message part of a line; subclasses may rewrite it (redaction).
  virtual std::string format_message(const LogRecord& record) const { return record.message; }

 private:
  std::string format_;
  std::optional<std::string> datefmt_;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // Writes the record if it passes the handler's threshold; one record is
  // written as a unit, so lines of different threads never interleave.
  void handle(const LogRecord& record);
  void set_level(int level) { level_.store(level); }
  int level() const { return level_.load(); }
  void set_formatter(std::shared_ptr<const Formatter> formatter);
  virtual void close() {}

 protected:
  virtual void emit(const LogRecord& record) = 0;
  std::string format(const LogRecord& record) const;

 private:
  std::atomic<int> level_{NOTSET};
  std::shared_ptr<const Formatter> formatter_;
  std::mutex mutex_;
};

// Writes each formatted record and a line break to a stream, flushing at once.
class StreamHandler : public Handler {
 public:
  explicit StreamHandler(std::ostream& stream) : stream_(stream) {}

 protected:
  void emit(const LogRecord& record) override;

 private:
  std::ostream& stream_;
};

// Appends (or truncates, when `append` is false) to a file opened at once. A
// file that does not exist yet is created with the permission bits `mode`
// (less the umask); logs that may hold operational data pass 0600.
class FileHandler : public Handler {
 public:
  explicit FileHandler(const std::string& path, bool append = true, unsigned mode = 0666);
  ~FileHandler() override;
  void close() override;
  const std::string& path() const { return path_; }

 protected:
  void emit(const LogRecord& record) override;

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// A format string with the location of the statement that logs.
template <class... Args>
struct FormatAt {
  fmt::format_string<Args...> format;
  std::source_location where;
  template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval FormatAt(const S& text, std::source_location loc = std::source_location::current())
      : format(text), where(loc) {}
};
template <class... Args>
using FormatHere = FormatAt<std::type_identity_t<Args>...>;

class Logger {
 public:
  Logger(std::string name, Logger* parent);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const { return name_; }
  Logger* parent() const { return parent_.load(); }

  void set_level(int level) { level_.store(level); }
  int level() const { return level_.load(); }
  // The own threshold, or the nearest ancestor's that is set.
  int effective_level() const;
  bool is_enabled_for(int level) const { return level >= effective_level(); }

  void add_handler(std::shared_ptr<Handler> handler);
  void remove_handler(const std::shared_ptr<Handler>& handler);
  std::vector<std::shared_ptr<Handler>> handlers() const;
  void set_propagate(bool propagate) { propagate_.store(propagate); }

  template <class... Args>
  void log(int level, FormatHere<Args...> f, Args&&... args) {
    if (is_enabled_for(level)) emit(level, f.where, fmt::format(f.format, std::forward<Args>(args)...), {});
  }
  // Already-built text, logged as it is (no placeholders interpreted).
  void log_text(int level, std::string_view text, std::source_location where = std::source_location::current()) {
    if (is_enabled_for(level)) emit(level, where, std::string(text), {});
  }

#define RIRORER_LOG_LEVEL_METHOD(method, LEVEL)                    \
  template <class... Args>                                          \
  void method(FormatHere<Args...> f, Args&&... args) {              \
    log<Args...>(LEVEL, std::move(f), std::forward<Args>(args)...); \
  }
  RIRORER_LOG_LEVEL_METHOD(trace, TRACE)
  RIRORER_LOG_LEVEL_METHOD(debug, DEBUG)
  RIRORER_LOG_LEVEL_METHOD(debug_ui, DEBUG_UI)
  RIRORER_LOG_LEVEL_METHOD(info, INFO)
  RIRORER_LOG_LEVEL_METHOD(info_ui, INFO_UI)
  RIRORER_LOG_LEVEL_METHOD(warning, WARNING)
  RIRORER_LOG_LEVEL_METHOD(warn_ui, WARN_UI)
  RIRORER_LOG_LEVEL_METHOD(error, ERROR)
  RIRORER_LOG_LEVEL_METHOD(error_ui, ERROR_UI)
  RIRORER_LOG_LEVEL_METHOD(critical, CRITICAL)
#undef RIRORER_LOG_LEVEL_METHOD

  // ERROR with a description of the exception currently being handled on
  // the following line (call it from a catch block).
  template <class... Args>
  void exception(FormatHere<Args...> f, Args&&... args) {
    if (is_enabled_for(ERROR))
      emit(ERROR, f.where, fmt::format(f.format, std::forward<Args>(args)...), describe_current_exception());
  }

  // Hands a finished record to this logger's handlers and its ancestors'.
  void handle(const LogRecord& record) const;

 private:
  void emit(int level, const std::source_location& where, std::string message, std::string exc_text) const;
  static std::string describe_current_exception();

  friend Logger& get_logger(std::string_view name);

  std::string name_;
  std::atomic<Logger*> parent_;
  std::atomic<int> level_{NOTSET};
  std::atomic<bool> propagate_{true};
  mutable std::mutex handlers_mutex_;
  std::vector<std::shared_ptr<Handler>> handlers_;
};

// The logger of that dotted name, created on first request and the same
// object afterwards (never destroyed). "" and "root" name the root logger.
Logger& get_logger(std::string_view name);
Logger& root_logger();

// Replaces (and closes) the root's handlers and sets its threshold in one step.
void configure_root(int level, std::vector<std::shared_ptr<Handler>> handlers);

}  // namespace rirorer::logging
