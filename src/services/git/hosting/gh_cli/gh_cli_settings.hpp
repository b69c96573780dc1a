#pragma once
// Settings of the `gh` backend that its tests change.
#include <atomic>

namespace rirorer::services::git::detail {

// The time limit, in whole seconds, of every command the gh backend runs
// (not of its availability test); read anew for each command.
inline std::atomic<int> GH_TIMEOUT_SECONDS{60};

}  // namespace rirorer::services::git::detail
