/*
 * Compares the calls on changed lines with the declarations they refer to. validate drives the
 * work: the line diff picks the calls, a call's import source leads to the text that declares it,
 * and check_call compares the two by name or by count. The one piece of state is the shared
 * file-context manager, and a mismatch leaves by exception, so files later in the map stay
 * unchecked.
 */
#include "helper/function_handler/changes_validator.hpp"

#include <algorithm>
#include <vector>

#include "workflow/file_context_manager.hpp"
#include "helper/function_handler/function_extractor.hpp"
#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::helper::function_handler {
namespace {

logging::Logger& changes_validator_logger() {
  return logging::get_logger("rirorer.helper.function_handler.changes_validator");
}

// Every argument names a parameter not named before; the parameters left
// without a default are missing.
void check_destructured(const FunctionCall& call, const FunctionDefinition& definition) {
  // A working copy from which each matched argument removes its parameter, so naming one twice
  // fails like an unknown name. With parameters a, b = 1 and c and the arguments a and b, only c
  // is left and is reported.
  std::vector<FunctionParameter> remaining = definition.arguments;
  for (const CallArgument& argument : call.arguments) {
    auto named = std::find_if(remaining.begin(), remaining.end(),
                              [&](const FunctionParameter& parameter) { return parameter.name == argument.name; });
    if (named == remaining.end()) {
      throw ChangesValidationError("Function " + call.name + " called with wrong arguments. Argument '" +
                                   argument.name + "' not found");
    }
    remaining.erase(named);
  }
  std::string missing;
  for (const FunctionParameter& parameter : remaining) {
    if (!parameter.optional) missing += (missing.empty() ? "'" : ", '") + parameter.name + "'";
  }
  if (!missing.empty()) {
    throw ChangesValidationError("Function " + call.name + " called with missing required arguments: " + missing);
  }
}

// A single object pattern among the parameters switches the whole comparison to names; otherwise
// only the counts matter, so f(1) against f(a, b) throws.
void check_call(const FunctionCall& call, const FunctionDefinition& definition) {
  if (!definition.positional_parameters) {
    check_destructured(call, definition);
  } else if (call.arguments.size() != definition.arguments.size()) {
    throw ChangesValidationError("Function " + call.name + " called with wrong number of arguments");
  }
}

}  // namespace

ChangesValidator::ChangesValidator(std::shared_ptr<FileContextManager> file_context_manager)
    : file_context_manager_(std::move(file_context_manager)) {
  // Tests the member, because the parameter has been moved from and is null by now.
  if (!file_context_manager_) throw core::InvalidValueError("The changes validator needs a file-context manager");
}

void ChangesValidator::validate(const utils::FilesDict& new_files) const {
  auto& log = changes_validator_logger();
  for (const auto& [file_path, content] : new_files) {
    const std::string old_content = file_context_manager_->load_content(utils::key_text(file_path));
    const std::vector<int> modified_lines = get_modified_lines(old_content, content);
    for (const FunctionCall& call : get_function_calls_from_lines(content, modified_lines)) {
      if (!call.source) {
        log.debug("Not checking {}: the name is not imported", call.name);
        continue;
      }
      // A changed text wins over the loaded one, so a function edited together with its callers is
      // held to its new declaration.
      const std::string* changed = new_files.find(*call.source);
      const std::string source_content = changed ? *changed : file_context_manager_->load_content(*call.source);
      const std::optional<FunctionDefinition> definition = find_function_definition(source_content, call.name);
      if (!definition) {
        log.debug("Not checking {}: {} declares no function of that name", call.name, *call.source);
        continue;
      }
      check_call(call, *definition);
    }
  }
}

}  // namespace rirorer::helper::function_handler
