/*
 * Carries a log record from the logging call to its outputs. A logger builds the record and passes
 * it to its own handlers and then up the parent chain; each handler applies its threshold, takes
 * its lock, formats and writes, all in the calling thread. Loggers live in one registry that links
 * each to its nearest named ancestor. The registry, the level names and the fallback objects are
 * created on first use and kept until the process ends.
 */
#include "support/logging/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <map>
#include <shared_mutex>
#include <unordered_map>

#include "support/core/errors.hpp"

namespace rirorer::logging {

namespace {

// Each record looks up its level's name, while names are seldom added, hence a lock that lets
// readers in together.
struct LevelNames {
  std::shared_mutex mutex;
  std::map<int, std::string> names{{NOTSET, "NOTSET"}, {TRACE, "TRACE"},     {DEBUG, "DEBUG"},
                                   {DEBUG_UI, "DEBUG_UI"}, {INFO, "INFO"},   {INFO_UI, "INFO_UI"},
                                   {WARNING, "WARNING"}, {WARN_UI, "WARN_UI"}, {ERROR, "ERROR"},
                                   {ERROR_UI, "ERROR_UI"}, {CRITICAL, "CRITICAL"}};
};

LevelNames& level_names() {
  static auto* names = new LevelNames();  // never destroyed: threads may log during exit
  return *names;
}

std::string base_name(std::string_view path) {
  auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// gmtime_r fills the caller's buffer instead of a shared one, so several threads can format times
// at once.
std::tm utc_tm(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

// The remainder takes the sign of the dividend, so a time before 1970 needs the correction to stay
// in 0..999999: -1 becomes 999999.
long microseconds_of(std::chrono::system_clock::time_point t) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  return us < 0 ? us + 1000000 : us;
}

// Handles records when no handler is configured anywhere: warnings and worse
// still reach stderr, so nothing important disappears before set-up.
class LastResortHandler final : public Handler {
 protected:
  // Writes the bare message, without level, time or exception text.
  void emit(const LogRecord& record) override {
    std::string line = record.message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

}  // namespace

// Returns a copy made under the lock, so a later renaming does not touch it. An unregistered 25
// gives "Level 25".
std::string level_name(int level) {
  auto& registry = level_names();
  std::shared_lock lock(registry.mutex);
  auto it = registry.names.find(level);
  return it != registry.names.end() ? it->second : "Level " + std::to_string(level);
}

void add_level_name(int level, std::string name) {
  auto& registry = level_names();
  std::unique_lock lock(registry.mutex);
  registry.names[level] = std::move(name);
}

// ---- Formatter ---------------------------------------------------------------

Formatter::Formatter(std::string format, std::optional<std::string> datefmt)
    : format_(std::move(format)), datefmt_(std::move(datefmt)) {}

std::string Formatter::format_time(const LogRecord& record, const std::optional<std::string>& datefmt) const {
  std::tm tm = utc_tm(record.created);
  long us = microseconds_of(record.created);
  if (datefmt && !datefmt->empty()) {
    std::string pattern = *datefmt;
    // strftime has no %f, so it is replaced beforehand, here by three digits of milliseconds:
    // 45678 microseconds give "045".
    std::string millis = fmt::format("{:03d}", us / 1000);
    for (auto pos = pattern.find("%f"); pos != std::string::npos; pos = pattern.find("%f", pos + millis.size()))
      pattern.replace(pos, 2, millis);
    char buf[256];
    // A result that does not fit the buffer makes strftime return 0, and the time is then empty.
    std::size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
    return std::string(buf, n);
  }
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // The offset can be fixed text because the time was broken down as UTC.
  return std::string(buf, n) + fmt::format(".{:06d}+00:00", us);
}

// Scans the format string from left to right, replacing known placeholders and copying other
// characters one at a time. An unknown key such as "%(foo)s" therefore appears unchanged, and "%%"
// stays two characters.
std::string Formatter::format(const LogRecord& record) const {
  std::string out;
  out.reserve(format_.size() + record.message.size() + 64);
  for (std::size_t i = 0; i < format_.size();) {
    if (format_.compare(i, 2, "%(") == 0) {
      auto close = format_.find(')', i);
      // The conversion letter after the parenthesis is read below, so it has to lie inside the
      // string.
      if (close != std::string::npos && close + 1 < format_.size()) {
        std::string key = format_.substr(i + 2, close - i - 2);
        char conv = format_[close + 1];
        bool known = true;
        if (key == "asctime") out += format_time(record, datefmt_);
        else if (key == "levelname") out += record.levelname;
        else if (key == "name") out += record.logger_name;
        else if (key == "filename") out += record.filename;
        else if (key == "pathname") out += record.pathname;
        else if (key == "lineno") out += std::to_string(record.lineno);
        else if (key == "levelno") out += std::to_string(record.levelno);
        else if (key == "message") out += format_message(record);
        else known = false;
        if (known && (conv == 's' || conv == 'd')) {
          i = close + 2;
          continue;
        }
      }
    }
    out += format_[i++];
  }
  if (!record.exc_text.empty()) {
    out += '\n';
    out += record.exc_text;
  }
  return out;
}

// ---- Handlers ----------------------------------------------------------------

void Handler::set_formatter(std::shared_ptr<const Formatter> formatter) {
  std::lock_guard lock(mutex_);
  formatter_ = std::move(formatter);
}

// Reads formatter_ without locking, because emit calls it while handle holds the mutex. Locking
// here would deadlock, as the mutex is not recursive.
std::string Handler::format(const LogRecord& record) const {
  // Never destroyed: exit-time clean-up hooks still log after static
  // destructors have run.
  static const Formatter& plain = *new Formatter;
  return (formatter_ ? *formatter_ : plain).format(record);
}

void Handler::handle(const LogRecord& record) {
  // The threshold is atomic and tested before locking, so a rejected record never waits for
  // another thread's write.
  if (record.levelno < level()) return;
  std::lock_guard lock(mutex_);
  // The lock is held during the whole write. An emit must not log to a logger that leads back to
  // this handler, or it would wait for itself.
  emit(record);
}

void StreamHandler::emit(const LogRecord& record) {
  std::string line = format(record);
  line += '\n';
  stream_.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream_.flush();
}

FileHandler::FileHandler(const std::string& path, bool append, unsigned mode) : path_(path) {
  // Opened with open(2) rather than fopen so that a new file gets `mode`, and
  // close-on-exec so that child processes do not inherit the log.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) core::throw_os_error(errno, "Cannot open log file '" + path + "'");
  // The "w" of fdopen does not truncate; O_TRUNC has already done that.
  file_ = ::fdopen(fd, append ? "a" : "w");
  if (!file_) {
    // errno is saved because close may change it. The descriptor is closed by hand, since a
    // throwing constructor never runs the destructor.
    int err = errno;
    ::close(fd);
    core::throw_os_error(err, "Cannot open log file '" + path + "'");
  }
}

FileHandler::~FileHandler() { close(); }

// The null pointer marks the closed state: a second call does nothing, and emit drops later
// records silently.
void FileHandler::close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void FileHandler::emit(const LogRecord& record) {
  if (!file_) return;
  std::string line = format(record);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

// ---- Loggers -----------------------------------------------------------------

Logger::Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}

// NOTSET means "ask the parent": with "a.b" unset and "a" at DEBUG, "a.b" yields 10.
int Logger::effective_level() const {
  for (const Logger* logger = this; logger; logger = logger->parent_.load()) {
    int level = logger->level();
    if (level != NOTSET) return level;
  }
  return NOTSET;
}

// Handlers are compared by pointer, and only within this logger. One attached to both a logger and
// its ancestor writes a propagated record twice.
void Logger::add_handler(std::shared_ptr<Handler> handler) {
  std::lock_guard lock(handlers_mutex_);
  for (const auto& h : handlers_)
    if (h == handler) return;
  handlers_.push_back(std::move(handler));
}

void Logger::remove_handler(const std::shared_ptr<Handler>& handler) {
  std::lock_guard lock(handlers_mutex_);
  std::erase(handlers_, handler);
}

// Returns a copy so that handle can loop without the lock. The shared pointers keep a handler
// alive even if it is removed meanwhile.
std::vector<std::shared_ptr<Handler>> Logger::handlers() const {
  std::lock_guard lock(handlers_mutex_);
  return handlers_;
}

// The levels of ancestors are not consulted here, only each handler's own threshold. A handler
// that rejects the record still counts as handling it, which keeps the last resort quiet.
void Logger::handle(const LogRecord& record) const {
  bool handled = false;
  for (const Logger* logger = this; logger; logger = logger->parent_.load()) {
    for (const auto& handler : logger->handlers()) {
      handler->handle(record);
      handled = true;
    }
    if (!logger->propagate_.load()) break;
  }
  if (!handled && record.levelno >= WARNING) {
    static auto* last_resort = new LastResortHandler();
    last_resort->handle(record);
  }
}

void Logger::emit(int level, const std::source_location& where, std::string message, std::string exc_text) const {
  LogRecord record;
  record.logger_name = name_;
  record.levelno = level;
  record.levelname = level_name(level);
  record.pathname = where.file_name();
  record.filename = base_name(record.pathname);
  record.lineno = static_cast<int>(where.line());
  record.message = std::move(message);
  record.created = std::chrono::system_clock::now();
  record.exc_text = std::move(exc_text);
  handle(record);
}

// Outside a catch block there is no current exception, and the empty result adds no line to the
// output. core::Error is tried first so that its kind is shown.
std::string Logger::describe_current_exception() {
  auto current = std::current_exception();
  if (!current) return {};
  try {
    std::rethrow_exception(current);
  } catch (const core::Error& e) {
    return std::string(e.kind()) + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("Exception: ") + e.what();
  } catch (...) {
    return "Exception: unknown";
  }
}

namespace {

// The loggers are held by pointer, so their addresses survive a rehash of the map; parent links
// and the references handed out depend on that. The root is kept outside the map.
struct Registry {
  std::mutex mutex;
  Logger root{"root", nullptr};
  std::unordered_map<std::string, std::unique_ptr<Logger>> loggers;

  Registry() { root.set_level(WARNING); }
};

Registry& registry() {
  static auto* instance = new Registry();  // never destroyed: threads may log during exit
  return *instance;
}

}  // namespace

Logger& root_logger() { return registry().root; }

Logger& get_logger(std::string_view name) {
  auto& reg = registry();
  if (name.empty() || name == "root") return reg.root;
  // Held from lookup to insertion, so two threads asking for the same new name get one logger.
  std::lock_guard lock(reg.mutex);
  std::string key(name);
  if (auto it = reg.loggers.find(key); it != reg.loggers.end()) return *it->second;
  // The parent is the nearest existing ancestor. Loggers made earlier below
  // the new name whose parent sits above it are moved under it, so
  // thresholds and handlers follow the dotted hierarchy whatever the order
  // of creation.
  Logger* parent = &reg.root;
  // For "a.b.c" this tries "a.b", then "a". The test for dot > 0 stops at a leading dot, where dot
  // - 1 would wrap around.
  for (auto dot = key.rfind('.'); dot != std::string::npos && dot > 0; dot = key.rfind('.', dot - 1)) {
    auto it = reg.loggers.find(key.substr(0, dot));
    if (it != reg.loggers.end()) {
      parent = it->second.get();
      break;
    }
  }
  auto& slot = reg.loggers[key];
  slot = std::make_unique<Logger>(key, parent);
  // The final dot keeps "a.b" from adopting "a.bc", and the new logger from matching itself.
  const std::string prefix = key + ".";
  for (auto& [other_name, other] : reg.loggers) {
    if (other_name.compare(0, prefix.size(), prefix) != 0) continue;
    Logger* current = other->parent();
    // When "a.b" is created, "a.b.c" moves if its parent is "a" (shorter name), while "a.b.c.d"
    // stays under "a.b.c". The root is tested by address because its own name, four characters
    // long, may be longer than the key.
    if (current == &reg.root || current->name().size() < key.size()) other->parent_.store(slot.get());
  }
  return *slot;
}

void configure_root(int level, std::vector<std::shared_ptr<Handler>> handlers) {
  auto& root = root_logger();
  // handlers() gives a copy, so removing inside the loop does not disturb it. Each handler is
  // detached before it is closed. An old FileHandler must not be passed in again, as it would be
  // closed by then.
  for (const auto& old : root.handlers()) {
    root.remove_handler(old);
    old->close();
  }
  root.set_level(level);
  for (auto& handler : handlers) root.add_handler(std::move(handler));
}

}  // namespace rirorer::logging
