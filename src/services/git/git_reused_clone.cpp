// The steps that make a clone an earlier run left what a fresh clone would
// be: its `.git` reset to what the clone wrote, the look at what is
// uncommitted, the abort of an operation left in progress, the set-aside of
// the rest, the submodules' checkout and the detach at the base. Each
// raises where git fails, so that a failed look is never read as a clean
// tree.
#include <git2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "services/git/detail/intent_to_add.hpp"
#include "services/git/detail/local_steps.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/libgit2.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

namespace {

namespace fs = std::filesystem;

// "." with each excluded pattern taken out (git's pathspec magic, as the
// commit's staging reads the same patterns).
std::vector<std::string> pathspec_without(const std::vector<std::string>& exclude_patterns) {
  std::vector<std::string> pathspec{"."};
  for (const std::string& pattern : exclude_patterns) pathspec.push_back(":(exclude)" + pattern);
  return pathspec;
}

// The entries of `git status --porcelain=v1 -z --no-renames` over the
// pathspec; content a submodule holds of its own is no change (a commit
// never carries it, nor can a stash take it). Raises when git fails.
std::vector<PorcelainEntry> status_entries(const GitCommands& commands, const std::string& local_dir,
                                           const std::vector<std::string>& pathspec, std::string_view untracked) {
  std::vector<std::string> command{"--no-optional-locks",
                                   "status",
                                   "--porcelain=v1",
                                   "-z",
                                   "--no-renames",
                                   "--untracked-files=" + std::string(untracked),
                                   "--ignore-submodules=dirty",
                                   "--"};
  command.insert(command.end(), pathspec.begin(), pathspec.end());
  // The raw listing: a path may begin or end with white space.
  const GitOutcome status = commands.run_unchecked(local_dir, command);
  if (status.exit_code != 0)
    throw core::RuntimeError(fmt::format("Cannot list the uncommitted changes of {}: git status failed (rc={}): {}",
                                         local_dir, status.exit_code, core::py_strip(status.stderr_text)));
  return _porcelain_entries(status.stdout_text);
}

// Whether a `.git` stands anywhere in the folder, its own included: only
// such a folder can hold a repository of its own. Links are not followed;
// a walk that fails counts as a find, so that git itself is asked.
bool holds_git_entry(const fs::path& folder) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(folder / ".git", error))) return true;
  fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
    if (entry->path().filename() == ".git") return true;
  return static_cast<bool>(error);
}

// The untracked folders among the entries (git names a folder it did not
// look into with a closing slash) that may hold a repository of its own.
std::set<std::string> folders_with_git(const std::string& local_dir, const std::vector<PorcelainEntry>& entries) {
  std::set<std::string> folders;
  for (const PorcelainEntry& entry : entries)
    if (entry.code == "??" && entry.path.ends_with('/') && holds_git_entry(fs::path(local_dir) / entry.path))
      folders.insert(entry.path);
  return folders;
}

// git's listing of the untracked files in the folders, the patterns left
// out: each file by itself, a repository of its own as its folder. Raises
// when git fails.
std::string untracked_in(const GitCommands& commands, const std::string& local_dir,
                         const std::set<std::string>& folders, const std::vector<std::string>& exclude_patterns) {
  std::vector<std::string> command = _untracked_listing();
  command.push_back("--");
  for (const std::string& folder : folders) command.push_back(":(literal)" + folder);
  for (const std::string& pattern : exclude_patterns) command.push_back(":(exclude)" + pattern);
  const GitOutcome listed = commands.run_unchecked(local_dir, command);
  if (listed.exit_code != 0)
    throw core::RuntimeError(fmt::format("Cannot list the untracked files of {}: git ls-files failed (rc={}): {}",
                                         local_dir, listed.exit_code, core::py_strip(listed.stderr_text)));
  return listed.stdout_text;
}

// The untracked files the patterns match, each named (none for no pattern):
// what the worker keeps in the tree itself, which stays where it is.
std::vector<std::string> untracked_excluded_files(const GitCommands& commands, const std::string& local_dir,
                                                  const std::vector<std::string>& exclude_patterns) {
  std::vector<std::string> files;
  if (exclude_patterns.empty()) return files;
  for (PorcelainEntry& entry : status_entries(commands, local_dir, exclude_patterns, "all"))
    if (entry.code == "??") files.push_back(std::move(entry.path));
  return files;
}

