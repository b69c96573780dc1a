// A look at a folder that someone else works in, and putting back what a
// later step changed there since, path by path: the rest of the folder (its
// other changes, its untracked files, its branches) stays as it is.
//
// The work tree's files are read into a tree through a temporary index of
// the worker's own (GIT_INDEX_FILE), started from a copy of the folder's
// index so that git rereads only what changed; the folder's own index is
// only read. Putting files back goes the same way: the look's tree read into
// a temporary index, and only the changed paths checked out from it.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::services::git {

namespace {

namespace fs = std::filesystem;

using Variables = std::map<std::string, std::string>;

// Paths per git command, well inside the system's bound on arguments.
constexpr std::size_t kPathsPerCommand = 500;
constexpr std::string_view kGitlinkMode = "160000";

// A temporary index file in a folder of its own that only this user can
// enter, made in the system's temporary folder and removed with everything
// in it (git's lock beside the index included) at the end of its scope. No
// index is there at first, so that git starts from none unless one is
// copied there.
class TemporaryIndex {
 public:
  TemporaryIndex() {
    std::string name = (fs::temp_directory_path() / "rirorer-index-XXXXXX").string();
    if (!::mkdtemp(name.data()))
      throw core::RuntimeError("Cannot make a temporary index in " + fs::temp_directory_path().string());
    folder_ = name;
    path_ = (folder_ / "index").string();
  }
  ~TemporaryIndex() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  TemporaryIndex(const TemporaryIndex&) = delete;
  TemporaryIndex& operator=(const TemporaryIndex&) = delete;

  const std::string& path() const { return path_; }
  Variables variables() const { return {{"GIT_INDEX_FILE", path_}}; }

 private:
  fs::path folder_;
  std::string path_;
};

GitOutcome checked(const GitCommands& commands, const std::string& dir, const std::vector<std::string>& args,
                   Variables env = {}) {
  GitOutcome outcome = commands.run_unchecked(dir, args, std::move(env));
  if (outcome.exit_code != 0)
    throw core::RuntimeError(fmt::format("git {} failed in {} (rc={}): {}", args.front(), dir, outcome.exit_code,
                                         core::py_strip(outcome.stderr_text)));
  return outcome;
}

// Runs `args` once per slice of `paths`, each slice after "--".
void for_each_slice(const GitCommands& commands, const std::string& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& paths, const Variables& env = {}) {
  for (std::size_t at = 0; at < paths.size(); at += kPathsPerCommand) {
    std::vector<std::string> command = args;
    command.push_back("--");
    const std::size_t end = std::min(paths.size(), at + kPathsPerCommand);
    command.insert(command.end(), paths.begin() + static_cast<std::ptrdiff_t>(at),
                   paths.begin() + static_cast<std::ptrdiff_t>(end));
    checked(commands, dir, command, env);
  }
}

// The folder's index file, copied where `index` names when it is a regular
// file (a pipe there must not hold the look up); otherwise git starts empty.
void copy_index(const GitCommands& commands, const std::string& dir, const TemporaryIndex& index) {
  fs::path real(core::py_strip(checked(commands, dir, {"rev-parse", "--git-path", "index"}).stdout_text));
  if (real.is_relative()) real = fs::path(dir) / real;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(real, error))) return;
  fs::copy_file(real, index.path(), fs::copy_options::overwrite_existing, error);
  if (error) fs::remove(index.path(), error);
}

// The tree of every file not ignored, the excluded paths left out. A path
// git cannot add (a nested repository without a commit, a file it may not
// read) is left out as well, and so in every look alike.
std::string files_tree(const GitCommands& commands, const std::string& dir,
                       const std::vector<std::string>& exclude_patterns) {
  const TemporaryIndex index;
  copy_index(commands, dir, index);
  std::vector<std::string> add{"-c", "advice.addEmbeddedRepo=false", "add", "--all", "--ignore-errors", "--", "."};
  for (const std::string& pattern : exclude_patterns) add.push_back(":(exclude)" + pattern);
  const GitOutcome added = commands.run_unchecked(dir, add, index.variables());
  if (added.exit_code != 0 && added.exit_code != 1)
    throw core::RuntimeError(fmt::format("git add failed in {} (rc={}): {}", dir, added.exit_code,
                                         core::py_strip(added.stderr_text)));
  if (!exclude_patterns.empty())
    for_each_slice(commands, dir, {"rm", "-r", "--cached", "-q", "--ignore-unmatch"}, exclude_patterns,
                   index.variables());
  return core::py_strip(checked(commands, dir, {"write-tree"}, index.variables()).stdout_text);
}

// path -> its index entries ("<mode> <object> <stage>"), from `git ls-files --stage -z`.
std::map<std::string, std::vector<std::string>> index_entries(const std::string& listing) {
  std::map<std::string, std::vector<std::string>> entries;
  for (const std::string& record : _nul_records(listing)) {
    const std::size_t tab = record.find('\t');
    if (tab == std::string::npos) continue;
    entries[record.substr(tab + 1)].push_back(record.substr(0, tab));
  }
  return entries;
}

// HEAD back where the look saw it: on its branch, which goes back to the
// commit it held, or detached at its commit.
void put_back_head(const GitCommands& commands, const std::string& dir, const FolderLook& look,
                   const FolderLook& now) {
  if (look.head_ref.empty()) {
    if (!look.head.empty()) checked(commands, dir, {"update-ref", "--no-deref", "HEAD", look.head});
    return;
  }
  if (now.head_ref != look.head_ref) checked(commands, dir, {"symbolic-ref", "HEAD", look.head_ref});
  const GitOutcome held = commands.run_unchecked(dir, {"rev-parse", "-q", "--verify", look.head_ref});
  if (!look.head.empty() && core::py_strip(held.stdout_text) != look.head)
    checked(commands, dir, {"update-ref", look.head_ref, look.head});
}

