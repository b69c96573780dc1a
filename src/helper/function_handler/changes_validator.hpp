#pragma once
// Holds the calls on the changed lines of changed JavaScript files against
// the declarations of the functions they call.
//
// For each changed file, in the map's order: its old text comes from the
// file-context manager, the changed lines from the line diff, the calls on
// them from the new text. Each call's callee is looked up by the call's name
// in the file its name is imported from (the import source as written: the
// changed files' new text under exactly that key, else the manager's load).
//   destructured parameters   each argument must name a parameter not yet
//                             named, and every parameter without a default be given
//   other parameters          as many arguments as parameters
// The first misfit ends the check with a ChangesValidationError naming the
// function and what is wrong: the number of arguments, the argument that
// names no parameter, or the required parameters left out.
// A call whose name is not imported, or whose source declares no function of
// that name (a global, a method, an arrow function), is passed over with a
// debug line. The manager's errors (a changed file without an earlier
// version, a source that is no file, a text that is not UTF-8) pass through.
#include <memory>

#include "support/core/errors.hpp"
#include "utils/files_dict.hpp"

namespace rirorer::helper::function_handler {

class FileContextManager;

// A changed call that does not fit its callee's declaration.
class ChangesValidationError : public core::Error {
 public:
  using core::Error::Error;
  const char* kind() const noexcept override { return "ChangesValidationError"; }
};

class ChangesValidator {
 public:
  explicit ChangesValidator(std::shared_ptr<FileContextManager> file_context_manager);

  void validate(const utils::FilesDict& new_files) const;

 private:
  std::shared_ptr<FileContextManager> file_context_manager_;
};

}  // namespace rirorer::helper::function_handler
