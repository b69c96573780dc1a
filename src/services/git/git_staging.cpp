// Staging and commits. The `git` program and libgit2 meet at the index file
// on disk: libgit2 writes the index back before git touches it again, and
// re-reads it before a commit.
#include <algorithm>
#include <string>
#include <vector>

#include "services/git/detail/intent_to_add.hpp"
#include "services/git/detail/local_steps.hpp"
#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

namespace {

using ::rirorer::git::check;
using ::rirorer::git::oid_text;

// The index written as a tree of the repository's object database.
::rirorer::git::TreeHandle write_index_tree(const ::rirorer::git::Repository& repo, git_index* index) {
  git_oid tree_id;
  // The tree is built from the index as it stands in memory, so the caller must already have
  // loaded the state it wants committed. libgit2 refuses an index that still holds unmerged
  // entries, which stops the commit before anything in the history moves.
  check(git_index_write_tree(&tree_id, index), "git_index_write_tree");
  git_tree* tree = nullptr;
  check(git_tree_lookup(&tree, repo.get(), &tree_id), "git_tree_lookup");
  return ::rirorer::git::TreeHandle(tree);
}

// Leaves out of git_index_add_all the folders named in the payload.
int skip_listed_folder(const char* path, const char*, void* payload) {
  // The payload must point to a vector of strings that outlives the add. The whole text has to
  // match: with "libs/x" in the list, the path "libs/x" gives 1 and is skipped, while "libs/x/a.c"
  // gives 0 and is added.
  const auto& folders = *static_cast<const std::vector<std::string>*>(payload);
  return std::find(folders.begin(), folders.end(), path) != folders.end() ? 1 : 0;
}

}  // namespace

// Marks untracked files as intent-to-add, which makes them visible to a diff without staging their
// content, then takes the excluded patterns out again. reset_index is the counterpart that removes
// these marks.
void GitServiceLocal::pre_stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Preview staging all changes in the repository at {}...", local_dir);
    // A nested repository stays out, as the commit leaves it out.
    run_git(local_dir, _with_folders_left_out({"add", "-N", "--", "."}, nested_repositories(local_dir)));
    if (_has_patterns(exclude_patterns)) {
      log.debug_ui("Preview staging with exclusions: {}", _list_text(*exclude_patterns));
      // One command for each pattern, because git restore changes nothing when one of several
      // patterns matches no file; this way a pattern without a match costs only itself.
      for (const auto& pattern : *exclude_patterns) {
        try {
          run_git(local_dir, {"restore", "--staged", "--", pattern});
        } catch (const GitCommandError&) {
          // A pattern with nothing in the index: nothing to take out.
        }
      }
    }
    log.debug("Preview changes staged successfully.");
  } catch (const std::exception& error) {
    log.debug_ui("Error preview staging changes: {}", error.what());
    throw;
  }
}

// Failures end here as a warning, so a caller cannot tell from the return that the entries are
// still in the index.
void GitServiceLocal::reset_index(const std::string& local_dir) {
  try {
    _git_logger().debug_ui("Resetting index (clears intent-to-add entries)...");
    // Only the preview's own entries leave the index: what was staged before
    // it (an operator's work) stays staged.
    const GitOutcome added = commands_.run_unchecked(local_dir, INTENT_TO_ADD_LISTING);
    // The unchecked run reports a failure only through its exit code. Without this test, the empty
    // listing of a failed command would read as nothing to reset.
    if (added.exit_code != 0) throw GitCommandError("Git failed: " + core::py_strip(added.stderr_text));
    if (const std::vector<std::string> reset = _intent_to_add_reset(added.stdout_text); !reset.empty())
      run_git(local_dir, reset);
  } catch (const std::exception& error) {
    _git_logger().warn_ui("Error resetting index: {}", error.what());
  }
}

void GitServiceLocal::stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) {
  auto& log = _git_logger();
  try {
    log.debug_ui("Staging all changes in the repository at {}...", local_dir);
    log.debug_ui("Git status before staging:\n{}", run_git(local_dir, {"status", "--porcelain"}));
    // A repository of its own inside the folder is left out, named, and
    // the rest is committed.
    std::vector<std::string> nested = nested_repositories(local_dir);
    _warn_nested_left_out(log, nested, local_dir);
    {
      // The inner block closes the repository and index handles before the git program edits the
      // same index file below.
      const Repository repo = Repository::open(local_dir);
      const auto index = repo.index();
      check(git_index_add_all(index.get(), nullptr, GIT_INDEX_ADD_DEFAULT, skip_listed_folder, &nested),
            "git_index_add_all");
      // git_index_add_all changes only the index in memory. Without this write, the restore
      // commands below and a later create_commit would work from the old file.
      check(git_index_write(index.get()), "git_index_write");
    }
    if (_has_patterns(exclude_patterns)) {
      log.debug_ui("Unstaging excluded patterns: {}", _list_text(*exclude_patterns));
      // Exclusion comes after everything is staged: a new file that matches leaves the index, a
      // tracked one goes back to its version in HEAD, and the files on disk stay untouched.
      for (const auto& pattern : *exclude_patterns) {
        try {
          run_git(local_dir, {"restore", "--staged", "--", pattern});
          log.debug("Unstaged excluded pattern: {}", pattern);
        } catch (const GitCommandError&) {
          log.warning("Pattern '{}' not in index (likely already in .gitignore), skipping", pattern);
        }
      }
    }
    log.debug_ui("Changes staged successfully. Git status after staging:\n{}",
                 run_git(local_dir, {"status", "--porcelain"}));
  } catch (const std::exception& error) {
    log.debug_ui("Error staging changes: {}", error.what());
    throw;
  }
}

