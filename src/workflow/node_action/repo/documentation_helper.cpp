/*
 * Walks the repositories of a work directory and reports folders that need a README but have none.
 * The check runs in three passes: list the repositories, collect the valid folders below each,
 * then keep those without the file. Helpers signal file system failures by throwing through fail,
 * and validate_documentation turns such an exception into a returned text. Folders that may not be
 * listed are the exception: inside a repository they end the listing quietly.
 */
#include "workflow/node_action/repo/documentation_helper.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/pelverin_folders.hpp"

namespace rirorer::workflow::node_action {

namespace fs = std::filesystem;

// Compared as whole names with case, so "build" is skipped but "Build" and "build2" are walked.
// The list steers the descent only; folder_is_valid does not consult it.
const std::vector<std::string_view> EXCLUDED_FOLDERS = {
    "node_modules", "vendor", "venv",    "env",  "__pypackages__", "site-packages", "Pods",
    "dist",         "build",  "out",     "target", "bin",          "obj",           "tmp",
    "temp",         "logs",   "log",     "coverage", "reports",    utils::PELVERIN_REPO_FOLDER, ".github"};

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.documentation_helper"> documentation_helper_logger{};

// A failure of the file system that the check reports rather than skips.
[[noreturn]] void fail(const std::error_code& ec, const std::string& path) {
  throw core::RuntimeError(fmt::format("{}: {}", ec.message(), core::py_repr(path)));
}

bool is_hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

bool is_excluded(const std::string& name) {
  return std::find(EXCLUDED_FOLDERS.begin(), EXCLUDED_FOLDERS.end(), name) != EXCLUDED_FOLDERS.end();
}

// Opens a listing of `path`. A folder that may not be listed gives nothing;
// any other failure is thrown.
std::optional<fs::directory_iterator> open_listing(const std::string& path) {
  // The error code is tested for denied permission first, because fail would otherwise turn an
  // unreadable folder into the end of the whole check.
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec == std::errc::permission_denied) return std::nullopt;
  if (ec) fail(ec, path);
  return it;
}

// Steps to the next entry; false at the end or when the rest of the listing
// may not be read.
bool advance(fs::directory_iterator& it, const std::string& path) {
  std::error_code ec;
  it.increment(ec);
  if (ec == std::errc::permission_denied) return false;
  if (ec) fail(ec, path);
  return it != fs::directory_iterator();
}

// The entry's own type, links not followed.
fs::file_type own_type(const fs::directory_entry& entry) {
  // Uses symlink_status, so a link to a folder is reported as a link. That keeps the walk from
  // leaving the repository or running in circles.
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) fail(ec, entry.path().string());
  return status.type();
}

std::string join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The repositories of the work directory: its folders (links followed) but
// the key folder and the temporary ones.
std::vector<std::string> repositories_of(const std::string& workdir) {
  std::error_code ec;
  fs::directory_iterator it(workdir, ec);
  // Denied permission is no exception here: without a listing of the work directory there is
  // nothing to check, and an empty result would look like a pass.
  if (ec) fail(ec, workdir);
  const std::string base = os_path::pure_path_text(workdir);
  std::vector<std::string> repositories;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) fail(ec, workdir);
    const std::string name = it->path().filename().string();
    if (name == ".ssh" || name.starts_with("temp_")) continue;
    std::error_code status_ec;
    // Follows links, unlike own_type. A broken link or a failed lookup yields false and the entry
    // is skipped.
    if (!it->is_directory(status_ec)) continue;
    // With a base of "/" a plain join would give "//name".
    repositories.push_back(base == "/" ? "/" + name : join(base, name));
  }
  // An increment that fails leaves the iterator at the end, so the loop just stops. This test
  // reports the failure instead of returning a shortened list.
  if (ec) fail(ec, workdir);
  return repositories;
}

std::string printed(const std::vector<std::string>& paths) {
  core::Json list = core::Json::array();
  for (const auto& path : paths) list.push_back(path);
  return core::py_repr(list);
}

std::optional<std::string> missing_readme_text(const std::vector<std::string>& missing) {
  if (missing.empty()) return std::nullopt;
  documentation_helper_logger().debug("validate_documentation total folders: {}", missing.size());
  // Caps the names, not the count logged above: with 130 folders lacking the file, the log says
  // 130 and the text names the first 100.
  const std::vector<std::string> named(
      missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(std::min(missing.size(), DOCUMENTATION_REPORT_LIMIT)));
  const std::string text = printed(named);
  documentation_helper_logger().debug("validate_documentation errors: {}", text);
  return "Missing README.md in folders: " + text;
}

}  // namespace

bool folder_is_valid(const std::string& path) {
  auto listing = open_listing(path);
  // The loop below reads an entry before it steps, so an empty listing has to leave here.
  if (!listing || *listing == fs::directory_iterator()) return false;
  int subfolders = 0;
  auto& it = *listing;
  do {
    const std::string name = it->path().filename().string();
    // In a do-while loop, continue jumps to the condition, so advance still steps past the skipped
    // entry.
    if (is_hidden(name)) continue;
    const fs::file_type type = own_type(*it);
    if (type == fs::file_type::directory) {
      // Stops at the second subfolder. A folder with README.md and "src" is not valid; adding
      // "docs" makes it valid, and so would adding "build", since excluded names count here. Links
      // and other special entries count for nothing.
      if (++subfolders >= 2) return true;
    } else if (type == fs::file_type::regular && name != DOCUMENTATION_FILENAME) {
      return true;
    }
  } while (advance(it, path));
  return false;
}

std::vector<std::string> find_valid_folders(const std::string& root) {
  std::vector<std::string> found;
  auto listing = open_listing(root);
  if (!listing || *listing == fs::directory_iterator()) return found;
  auto& it = *listing;
  do {
    const std::string name = it->path().filename().string();
    if (own_type(*it) != fs::file_type::directory || is_hidden(name) || is_excluded(name)) continue;
    const std::string path = join(root, name);
    if (folder_is_valid(path)) found.push_back(path);
    // Descends whether or not the folder itself was valid. In "a/b/main.py", "a" holds a single
    // subfolder and is not listed, yet "a/b" is found through it. Pushing the path before this
    // call keeps parents ahead of their children.
    std::vector<std::string> below = find_valid_folders(path);
    found.insert(found.end(), below.begin(), below.end());
  } while (advance(it, root));
  return found;
}

std::vector<std::string> check_readme_exists(const std::vector<std::string>& folders) {
  std::vector<std::string> missing;
  for (const auto& folder : folders) {
    std::error_code ec;
    // The error code is not looked at: a file whose status cannot be read counts as missing, and
    // the check goes on.
    if (!fs::is_regular_file(join(folder, std::string(DOCUMENTATION_FILENAME)), ec)) missing.push_back(folder);
  }
  return missing;
}

std::optional<std::string> validate_documentation(const std::string& workdir) {
  try {
    const std::vector<std::string> repositories = repositories_of(workdir);
    documentation_helper_logger().info("validate_documentation repositories: {}", printed(repositories));
    std::vector<std::string> folders;
    for (const auto& repository : repositories) {
      std::vector<std::string> found = find_valid_folders(repository);
      folders.insert(folders.end(), found.begin(), found.end());
    }
    // Empty optional means the check passed; any text is a complaint, so callers must not read a
    // missing value as a failure.
    return missing_readme_text(check_readme_exists(folders));
  } catch (const std::exception& e) {
    documentation_helper_logger().error("Unexpected error during documentation validation: {}", e.what());
    return std::string("Unexpected validation error: ") + e.what();
  }
}

}  // namespace rirorer::workflow::node_action
