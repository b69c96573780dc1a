/*
 * Holds two file sets and one store, and pushes whichever set the caller picks. The object keeps
 * no record of earlier calls, so either method can run first, or repeatedly.
 */
#include "workflow/node_action/agent/changes_applier/ai_suggested_changes.hpp"

#include <utility>

#include "helper/console_ui/console_handler.hpp"

namespace rirorer::workflow::node_action {

namespace {

// Empty and absent sets both count as nothing to write.
bool suggested_set_has_files(const std::shared_ptr<const utils::FilesDict>& files) { return files && !files->empty(); }

}  // namespace

// Nothing is checked here: a null set is handled by the methods, while a null store goes unnoticed
// until a push.
AiSuggestedChanges::AiSuggestedChanges(std::shared_ptr<utils::FileStore> file_store,
                                       std::shared_ptr<const utils::FilesDict> files_dict_before,
                                       std::shared_ptr<const utils::FilesDict> files_dict_with_changes)
    : file_store_(std::move(file_store)),
      files_dict_before_(std::move(files_dict_before)),
      files_dict_with_changes_(std::move(files_dict_with_changes)) {}

void AiSuggestedChanges::apply_changes() const {
  auto& console = helper::console_ui::console_handler();
  console.print("Applying changes to the files");
  if (suggested_set_has_files(files_dict_with_changes_)) {
    // file_store_ is dereferenced without a test, so it must be non-null whenever a set holds
    // files.
    file_store_->push(*files_dict_with_changes_);
    return;
  }
  console.print("No changes to apply, rolling back to the previous state");
}

void AiSuggestedChanges::rollback_changes() const {
  helper::console_ui::console_handler().print("Rolling back changes");
  // An empty earlier set writes nothing after the message.
  if (suggested_set_has_files(files_dict_before_)) file_store_->push(*files_dict_before_);
}

}  // namespace rirorer::workflow::node_action
