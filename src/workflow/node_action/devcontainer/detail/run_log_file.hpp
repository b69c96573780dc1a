#pragma once
// The whole output file of a run in a container, as the step executor and
// the CI baseline verifier read it: no size limit, every byte sequence that
// is not UTF-8 replaced by U+FFFD.
//
//   no file at the path                      absent
//   it cannot be opened or read (a folder,   core::OSError naming the path
//     no permission)
#include <optional>
#include <string>

namespace rirorer::workflow::node_action::detail {

std::optional<std::string> read_run_log_file(const std::string& path);

}  // namespace rirorer::workflow::node_action::detail
