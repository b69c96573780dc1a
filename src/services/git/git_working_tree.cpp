// What is uncommitted in a clone: the combined diff and the modified files,
// and how a branch stands against another (ahead and behind checks).
#include <set>
#include <tuple>

#include "services/git/detail/local_steps.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/pytext.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

namespace {

using ::rirorer::git::check;

// One diff turned to text: the whole patch, and one path per changed file in the diff's own order.
// The patch goes back to the caller, while the paths only feed the debug log.
struct DiffText {
  std::string patch;
  std::vector<std::string> paths;
};

// Borrows the diff: the caller's handle still owns and frees it. The result holds its own copies,
// so it may outlive the diff.
DiffText diff_text(git_diff* diff) {
  DiffText text;
  ::rirorer::git::Buffer buffer;
  check(git_diff_to_buf(&buffer.buf, diff, GIT_DIFF_FORMAT_PATCH), "git_diff_to_buf");
  text.patch = buffer.text();
  const std::size_t count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    // The new name is preferred, so a renamed file is listed under its present path; the old one
    // stands in when the new one is null or empty.
    const char* path = delta->new_file.path && *delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    text.paths.emplace_back(path ? path : "");
  }
  return text;
}

bool is_staged_entry(const PorcelainEntry& entry) {
  return std::string_view("AMDRC").find(entry.code[0]) != std::string_view::npos;
}

bool is_unstaged_entry(const PorcelainEntry& entry) {
  return entry.code[1] == 'M' || entry.code[1] == 'D' || entry.code == "??";
}

// The entries kept, each as its status line shows it ("XY path").
std::vector<std::string> status_entries(const std::string& status, bool (*keep)(const PorcelainEntry&)) {
  std::vector<std::string> entries;
  for (const PorcelainEntry& entry : _porcelain_entries(status))
    if (keep(entry)) entries.push_back(entry.code + " " + entry.path);
  return entries;
}

// The whole output of `git rev-list <range> --count` as a number.
int parse_count(const std::string& text) {
  std::size_t used = 0;
  const int count = std::stoi(text, &used);
  // std::stoi stops at the first character that is no digit, so the used length must cover the
  // whole text: "12abc" uses 2 of 5 characters and is refused, and so is "3" with a line feed
  // after it. Empty or too large text already makes std::stoi throw; the callers catch both kinds.
  if (used != text.size() || count < 0) throw core::InvalidValueError("Not a commit count: " + core::py_repr(text));
  return count;
}

}  // namespace

// ---- diff ----

std::pair<std::string, std::string> GitServiceLocal::get_diff_with_libgit2(const std::string& local_dir) const {
  // Declared first so that it is destroyed last, after the index, the tree and the diffs taken
  // from it.
  const Repository repo = Repository::open(local_dir);
  const auto index = repo.index();
  ::rirorer::git::TreeHandle head_tree;
  // Before the first commit there is no HEAD tree. The handle then stays null, which libgit2 takes
  // as an empty tree, so every file in the index shows as added.
  if (!repo.head_unborn()) {
    git_tree* tree = nullptr;
    check(git_commit_tree(&tree, repo.head_commit().get()), "git_commit_tree");
    head_tree.reset(tree);
  }
  git_diff* raw_staged = nullptr;
  check(git_diff_tree_to_index(&raw_staged, repo.get(), head_tree.get(), index.get(), nullptr),
        "git_diff_tree_to_index");
  // Takes ownership before the next call that can fail, so that an error there still frees the
  // staged diff.
  const ::rirorer::git::DiffHandle staged_diff(raw_staged);
  git_diff* raw_unstaged = nullptr;
  // Compares the index, not HEAD, with the working tree, so staged changes are not repeated here.
  // With null options untracked files are left out.
  check(git_diff_index_to_workdir(&raw_unstaged, repo.get(), index.get(), nullptr), "git_diff_index_to_workdir");
  const ::rirorer::git::DiffHandle unstaged_diff(raw_unstaged);

  const DiffText staged = diff_text(staged_diff.get());
  const DiffText unstaged = diff_text(unstaged_diff.get());
  _git_logger().debug_ui("Found staged files: {}", _list_text(staged.paths));
  _git_logger().debug_ui("Found unstaged files: {}", _list_text(unstaged.paths));
  return {staged.patch, unstaged.patch};
}

