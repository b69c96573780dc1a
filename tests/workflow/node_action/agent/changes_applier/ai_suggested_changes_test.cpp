// Writing a suggested set of files, or the earlier set, into a file store.
#include "workflow/node_action/agent/changes_applier/ai_suggested_changes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::workflow::node_action {
namespace {

using FolderTexts = std::map<std::string, std::string>;
using SetEntries = std::vector<utils::FilesDict::Entry>;

// Drives a suggested change set through apply and rollback steps on a real file store in a
// temporary folder, checking both the printed lines and the resulting files. Each table row
// supplies the earlier set, the changed set and a list of these steps, and one parameterized test
// body runs them all. The object under test and the final check share one store, so the files are
// read back through the same store that was written to. The expected folder lists every file,
// which means leftovers and missing files both fail.
enum class SuggestedStep { apply, rollback };

constexpr const char* kApplying = "Applying changes to the files";
constexpr const char* kNothingToApply = "No changes to apply, rolling back to the previous state";
constexpr const char* kRollingBack = "Rolling back changes";

struct SuggestedChangesCase {
  std::string name;
  // Both sets are lists because the order of entries matters when a later one is refused.
  SetEntries before;
  SetEntries with_changes;
  std::optional<SetEntries> earlier_apply;  // applied by another object first, unrecorded
  std::vector<SuggestedStep> steps;
  std::vector<std::string> printed;
  FolderTexts folder;  // the store's files afterwards ("kept.txt" was there from the start)
  // Applies to the final step alone; the steps before it must finish without throwing.
  bool last_step_refused = false;
};

void PrintTo(const SuggestedChangesCase& c, std::ostream* out) { *out << c.name; }

// Reads the store back into a sorted map, so the comparison does not depend on the order in which
// pull yields the files.
FolderTexts folder_texts(const utils::FileStore& store) {
  FolderTexts texts;
  for (const auto& [name, text] : store.pull()) {
    const auto& key = name.value();
    // A file name holds either a string or a path. generic_string turns a path into forward
    // slashes, so "src/app/components/View.js" compares equal whatever separator the platform
    // uses.
    texts[std::holds_alternative<std::string>(key) ? std::get<std::string>(key)
                                                   : std::get<std::filesystem::path>(key).generic_string()] = text;
  }
  return texts;
}

// What the console handler printed, as its debug log shows it.
std::vector<std::string> printed_lines(const rirorer::testing::LogCapture& log) {
  std::vector<std::string> printed;
  // rfind with position 0 can only match at the start, so this is a prefix test. Dropping the six
  // characters of "[blue]" turns "[blue]Rolling back changes" into "Rolling back changes"; other
  // debug messages are skipped.
  for (const auto& message : log.messages(logging::DEBUG))
    if (message.rfind("[blue]", 0) == 0) printed.push_back(message.substr(6));
  return printed;
}

class AiSuggestedChangesTest : public ::testing::TestWithParam<SuggestedChangesCase> {};

TEST_P(AiSuggestedChangesTest, WritesTheChosenSetIntoTheStore) {
  const auto& c = GetParam();
  const rirorer::testing::TempDir dir;
  // Gives the store a file that no suggested set put there, to show what apply and rollback leave
  // alone.
  dir.write("store/kept.txt", "kept");
  auto store = std::make_shared<utils::FileStore>(dir.path() / "store");
  if (c.earlier_apply) {
    // The earlier set is null here, and only the apply path is used on this temporary object.
    AiSuggestedChanges(store, nullptr, std::make_shared<utils::FilesDict>(*c.earlier_apply)).apply_changes();
  }
  const AiSuggestedChanges changes(store, std::make_shared<utils::FilesDict>(c.before),
                                   std::make_shared<utils::FilesDict>(c.with_changes));

  // Created after the optional earlier apply, so that the lines it prints do not count towards the
  // expected ones.
  const rirorer::testing::LogCapture log;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const auto run = [&] { c.steps[i] == SuggestedStep::apply ? changes.apply_changes() : changes.rollback_changes(); };
    // For a single-step case, i is 0 and i + 1 equals the size, so that one step is the one
    // expected to throw.
    if (c.last_step_refused && i + 1 == c.steps.size()) {
      EXPECT_THROW(run(), core::InvalidValueError);
    } else {
      run();
    }
  }
  // Checked for refused steps too: the "Applying" line is expected even when the step then throws.
  EXPECT_EQ(printed_lines(log), c.printed);
  EXPECT_EQ(folder_texts(*store), c.folder);
  // This is where "../escaped.js" would land when resolved from the store folder, one level up.
  // The folder comparison could not see it there, so it is checked separately.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escaped.js"));
}

// Rollback writes the earlier set over the store and does not delete: after applying a.js and
// b.js, a.js returns to "old a", b.js keeps "new b", and kept.txt becomes "kept before" because
// the earlier set names it. Apply is not atomic: with first.js, ../escaped.js and after.js, the
// first is written, the second throws and the third is never reached. An empty changed set leaves
// the files as they are, including "applied a" from an earlier object.
INSTANTIATE_TEST_SUITE_P(
    Cases, AiSuggestedChangesTest,
    ::testing::Values(
        SuggestedChangesCase{"empty_changed_set_writes_nothing",
                             {{"a.js", "old a"}},
                             {},
                             std::nullopt,
                             {SuggestedStep::apply},
                             {kApplying, kNothingToApply},
                             {{"kept.txt", "kept"}}},
        SuggestedChangesCase{"empty_changed_set_after_an_earlier_apply_leaves_it",
                             {{"a.js", "old a"}},
                             {},
                             SetEntries{{"a.js", "applied a"}},
                             {SuggestedStep::apply},
                             {kApplying, kNothingToApply},
                             {{"a.js", "applied a"}, {"kept.txt", "kept"}}},
        SuggestedChangesCase{"empty_earlier_set_rolls_back_nothing",
                             {},
                             {{"a.js", "new a"}},
                             std::nullopt,
                             {SuggestedStep::rollback},
                             {kRollingBack},
                             {{"kept.txt", "kept"}}},
        SuggestedChangesCase{"rollback_after_apply_restores_only_the_earlier_set",
                             {{"a.js", "old a"}, {"kept.txt", "kept before"}},
                             {{"a.js", "new a"}, {"b.js", "new b"}},
                             std::nullopt,
                             {SuggestedStep::apply, SuggestedStep::rollback},
                             {kApplying, kRollingBack},
                             {{"a.js", "old a"}, {"b.js", "new b"}, {"kept.txt", "kept before"}}},
        SuggestedChangesCase{"name_with_folders_creates_them",
                             {},
                             {{"src/app/components/View.js", "view"}},
                             std::nullopt,
                             {SuggestedStep::apply, SuggestedStep::apply},
                             {kApplying, kApplying},
                             {{"kept.txt", "kept"}, {"src/app/components/View.js", "view"}}},
        SuggestedChangesCase{"climbing_name_refused_after_the_entries_before_it",
                             {},
                             {{"first.js", "1"}, {"../escaped.js", "e"}, {"after.js", "a"}},
                             std::nullopt,
                             {SuggestedStep::apply},
                             {kApplying},
                             {{"first.js", "1"}, {"kept.txt", "kept"}},
                             true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