// The git command of the operation a repository state stands for, which
// also names it ("<command> --abort" ends it); absent for none (a bisect is
// ended by the branch's creation).
std::optional<std::string> in_progress(int state) {
  switch (state) {
    case GIT_REPOSITORY_STATE_MERGE:
      return "merge";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "cherry-pick";
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return "revert";
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
      return "rebase";
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
      return "am";
    default:
      return std::nullopt;
  }
}

// The commit of the newest stash entry; absent for none.
std::optional<std::string> newest_stash_entry(const GitCommands& commands, const std::string& local_dir) {
  const GitOutcome entry = commands.run_unchecked(local_dir, {"rev-parse", "-q", "--verify", "refs/stash"});
  if (entry.exit_code != 0) return std::nullopt;
  return core::py_strip(entry.stdout_text);
}

// The name under which a set-aside holds a `.gitmodules` that git rejects.
constexpr std::string_view GITMODULES_HELD_AS = ".gitmodules.rejected-by-git";

// The branch origin/HEAD names, as the clone recorded it; absent when it
// names none.
std::optional<std::string> origin_head_branch(const GitCommands& commands, const std::string& local_dir) {
  const GitOutcome head = commands.run_unchecked(local_dir, {"symbolic-ref", "-q", "refs/remotes/origin/HEAD"});
  const std::string target = core::py_strip(head.stdout_text);
  constexpr std::string_view prefix = "refs/remotes/origin/";
  if (head.exit_code != 0 || !target.starts_with(prefix)) return std::nullopt;
  return target.substr(prefix.size());
}

// ---- the .git of a fresh clone ----

// The entries of a configuration file as git lists them ("key\nvalue"),
// its includes not followed: what the file itself says. Absent when git
// cannot read it.
std::optional<std::vector<std::string>> config_entries(const GitCommands& commands, const std::string& local_dir,
                                                       const fs::path& file) {
  const GitOutcome listing =
      commands.run_unchecked(local_dir, {"config", "--file", file.string(), "--no-includes", "--list", "-z"});
  if (listing.exit_code != 0) return std::nullopt;
  return _nul_records(listing.stdout_text);
}

// The keys whose entries differ between the two lists, in the order met,
// each named as "removed" (none left) or "reset".
std::vector<std::string> config_changes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  const auto key_of = [](const std::string& entry) { return entry.substr(0, entry.find('\n')); };
  std::vector<std::string> unmatched_after = after;
  std::vector<std::string> keys;
  const auto note = [&](const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  for (const std::string& entry : before) {
    if (auto match = std::find(unmatched_after.begin(), unmatched_after.end(), entry);
        match != unmatched_after.end()) {
      unmatched_after.erase(match);
    } else {
      note(key_of(entry));
    }
  }
  for (const std::string& entry : unmatched_after) note(key_of(entry));
  std::vector<std::string> changes;
  for (const std::string& key : keys) {
    const bool kept = std::any_of(after.begin(), after.end(), [&](const std::string& e) { return key_of(e) == key; });
    changes.push_back("configuration key " + key + (kept ? " reset" : " removed"));
  }
  return changes;
}

// The configuration `git clone` writes, with the worker's own keys, into
// `file` (made anew).
void write_fresh_config(const fs::path& file, const std::string& origin_url,
                        const std::optional<std::string>& branch) {
  ::rirorer::git::ensure_libgit2();
  git_config* raw = nullptr;
  ::rirorer::git::check(git_config_open_ondisk(&raw, file.c_str()), "git_config_open_ondisk");
  const ::rirorer::git::Handle<git_config, git_config_free> config(raw);
  const auto set = [&](const std::string& key, std::string_view value) {
    ::rirorer::git::check(git_config_set_string(config.get(), key.c_str(), std::string(value).c_str()),
                          "git_config_set_string");
  };
  set("core.repositoryformatversion", "0");
  set("core.filemode", "true");
  set("core.bare", "false");
  set("core.logallrefupdates", "true");
  set("remote.origin.url", origin_url);
  set("remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*");
  if (branch) {
    set("branch." + *branch + ".remote", "origin");
    set("branch." + *branch + ".merge", "refs/heads/" + *branch);
  }
  for (const ConfigKey& entry : SHARED_TREE_CONFIG) set(std::string(entry.key), entry.value);
}

// Removes `path` whatever it is (a link as the link), raising on failure.
void remove_entry(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) throw core::OSError(fmt::format("Cannot remove {}: {}", path.string(), error.message()));
}

