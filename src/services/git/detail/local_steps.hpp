#pragma once
// Steps of the host git service that need none of its settings. Private to
// the git service; its tests include this header.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "services/git/git_service.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::git {
class Repository;
}

namespace rirorer::services::git {

// The git service's module logger.
logging::Logger& _git_logger();

// core::InvalidValueError naming the name unless it passes git's rule for
// branch names (so it can never become an option).
void _require_branch_name(const std::string& name);
// The same for a remote name.
void _require_remote_name(const std::string& name);

// The HTTPS URL to fetch from in token mode: origin's URL, else `remote_url`
// (when the repository has no origin), each through ssh_to_https.
// core::RuntimeError when there is neither, or when the URL does not begin
// with "http" (the URL shown without credentials).
std::string _get_https_remote(const ::rirorer::git::Repository& repo,
                              const std::optional<std::string>& remote_url = std::nullopt);
// The HTTPS form of one remote URL (through ssh_to_https), failing as above.
std::string _https_form(const std::string& remote_url);

// "=== STAGED CHANGES ===" and "=== UNSTAGED CHANGES ===" blocks of the
// patches that are not empty, staged first, one empty line between them.
std::string _combine_patches(const std::string& staged_patch, const std::string& unstaged_patch);

// The text split at each line feed ("a\n" gives "a" and "").
std::vector<std::string> _split_lines(const std::string& text);
// The lines of git's output, each trimmed, the empty ones dropped.
std::vector<std::string> _nonempty_lines(const std::string& output);
// The records of a NUL-separated listing (git's `-z`), exactly as git wrote
// them: every name byte for byte, none quoted, a line feed in a name kept.
std::vector<std::string> _nul_records(const std::string& listing);
// The names of a `-z` listing of paths (`diff --name-only -z`, `ls-files -z`,
// `show --name-only -z`), the empty ones dropped.
std::vector<std::string> _listed_paths(const std::string& listing);

// The listing (without "git") of the untracked files that are not ignored,
// names as they are (-z): each file by itself, and a folder that is a git
// repository of its own as that folder with a closing slash, since git does
// not look inside it.
const std::vector<std::string>& _untracked_listing();
// The repositories of their own in such a listing ("tools/nested/"), read
// as git wrote them (a name may end in a space).
std::vector<std::string> _nested_repository_folders(const std::string& listing);
// A staging leaves such a repository out, named: it cannot be committed as
// files, and as a pointer to its commit no clone could follow it. One
// warning per folder, on `log`.
void _warn_nested_left_out(logging::Logger& log, const std::vector<std::string>& folders, const std::string& dir);
// The command (its pathspec last) with each folder left out, its name
// taken literally.
std::vector<std::string> _with_folders_left_out(std::vector<std::string> command,
                                                const std::vector<std::string>& folders);

// The git listings (without "git") whose union is what is uncommitted:
// staged, unstaged, and untracked but not ignored, each naming paths as
// they are, with -z.
const std::vector<std::vector<std::string>>& _modified_listings();

// One entry of `git status --porcelain -z`: the two columns "XY", the path,
// and for a rename or copy the source, which git writes after the path.
struct PorcelainEntry {
  std::string code;
  std::string path;
  std::optional<std::string> source;
};
std::vector<PorcelainEntry> _porcelain_entries(const std::string& listing);
// The unmerged paths of a `git status --porcelain -z` listing.
std::vector<std::string> _unmerged_paths(const std::string& listing);

// Whether a failure text tells of conflicts met while git picked commits:
// "CONFLICT" or "could not apply" as written, or "merge conflict" in any case.
bool _is_rebase_conflict(const std::string& failure);

// ['a', 'b'] as log lines show lists.
std::string _list_text(const std::vector<std::string>& items);

// Whether path patterns name at least one path (absent or empty: every path).
bool _has_patterns(const std::optional<std::vector<std::string>>& patterns);

// Who made a commit, as the amend rule reads it.
struct CommitMakers {
  std::string short_id;
  std::string author_name;
  std::string author_email;
  std::string committer_name;
  std::string committer_email;
  std::size_t parent_count = 0;
};

// The commit as a warning names it, unless it is the work of the identity
// (`name`, `email`): author and committer both that identity, and no merge.
// Another's commit with that identity as committer is one its rebase wrote.
std::optional<ForeignCommit> _foreign_unless_own(const CommitMakers& commit, const std::string& name,
                                                 const std::string& email);

// Where a clone records what it last knew of the remote's branch: the
// fetch of the branch writes it, and so does the push of it.
std::string _remote_tracking_ref(const std::string& remote_name, const std::string& branch_name);

// The push's lease on refs/heads/<branch>: replace only the recorded commit,
// or, with none recorded, only create the branch.
std::string _lease_option(const std::string& branch_name, const std::optional<std::string>& recorded_commit);

// Whether a failed push's text is git's refusal of the lease ("stale info"):
// the host's branch is not the commit the lease named, or there is one where
// the lease allowed only its creation.
bool _lease_refused(const std::string& git_text);

// What the host held of the branch when it refused the lease.
enum class LeaseRefusal {
  Moved,         // another commit than the recorded one
  Deleted,       // no branch of that name, where one was recorded
  AlreadyThere,  // a branch of that name, where none was recorded
};

// The words for a push by `git push --porcelain` (`porcelain`, its
// standard output) of the folder that git sent to another address than
// `expected` as well or instead, whether or not the ref was refused there;
// nothing when every "To <address>" is `expected`.
std::optional<std::string> _push_went_elsewhere(const std::string& local_dir, const std::string& porcelain,
                                                const std::string& expected, const std::string& ref);
// What is wrong with a push of `commit` to `ref` by `git push --porcelain`
// (`porcelain`, its standard output) of the folder that went to `expected`
// alone (_push_went_elsewhere said nothing): no update of the ref at that
// commit there ("*" new, " " fast-forward, "+" forced, "=" up to date);
// nothing when it landed. Addresses are compared as git writes them after
// "To ": the user part of an ssh-like address dropped.
std::optional<std::string> _push_landing_problem(const std::string& local_dir, const std::string& porcelain,
                                                 const std::string& expected, const std::string& ref,
                                                 const std::string& commit);

// The refused push's words, git's text after them.
std::string _lease_refusal_text(const std::string& branch_name, LeaseRefusal refusal, const std::string& git_text);

}  // namespace rirorer::services::git
