#include "data_test_support.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace rirorer::data::test_support {

std::string fixture_text(const std::string& name) {
  const std::string path = std::string(RIRORER_TESTS_DIR) + "/data/fixtures/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

core::Json load_fixture(const std::string& name) { return core::Json::parse(fixture_text(name)); }

class LogCapture::Collector : public logging::Handler {
 public:
  std::vector<LoggedLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void emit(const logging::LogRecord& record) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({record.levelno, record.message});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

LogCapture::LogCapture(const std::string& logger_name)
    : logger_(&logging::get_logger(logger_name)), old_level_(logger_->level()),
      collector_(std::make_shared<Collector>()) {
  logger_->set_level(logging::TRACE);
  logger_->add_handler(collector_);
}

LogCapture::~LogCapture() {
  logger_->remove_handler(collector_);
  logger_->set_level(old_level_);
}

std::vector<LoggedLine> LogCapture::lines() const { return collector_->lines(); }

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& line : lines()) out.push_back(line.message);
  return out;
}

std::vector<std::string> LogCapture::messages_at(int level) const {
  std::vector<std::string> out;
  for (const auto& line : lines())
    if (line.level == level) out.push_back(line.message);
  return out;
}

}  // namespace rirorer::data::test_support
