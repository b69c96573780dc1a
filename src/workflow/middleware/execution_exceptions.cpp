/*
 * Supplies the shared empty key list returned by reference for exceptions carrying no state.
 */
#include "workflow/middleware/execution_exceptions.hpp"

namespace rirorer::workflow::middleware {

const std::vector<std::string>& StopExecutionException::no_keys() noexcept {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace rirorer::workflow::middleware