// The index entries that differ from the look's, put back as they were
// (entries it did not hold removed). The paths put back.
std::vector<std::string> put_back_index(const GitCommands& commands, const std::string& dir, const FolderLook& look,
                                        const FolderLook& now) {
  const auto before = index_entries(look.index);
  const auto after = index_entries(now.index);
  std::set<std::string> changed;
  for (const auto& [path, entries] : before)
    if (const auto it = after.find(path); it == after.end() || it->second != entries) changed.insert(path);
  for (const auto& [path, entries] : after)
    if (!before.contains(path)) changed.insert(path);
  const std::vector<std::string> paths(changed.begin(), changed.end());
  for_each_slice(commands, dir, {"update-index", "--force-remove"}, paths);
  std::vector<std::string> cacheinfo{"update-index", "--add"};
  for (const std::string& path : paths) {
    const auto it = before.find(path);
    if (it == before.end()) continue;
    for (const std::string& entry : it->second) {
      // "<mode> <object> <stage>": a look never holds an unmerged entry (the
      // operator's folder is recorded through `git stash create` first). An
      // intent-to-add entry that the step changed comes back as the empty
      // file staged, which the listing cannot tell apart.
      const std::size_t blank = entry.find(' ');
      const std::size_t second = entry.find(' ', blank + 1);
      cacheinfo.insert(cacheinfo.end(), {"--cacheinfo", entry.substr(0, blank) + "," +
                                                            entry.substr(blank + 1, second - blank - 1) + "," + path});
    }
    if (cacheinfo.size() >= 2 * kPathsPerCommand) {
      checked(commands, dir, cacheinfo);
      cacheinfo.resize(2);
    }
  }
  if (cacheinfo.size() > 2) checked(commands, dir, cacheinfo);
  return paths;
}

// The files that differ from the look's tree: the ones it did not hold
// removed, the others written as it held them. Nested repositories are
// left alone. The paths put back or removed.
std::vector<std::string> put_back_files(const GitCommands& commands, const std::string& dir, const FolderLook& look,
                                        const FolderLook& now) {
  const std::vector<std::string> listing = _nul_records(
      checked(commands, dir, {"diff-tree", "-r", "-z", "--no-renames", look.files, now.files}).stdout_text);
  std::vector<std::string> added, restored;
  // ":<mode> <mode> <object> <object> <status>", then the path.
  for (std::size_t i = 0; i + 1 < listing.size(); i += 2) {
    const std::string& raw = listing[i];
    const std::string& path = listing[i + 1];
    if (raw.size() < 14 || raw.substr(1, 6) == kGitlinkMode || raw.substr(8, 6) == kGitlinkMode) continue;
    (raw.back() == 'A' ? added : restored).push_back(path);
  }
  for (const std::string& path : added) {
    const fs::path file = fs::path(dir) / path;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(file, error))) continue;
    fs::remove(file, error);
    if (error) throw core::RuntimeError("Cannot remove " + file.string() + ": " + error.message());
  }
  if (!restored.empty()) {
    const TemporaryIndex index;
    checked(commands, dir, {"read-tree", look.files}, index.variables());
    for_each_slice(commands, dir, {"checkout-index", "-f"}, restored, index.variables());
  }
  added.insert(added.end(), restored.begin(), restored.end());
  return added;
}

}  // namespace

FolderLook GitServiceLocal::look_at_folder(const std::string& local_dir,
                                           const std::vector<std::string>& exclude_patterns) {
  FolderLook look;
  const GitOutcome ref = commands_.run_unchecked(local_dir, {"symbolic-ref", "-q", "HEAD"});
  if (ref.exit_code == 0)
    look.head_ref = core::py_strip(ref.stdout_text);
  else if (ref.exit_code != 1)
    throw core::RuntimeError(fmt::format("git symbolic-ref failed in {} (rc={}): {}", local_dir, ref.exit_code,
                                         core::py_strip(ref.stderr_text)));
  const GitOutcome head = commands_.run_unchecked(local_dir, {"rev-parse", "-q", "--verify", "HEAD^{commit}"});
  if (head.exit_code == 0) look.head = core::py_strip(head.stdout_text);
  look.index = checked(commands_, local_dir, {"ls-files", "--stage", "-z"}).stdout_text;
  look.files = files_tree(commands_, local_dir, exclude_patterns);
  return look;
}

std::vector<std::string> GitServiceLocal::put_back_folder(const std::string& local_dir, const FolderLook& look,
                                                          const std::vector<std::string>& exclude_patterns) {
  const FolderLook now = look_at_folder(local_dir, exclude_patterns);
  std::vector<std::string> put_back;
  if (now.head_ref != look.head_ref || now.head != look.head) {
    put_back_head(commands_, local_dir, look, now);
    put_back.push_back("HEAD");
  }
  std::set<std::string> paths;
  // The files first: an entry put back in the index then finds its file.
  if (now.files != look.files)
    for (std::string& path : put_back_files(commands_, local_dir, look, now)) paths.insert(std::move(path));
  if (now.index != look.index)
    for (std::string& path : put_back_index(commands_, local_dir, look, now)) paths.insert(std::move(path));
  put_back.insert(put_back.end(), paths.begin(), paths.end());
  if (!put_back.empty())
    _git_logger().debug_ui("Put back in {} what changed since the look: {}", local_dir, _list_text(put_back));
  return put_back;
}

}  // namespace rirorer::services::git