std::pair<std::string, std::string> GitServiceLocal::get_diff_with_git_command(const std::string& local_dir) const {
  // A status code can begin with a blank, as in " M a.txt"; losing it would shift the columns that
  // the two filters read. The one status text serves both diffs below.
  const std::string status = commands_.run_keep_leading(local_dir, {"status", "--porcelain", "-z"});
  if (status.empty()) return {"", ""};
  std::string staged = get_staged_diff_with_git(local_dir, status);
  return {std::move(staged), get_unstaged_diff_with_git(local_dir, status)};
}

std::string GitServiceLocal::get_staged_diff_with_git(const std::string& local_dir,
                                                       const std::string& git_status) const {
  const auto entries = status_entries(git_status, is_staged_entry);
  if (entries.empty()) return "";
  _git_logger().debug_ui("git status shows staged changes: {}", _list_text(entries));
  // The two "--no" options keep configured external diff programs and text conversions out, so the
  // result is git's own patch format.
  std::string patch = run_git(local_dir, {"diff", "--no-ext-diff", "--no-textconv", "--cached"});
  _git_logger().debug_ui("git command staged diff length: {}", core::code_point_count(patch));
  return patch;
}

std::string GitServiceLocal::get_unstaged_diff_with_git(const std::string& local_dir,
                                                         const std::string& git_status) const {
  auto& log = _git_logger();
  const auto entries = status_entries(git_status, is_unstaged_entry);
  if (entries.empty()) return "";
  log.debug_ui("git status shows unstaged changes: {}", _list_text(entries));
  std::string patch = run_git(local_dir, {"diff", "--no-ext-diff", "--no-textconv"});
  // The summary and the diff against HEAD go to the debug log alone; the result stays the
  // index-to-working-tree patch.
  const std::string summary = run_git(local_dir, {"diff", "--summary"});
  const std::string head_diff = run_git(local_dir, {"diff", "--no-ext-diff", "--no-textconv", "HEAD"});
  log.debug("UNSTAGED DIFF: {}", patch);
  log.debug("SUMMARY: {}", summary);
  log.debug("HEAD DIFF: {}", head_diff);
  log.debug_ui("git command unstaged diff length: {}", core::code_point_count(patch));
  return patch;
}

// Asks libgit2 first and runs the git command only when both of its patches are empty. An
// exception from libgit2 does not lead to the fallback: it is logged and passed on to the caller.
std::string GitServiceLocal::get_current_diff(const std::string& local_dir) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Getting current diff of the local repository");
    log.debug("Local directory: {}", local_dir);
    auto [staged, unstaged] = get_diff_with_libgit2(local_dir);
    if (!staged.empty() || !unstaged.empty()) return _combine_patches(staged, unstaged);
    log.debug_ui("Found no changes, falling back to git command");
    std::tie(staged, unstaged) = get_diff_with_git_command(local_dir);
    return _combine_patches(staged, unstaged);
  } catch (const std::exception& error) {
    log.debug_ui("Error getting current diff: {}", error.what());
    throw;
  }
}

std::vector<std::string> GitServiceLocal::list_modified_files(const std::string& local_dir) {
  _git_logger().debug_ui("Getting modified files list for: {}", local_dir);
  // The listings can overlap; the set keeps each path once and gives the result in byte order.
  std::set<std::string> paths;
  for (const std::vector<std::string>& listing : _modified_listings())
    for (std::string& path : _listed_paths(commands_.run_keep_leading(local_dir, listing)))
      paths.insert(std::move(path));
  _git_logger().debug_ui("Found {} modified files", paths.size());
  return {paths.begin(), paths.end()};
}

// Unlike list_modified_files, turns a failure into an empty list, so the caller cannot tell it
// from a tree without changes.
std::vector<std::string> GitServiceLocal::get_modified_files(const std::string& local_dir) {
  try {
    return list_modified_files(local_dir);
  } catch (const std::exception& error) {
    _git_logger().error("Error getting modified files: {}", error.what());
    return {};
  }
}

// ---- ahead and behind ----

