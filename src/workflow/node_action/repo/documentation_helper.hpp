#pragma once
// The documentation check the coding agent may run over a work directory:
// does every folder of its repositories that needs a "README.md" carry one?
//
//   validate_documentation(workdir)
//     every valid folder has its README   -> nothing
//     some lack it                        -> a text naming the first 100 of them
//                                            in walk order
//     any failure but a folder that may
//     not be listed                       -> a text naming what failed
//
// The repositories are the folders (links followed) of the work directory
// except ".ssh" and names starting "temp_". Below a repository the walk never
// follows a link, skips hidden folders and EXCLUDED_FOLDERS with all below
// them, and a folder it may not list counts as holding nothing. A folder is
// valid (needs a README) when it holds a visible regular file other than
// "README.md" or at least two visible real subfolders. Nothing is written;
// the check keeps no state, so calls are independent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::workflow::node_action {

inline constexpr std::string_view DOCUMENTATION_FILENAME = "README.md";
// How many folders the error text names at most.
inline constexpr std::size_t DOCUMENTATION_REPORT_LIMIT = 100;

// Folder names skipped with everything below them (exact comparison).
extern const std::vector<std::string_view> EXCLUDED_FOLDERS;

std::optional<std::string> validate_documentation(const std::string& workdir);

// The valid folders below `root` (never `root` itself), each before the
// folders inside it, in listing order.
std::vector<std::string> find_valid_folders(const std::string& root);

// Whether the folder at `path` needs a README; false when it may not be listed.
bool folder_is_valid(const std::string& path);

// Those of `folders`, in order, whose "README.md" is not a regular file
// (links followed).
std::vector<std::string> check_readme_exists(const std::vector<std::string>& folders);

}  // namespace rirorer::workflow::node_action
