#include "data/settings.hpp"

#include <ostream>

#include "data/json_support.hpp"
#include "data/record_text.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::data {
namespace {
logging::Logger& logger() { return logging::get_logger("rirorer.data.settings"); }
}  // namespace

CommitStrategy Settings::commit_produce_strategy() const {
  if (!commitProduceStrategy || commitProduceStrategy->empty()) return CommitStrategy::AMEND;
  if (auto member = core::try_from_text<CommitStrategy>(*commitProduceStrategy)) return *member;
  logger().warning("Unknown commitProduceStrategy value: {}", *commitProduceStrategy);
  return CommitStrategy::AMEND;
}

std::optional<std::string> Settings::tests_target_repo_name() const {
  if (repositories.empty()) return std::nullopt;
  if (testsTargetRepo && !testsTargetRepo->empty()) {
    logger().debug_ui("Searching for testsTargetRepo: {}", *testsTargetRepo);
    for (const auto& repository : repositories)
      if (repository.id == testsTargetRepo) return repository.repo_name;
  }
  return repositories.front().repo_name;
}

const core::JsonFields<Settings>& Settings::json_fields() {
  static const auto fields = core::JsonFields<Settings>()
                                 .field("allRepoInstructions", &Settings::allRepoInstructions)
                                 .field("repositories", &Settings::repositories)
                                 .field("testsTargetRepo", &Settings::testsTargetRepo)
                                 .field("pullRequestLabelsOnCompleted", &Settings::pullRequestLabelsOnCompleted)
                                 .field("pullRequestLabelsOnIncomplete", &Settings::pullRequestLabelsOnIncomplete)
                                 .field("commitProduceStrategy", &Settings::commitProduceStrategy);
  return fields;
}

Settings Settings::from_dict(const core::Json& data, core::Missing missing) {
  Settings record;
  json_fields().read_into(record, detail::without_null_members(data, {"repositories"}), missing);
  return record;
}

core::Json Settings::to_dict() const { return json_fields().write(*this); }

std::string repr(const Settings& s) {
  return ReprFields("Settings")
      .add("allRepoInstructions", s.allRepoInstructions)
      .add("repositories", s.repositories)
      .add("testsTargetRepo", s.testsTargetRepo)
      .add("pullRequestLabelsOnCompleted", s.pullRequestLabelsOnCompleted)
      .add("pullRequestLabelsOnIncomplete", s.pullRequestLabelsOnIncomplete)
      .add("commitProduceStrategy", s.commitProduceStrategy)
      .str();
}

std::ostream& operator<<(std::ostream& os, const Settings& settings) { return os << repr(settings); }

}  // namespace rirorer::data