// `folder` made a real folder where it is a link or a file: its name in
// the changes.
void make_real_folder(const fs::path& folder, const std::string& shown, std::vector<std::string>& changes) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (fs::is_directory(status)) return;
  if (fs::exists(status)) {
    remove_entry(folder);
    changes.push_back(shown + (fs::is_symlink(status) ? ", a link," : ", no folder,") + " replaced by an empty folder");
  }
  fs::create_directory(folder, error);
  if (error) throw core::OSError(fmt::format("Cannot make {}: {}", folder.string(), error.message()));
}

// Every hook but git's samples removed; the hooks folder a real one.
void remove_hooks(const fs::path& git_dir, std::vector<std::string>& changes) {
  const fs::path hooks = git_dir / "hooks";
  make_real_folder(hooks, ".git/hooks", changes);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(hooks)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".sample")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    remove_entry(hooks / name);
    changes.push_back("hook " + name + " removed");
  }
}

// The paths a safe checkout of `commit_id` would not overwrite.
std::vector<std::string> checkout_conflicts(const ::rirorer::git::Repository& repo, const std::string& commit_id) {
  std::vector<std::string> paths;
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo.get(), commit_id.c_str()) != 0) return paths;
  const ::rirorer::git::ObjectHandle target(raw);
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_DRY_RUN;
  options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_payload = &paths;
  options.notify_cb = [](git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                         const git_diff_file*, void* payload) -> int {
    static_cast<std::vector<std::string>*>(payload)->emplace_back(path);
    return 0;
  };
  git_checkout_tree(repo.get(), target.get(), &options);
  return paths;
}

}  // namespace

std::vector<std::string> GitServiceLocal::reset_git_folder(const std::string& local_dir, const std::string& origin_url,
                                                           const std::string& base_branch) {
  const fs::path git_dir = fs::path(local_dir) / ".git";
  const fs::path config = git_dir / "config";
  const fs::path fresh = git_dir / "config.fresh";
  std::vector<std::string> changes;
  std::error_code error;
  // A `commondir` makes git read the configuration, hooks and refs of the
  // folder it names instead of these: it goes before git reads any of them.
  if (const fs::path commondir = git_dir / "commondir"; fs::exists(fs::symlink_status(commondir, error))) {
    remove_entry(commondir);
    changes.push_back(".git/commondir removed");
  }
  const std::optional<std::string> branch =
      base_branch.empty() ? origin_head_branch(commands_, local_dir) : std::optional<std::string>(base_branch);

  const fs::file_status status = fs::symlink_status(config, error);
  std::optional<std::vector<std::string>> before;
  if (fs::is_regular_file(status)) {
    before = config_entries(commands_, local_dir, config);
    if (!before) changes.push_back(".git/config, which git cannot read, replaced");
  } else if (fs::exists(status)) {
    changes.push_back(std::string(".git/config, ") + (fs::is_symlink(status) ? "a link," : "no file,") +
                      " replaced by a file");
  }
  // What a killed reset left beside it goes first; the file is written
  // whole, then takes the configuration's name in one rename.
  remove_entry(fresh);
  remove_entry(fs::path(fresh.string() + ".lock"));
  write_fresh_config(fresh, origin_url, branch);
  struct stat old {};
  if (fs::is_regular_file(status) && ::stat(config.c_str(), &old) == 0)
    fs::permissions(fresh, static_cast<fs::perms>(old.st_mode & 07777), error);
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) remove_entry(config);
  if (std::rename(fresh.c_str(), config.c_str()) != 0)
    core::throw_os_error(errno, "Cannot put the fresh configuration in place at " + config.string());
  if (before) {
    const std::optional<std::vector<std::string>> after = config_entries(commands_, local_dir, config);
    if (!after) throw core::RuntimeError("git cannot read the configuration written at " + config.string());
    for (std::string& change : config_changes(*before, *after)) changes.push_back(std::move(change));
  }

  remove_hooks(git_dir, changes);
  const fs::path info = git_dir / "info";
  make_real_folder(info, ".git/info", changes);
  if (fs::exists(fs::symlink_status(info / "attributes", error))) {
    remove_entry(info / "attributes");
    changes.push_back(".git/info/attributes removed");
  }
  if (!changes.empty())
    _git_logger().debug_ui("Made the .git of {} a fresh clone's: {}", local_dir, _list_text(changes));
  return changes;
}