bool GitServiceLocal::has_commits_ahead_of_base(const std::string& local_dir, const std::string& branch_name,
                                                const std::string& base_branch) {
  auto& log = _git_logger();
  try {
    const Repository repo = Repository::open(local_dir);
    const std::string branch_ref = "refs/heads/" + branch_name;
    const std::string base_ref = "refs/heads/" + base_branch;
    // Only local branches are looked up, and nothing is fetched. A branch that is not found gives
    // false, not an error.
    const auto branch_commit = repo.reference_commit(branch_ref);
    const auto base_commit = repo.reference_commit(base_ref);
    log.debug_ui("Checking commits ahead of base: branch '{}' vs base '{}'", branch_name, base_branch);
    if (!branch_commit || !base_commit) {
      log.debug_ui("One of the branches not found: branch_ref={}, base_ref={}", branch_commit ? branch_ref : "None",
                   base_commit ? base_ref : "None");
      return false;
    }
    log.debug_ui("Branch commit ID: {}, Base commit ID: {}", *branch_commit, *base_commit);
    if (*branch_commit == *base_commit) {
      log.debug_ui("Branch is at the same commit as base, no commits ahead.");
      return false;
    }
    git_oid branch_oid, base_oid, merge_base;
    check(git_oid_fromstr(&branch_oid, branch_commit->c_str()), "git_oid_fromstr");
    check(git_oid_fromstr(&base_oid, base_commit->c_str()), "git_oid_fromstr");
    const int rc = git_merge_base(&merge_base, repo.get(), &branch_oid, &base_oid);
    // Histories that share no commit have no merge base: the branch is ahead.
    if (rc == GIT_ENOTFOUND) {
      log.debug_ui("Merge base commit ID: None. Branch is ahead of base: True");
      return true;
    }
    check(rc, "git_merge_base");
    const std::string base_id = ::rirorer::git::oid_text(merge_base);
    // The branch is ahead unless its tip is itself the merge base. With base A-B-C, a branch at B
    // has merge base B and is not ahead; a branch A-B-D also has merge base B, which differs from
    // D, so it is ahead although base has moved on too.
    const bool ahead = base_id != *branch_commit;
    log.debug_ui("Merge base commit ID: {}. Branch is ahead of base: {}", base_id, core::py_bool_text(ahead));
    return ahead;
  } catch (const std::exception& error) {
    log.debug("Error checking commits ahead of base: {}", error.what());
    // A failed check reads the same as "not ahead".
    return false;
  }
}

bool GitServiceLocal::has_local_commits_ahead_of_remote_branch(const std::string& local_dir,
                                                               const std::string& branch_name,
                                                               const std::string& remote_name) {
  try {
    const Repository repo = Repository::open(local_dir);
    // Must come before the count, which reads the remote-tracking branch and would otherwise
    // compare with its state at an earlier fetch.
    fetch_remote(repo, branch_name, remote_name);
    // Counts the commits reachable from HEAD but not from the remote branch; branch_name picks the
    // remote side only. With the remote at B and HEAD at A-B-C-D the count is 2.
    const int count = parse_count(run_git(local_dir, {"rev-list", remote_name + "/" + branch_name + "..HEAD", "--count"}));
    _git_logger().debug_ui("Local HEAD has {} commit(s) ahead of {}/{}", count, remote_name, branch_name);
    return count > 0;
  } catch (const std::exception& error) {
    _git_logger().warn_ui("Failed to check local commits ahead of {}/{}: {}", remote_name, branch_name, error.what());
    return false;
  }
}

// The mirror of the check above: the range is turned round, so it counts what the remote branch
// has and HEAD lacks. With HEAD at B and the remote at A-B-C the count is 1; commits found only on
// HEAD do not change it.
bool GitServiceLocal::has_new_commits_on_target(const std::string& local_dir, const std::string& target_branch,
                                                const std::string& remote_name) {
  try {
    const Repository repo = Repository::open(local_dir);
    fetch_remote(repo, target_branch, remote_name);
    const int count =
        parse_count(run_git(local_dir, {"rev-list", "HEAD.." + remote_name + "/" + target_branch, "--count"}));
    _git_logger().debug_ui("Remote {}/{} has {} new commit(s) ahead of HEAD", remote_name, target_branch, count);
    return count > 0;
  } catch (const std::exception& error) {
    _git_logger().warn_ui("Failed to check for new commits on target: {}", error.what());
    // A fetch or count that throws also ends here, so false can mean that the answer is unknown;
    // only the warning tells the two apart.
    return false;
  }
}

}  // namespace rirorer::services::git
