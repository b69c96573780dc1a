/*
 * Maps the task settings to and from JSON and answers two questions that need a fallback: how
 * changes are committed, and which repository the tests aim at. The commit strategy stays raw text
 * in the record and is interpreted on each call, so an unknown value surfaces there as a warning
 * and not while reading.
 */
#include "data/settings.hpp"

#include <ostream>

#include "support/core/json_map.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::data {
namespace {
constexpr logging::FileLogger<"rirorer.data.settings"> settings_logger{};
}  // namespace

CommitStrategy Settings::commit_produce_strategy() const {
  if (!commitProduceStrategy || commitProduceStrategy->empty()) return CommitStrategy::AMEND;
  // Matched on the text value, not the member name: "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST" gives
  // CREATE_NEW, while "CREATE_NEW" ends in the warning below.
  if (auto member = core::try_from_text<CommitStrategy>(*commitProduceStrategy)) return *member;
  settings_logger().warning("Unknown commitProduceStrategy value: {}", *commitProduceStrategy);
  return CommitStrategy::AMEND;
}

std::optional<std::string> Settings::tests_target_repo_name() const {
  // Must come first, because the fallback calls front(), which is undefined on an empty vector.
  if (repositories.empty()) return std::nullopt;
  if (testsTargetRepo && !testsTargetRepo->empty()) {
    settings_logger().debug_ui("Searching for testsTargetRepo: {}", *testsTargetRepo);
    for (const auto& repository : repositories)
      if (repository.id == testsTargetRepo) return repository.repo_name;
  }
  // Also reached when testsTargetRepo matches no repository id; that case is not logged as a miss.
  return repositories.front().repo_name;
}

const core::JsonFields<Settings>& Settings::json_fields() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. The repositories are a plain vector with no empty state to hold a null, hence their
  // extra option.
  static const auto fields = core::JsonFields<Settings>("Settings")
                                 .field("allRepoInstructions", &Settings::allRepoInstructions)
                                 .field("repositories", &Settings::repositories, {.keep_default_on_null = true})
                                 .field("testsTargetRepo", &Settings::testsTargetRepo)
                                 .field("pullRequestLabelsOnCompleted", &Settings::pullRequestLabelsOnCompleted)
                                 .field("pullRequestLabelsOnIncomplete", &Settings::pullRequestLabelsOnIncomplete)
                                 .field("commitProduceStrategy", &Settings::commitProduceStrategy);
  return fields;
}

Settings Settings::from_dict(const core::Json& data, core::Missing missing) {
  return core::from_dict<Settings>(data, missing);
}

core::Json Settings::to_dict() const { return core::to_dict(*this); }

std::string repr(const Settings& settings) { return Settings::json_fields().text(settings); }

std::ostream& operator<<(std::ostream& os, const Settings& settings) { return os << repr(settings); }

}  // namespace rirorer::data