// Commits what the index holds and stages nothing itself, so stage_all has to run first. An index
// equal to HEAD is not refused and gives a commit without changes.
void GitServiceLocal::create_commit(const std::string& local_dir, const std::string& commit_message) {
  try {
    const Repository repo = Repository::open(local_dir);
    const auto index = repo.index();
    check(git_index_read(index.get(), 1), "git_index_read");
    git_signature* raw_signature = nullptr;
    check(git_signature_now(&raw_signature, author_name_.c_str(), author_email_.c_str()), "git_signature_now");
    const ::rirorer::git::SignatureHandle signature(raw_signature);
    const auto tree = write_index_tree(repo, index.get());

    ::rirorer::git::CommitHandle parent;
    // On an unborn branch the parent stays null and the count passed below is 0, which makes a
    // root commit; the null in the array is then never read.
    if (!repo.head_unborn()) parent = repo.head_commit();
    const git_commit* parents[1] = {parent.get()};
    git_oid created;
    // Naming "HEAD" moves the current branch to the new commit, or creates the branch if it is
    // unborn. The one signature serves as author and committer, the identity foreign_last_commit
    // later compares with.
    check(git_commit_create(&created, repo.get(), "HEAD", signature.get(), signature.get(), nullptr,
                            commit_message.c_str(), tree.get(), parent ? 1 : 0, parents),
          "git_commit_create");
    _git_logger().debug_ui("Commit created: {}", oid_text(created));
  } catch (const std::exception& error) {
    _git_logger().debug_ui("Error creating commit: {}", error.what());
    throw;
  }
}

void GitServiceLocal::amend_commit(const std::string& local_dir) {
  try {
    const Repository repo = Repository::open(local_dir);
    if (repo.head_unborn()) throw core::Error("Cannot amend: no commits exist yet");
    const auto last = repo.head_commit();
    // Read for the log line only; the amend itself keeps the old message through its null
    // argument.
    const std::string message = git_commit_message(last.get());
    const auto index = repo.index();
    const auto tree = write_index_tree(repo, index.get());
    // Author, committer and message stay those of the replaced commit.
    git_oid amended;
    // Only the tree is replaced. The new commit has the old one's parents but another id, so a
    // remote that already holds the old commit will not take it as a fast-forward.
    check(git_commit_amend(&amended, last.get(), "HEAD", nullptr, nullptr, nullptr, nullptr, tree.get()),
          "git_commit_amend");
    _git_logger().debug_ui("Commit amended: {}. Message: {}", oid_text(amended), message);
  } catch (const std::exception& error) {
    _git_logger().error_ui("Error amending commit: {}", error.what());
    throw;
  }
}

// An absent result means either no commit yet or a last commit recognised as the service's own.
// Failures go to the caller without being logged here.
std::optional<ForeignCommit> GitServiceLocal::foreign_last_commit(const std::string& local_dir) {
  const Repository repo = Repository::open(local_dir);
  if (repo.head_unborn()) return std::nullopt;
  const auto last = repo.head_commit();
  git_buf short_id = GIT_BUF_INIT;
  check(git_object_short_id(&short_id, reinterpret_cast<const git_object*>(last.get())), "git_object_short_id");
  CommitMakers makers{.short_id = std::string(short_id.ptr, short_id.size),
                      .author_name = git_commit_author(last.get())->name,
                      .author_email = git_commit_author(last.get())->email,
                      .committer_name = git_commit_committer(last.get())->name,
                      .committer_email = git_commit_committer(last.get())->email,
                      .parent_count = git_commit_parentcount(last.get())};
  // The buffer belongs to libgit2 and is released only after its text has been copied into a
  // string.
  git_buf_dispose(&short_id);
  return _foreign_unless_own(makers, author_name_, author_email_);
}

}  // namespace rirorer::services::git
