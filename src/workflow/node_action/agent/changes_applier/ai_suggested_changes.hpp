#pragma once
// A chat model's suggested files beside the same files as they were before:
// either set can be written into a file store, the changed one to apply the
// suggestion, the earlier one to roll it back. The object shares the store
// and both sets with its creator and never changes them.
//
//   apply_changes()     prints that it applies; a non-empty changed set is
//                       pushed into the store; an empty (or null) one prints
//                       that there is nothing to apply and it rolls back, and
//                       writes nothing (no rollback happens despite the words:
//                       the folder keeps what it holds)
//   rollback_changes()  prints that it rolls back; a non-empty earlier set
//                       is pushed into the store
//
// Every call writes its whole set again. Nothing is caught: a name the store
// refuses (one leading outside its folder) or a file-system error reaches
// the caller, and the files pushed before it stay written.
#include <memory>

#include "ai_v2/ai_tools/file_store.hpp"
#include "utils/files_dict.hpp"

namespace rirorer::workflow::node_action {

class AiSuggestedChanges {
 public:
  AiSuggestedChanges(std::shared_ptr<utils::FileStore> file_store,
                     std::shared_ptr<const utils::FilesDict> files_dict_before,
                     std::shared_ptr<const utils::FilesDict> files_dict_with_changes);

  void apply_changes() const;
  void rollback_changes() const;

  const std::shared_ptr<utils::FileStore>& file_store() const { return file_store_; }
  const std::shared_ptr<const utils::FilesDict>& files_dict_before() const { return files_dict_before_; }
  const std::shared_ptr<const utils::FilesDict>& files_dict_with_changes() const { return files_dict_with_changes_; }

 private:
  std::shared_ptr<utils::FileStore> file_store_;
  std::shared_ptr<const utils::FilesDict> files_dict_before_;
  std::shared_ptr<const utils::FilesDict> files_dict_with_changes_;
};

}  // namespace rirorer::workflow::node_action
