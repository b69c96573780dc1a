#pragma once
// The preview's intent-to-add entries taken out of the index again, shared
// by the host and the container git services. Private to the git service.
#include <string>
#include <vector>

namespace rirorer::services::git {

// The listing of the intent-to-add entries: the work tree's diff against the
// index shows only them as added (a staged new file is no longer "added"
// there). The plumbing command, which never leaves the repository for a
// comparison of plain folders and reads no diff settings of the clone.
inline const std::vector<std::string> INTENT_TO_ADD_LISTING{"diff-files", "--name-only", "-z", "--diff-filter=A"};

// The git arguments that reset exactly the paths of `listing` (NUL-separated,
// as INTENT_TO_ADD_LISTING prints them), each taken literally; empty when
// it names none.
inline std::vector<std::string> _intent_to_add_reset(const std::string& listing) {
  std::vector<std::string> command{"--literal-pathspecs", "reset", "-q", "--"};
  const std::size_t fixed = command.size();
  for (std::size_t start = 0; start < listing.size();) {
    std::size_t end = listing.find('\0', start);
    if (end == std::string::npos) end = listing.size();
    if (end > start) command.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  if (command.size() == fixed) return {};
  return command;
}

}  // namespace rirorer::services::git