std::vector<std::string> GitServiceLocal::list_uncommitted_paths(const std::string& local_dir,
                                                                 const std::vector<std::string>& exclude_patterns) {
  std::vector<std::string> paths;
  std::vector<PorcelainEntry> entries =
      status_entries(commands_, local_dir, pathspec_without(exclude_patterns), "normal");
  // An untracked folder that holds a repository of its own is named file by
  // file, the repository as its folder: a commit carries the files and not
  // the repository. Only such folders: a large untracked tree stays one
  // entry.
  const std::set<std::string> expanded = folders_with_git(local_dir, entries);
  for (PorcelainEntry& entry : entries)
    if (!expanded.contains(entry.path)) paths.push_back(std::move(entry.path));
  if (!expanded.empty())
    for (std::string& path : _listed_paths(untracked_in(commands_, local_dir, expanded, exclude_patterns)))
      paths.push_back(std::move(path));
  // The patterns name what the worker keeps in the tree, untracked; a
  // tracked file's change there is as much a leftover as any other.
  if (!exclude_patterns.empty())
    for (PorcelainEntry& entry : status_entries(commands_, local_dir, exclude_patterns, "no"))
      paths.push_back(std::move(entry.path));
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> GitServiceLocal::nested_repositories(const std::string& local_dir) {
  // git lists a repository of its own among the untracked entries, or
  // inside an untracked folder it names whole; only the folders that hold
  // a `.git` are listed file by file.
  const std::set<std::string> folders =
      folders_with_git(local_dir, status_entries(commands_, local_dir, {"."}, "normal"));
  if (folders.empty()) return {};
  return _nested_repository_folders(untracked_in(commands_, local_dir, folders, {}));
}

std::vector<std::string> GitServiceLocal::abort_operations_in_progress(const std::string& local_dir) {
  std::vector<std::string> aborted;
  const std::optional<std::string> operation = in_progress(Repository::open(local_dir).state());
  if (!operation) return aborted;
  _git_logger().debug_ui("Aborting the {} in progress in {}...", *operation, local_dir);
  run_git(local_dir, {*operation, "--abort"});
  aborted.push_back(*operation);
  if (const std::optional<std::string> still = in_progress(Repository::open(local_dir).state()))
    throw core::RuntimeError(fmt::format("{} still has a {} in progress after its abort", local_dir, *still));
  return aborted;
}

SetAside GitServiceLocal::set_aside_changes(const std::string& local_dir, const std::string& message,
                                            const std::vector<std::string>& exclude_patterns) {
  const std::optional<std::string> before = newest_stash_entry(commands_, local_dir);
  // An intent-to-add entry (the worker's own `add -N`, which a kill can
  // leave) makes the stash refuse the whole tree: those paths alone leave
  // the index, so that staged content stays staged in the entry.
  const GitOutcome added = commands_.run_unchecked(local_dir, INTENT_TO_ADD_LISTING);
  const std::vector<std::string> reset =
      added.exit_code == 0 ? _intent_to_add_reset(added.stdout_text) : std::vector<std::string>{};
  if (!reset.empty()) {
    const GitOutcome unstaged = commands_.run_unchecked(local_dir, reset);
    if (unstaged.exit_code != 0)
      _git_logger().warn_ui("git reset of the intent-to-add entries in {} failed (rc={}): {}", local_dir,
                            unstaged.exit_code, core::py_strip(unstaged.stderr_text));
  }
  // Only the untracked files the patterns match stay out of the entry.
  std::vector<std::string> command = as_the_service({"stash", "push", "--include-untracked", "-m", message, "--", "."});
  for (const std::string& file : untracked_excluded_files(commands_, local_dir, exclude_patterns))
    command.push_back(":(exclude,literal)" + file);
  return stash_with_gitmodules_held(local_dir, command, before);
}

SetAside GitServiceLocal::stash_with_gitmodules_held(const std::string& local_dir,
                                                     const std::vector<std::string>& command,
                                                     const std::optional<std::string>& before) {
  const auto stash = [&] {
    const GitOutcome outcome = commands_.run_unchecked(local_dir, command);
    if (outcome.exit_code != 0)
      _git_logger().warn_ui("git stash in {} failed (rc={}): {}", local_dir, outcome.exit_code,
                            core::py_strip(outcome.stderr_text + outcome.stdout_text));
    return outcome;
  };
  const auto entry_made = [&]() -> std::optional<std::string> {
    std::optional<std::string> newest = newest_stash_entry(commands_, local_dir);
    return newest == before ? std::nullopt : newest;
  };
  const GitOutcome first = stash();
  SetAside made{.entry = entry_made(), .git_said = core::py_strip(first.stderr_text), .gitmodules_held_as = {}};
  // A `.gitmodules` that git rejects stops every command that reads the
  // submodules' settings, the stash among them. Under another name it is
  // a file like any other, and the tree gets the committed one back.
  const fs::path gitmodules = fs::path(local_dir) / ".gitmodules";
  const fs::path held = fs::path(local_dir) / std::string(GITMODULES_HELD_AS);
  std::error_code error;
  if (first.exit_code == 0 || made.entry || !fs::is_regular_file(fs::symlink_status(gitmodules, error)) ||
      fs::exists(fs::symlink_status(held, error)))
    return made;
  fs::rename(gitmodules, held, error);
  if (error) return made;
  stash();
  made.entry = entry_made();
  if (made.entry)
    made.gitmodules_held_as = std::string(GITMODULES_HELD_AS);
  else if (!fs::exists(fs::symlink_status(gitmodules, error)))
    fs::rename(held, gitmodules, error);
  return made;
}

std::vector<std::string> GitServiceLocal::check_out_moved_submodules(const std::string& local_dir) {
  const GitOutcome moved = commands_.run_unchecked(local_dir, {"diff-files", "-z", "--ignore-submodules=dirty"});
  if (moved.exit_code != 0)
    throw core::RuntimeError(fmt::format("Cannot compare the submodules of {}: git diff-files failed (rc={}): {}",
                                         local_dir, moved.exit_code, core::py_strip(moved.stderr_text)));
  const std::vector<std::string> records = _nul_records(moved.stdout_text);
  std::vector<std::string> checked_out;
  for (std::size_t at = 0; at + 1 < records.size(); at += 2) {
    const std::string& meta = records[at];
    if (!meta.starts_with(":160000 160000 ")) continue;
    const std::string& path = records[at + 1];
    const std::string submodule = (fs::path(local_dir) / path).string();
    const auto refuse = [&](const std::string& why) {
      throw core::RuntimeError(fmt::format(
          "the submodule '{}' is checked out at another commit than the base records and {}; once that is saved, "
          "`git -C {} submodule update --checkout -- {}` checks out the commit the base records",
          path, why, core::shlex_quote(local_dir), core::shlex_quote(path)));
    };
    const GitOutcome own = commands_.run_unchecked(
        submodule, {"status", "--porcelain", "-z", "--untracked-files=no", "--ignore-submodules=dirty"});
    if (own.exit_code != 0) refuse("git cannot read its status: " + core::py_strip(own.stderr_text));
    if (!core::py_strip(own.stdout_text).empty()) refuse("holds changes of its own");
    const GitOutcome held = commands_.run_unchecked(submodule, {"for-each-ref", "--count=1", "--contains", "HEAD"});
    if (held.exit_code != 0 || core::py_strip(held.stdout_text).empty())
      refuse("holds a commit of its own that no reference of it holds");
    const GitOutcome recorded = commands_.run_unchecked(local_dir, {"rev-parse", "-q", "--verify", ":" + path});
    const std::string commit = core::py_strip(recorded.stdout_text);
    if (recorded.exit_code != 0 || commit.empty()) refuse("the index records no commit for it");
    const GitOutcome checkout = commands_.run_unchecked(submodule, {"checkout", "-q", "--detach", commit});
    if (checkout.exit_code != 0) refuse("its checkout failed: " + core::py_strip(checkout.stderr_text));
    _git_logger().debug_ui("Checked out the submodule {} at {} in {}", path, commit, local_dir);
    checked_out.push_back(path);
  }
  return checked_out;
}

std::string GitServiceLocal::detach_at_base(const std::string& local_dir, const std::string& base_branch) {
  std::string branch = base_branch;
  if (branch.empty()) {
    // What a fresh clone checks out: the remote's default branch as the
    // clone recorded it.
    const std::optional<std::string> head = origin_head_branch(commands_, local_dir);
    if (!head)
      throw core::RuntimeError(local_dir +
                               ": origin/HEAD names no branch, so the base to check out is unknown; name the "
                               "repository's main branch");
    branch = *head;
  }
  const Repository repo = Repository::open(local_dir);
  const std::string base = resolve_base_commit_latest(repo, local_dir, branch, std::string(DEFAULT_REMOTE_NAME));
  try {
    repo.checkout_detached(base);
  } catch (const ::rirorer::git::Libgit2Error& error) {
    const std::vector<std::string> conflicts = checkout_conflicts(repo, base);
    if (conflicts.empty()) throw;
    throw CheckoutConflictError(fmt::format("'{}' cannot be checked out ({}): files in the way: {}", branch,
                                            error.what(), _list_text(conflicts)));
  }
  _git_logger().debug_ui("Checked out '{}' at {} in {}, HEAD detached.", branch, base, local_dir);
  return base;
}

}  // namespace rirorer::services::git
