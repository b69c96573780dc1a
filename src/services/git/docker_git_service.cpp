// The container git service: its runner, the identity set-up, branches,
// staging and commits.
#include "services/git/docker_git_service.hpp"

#include <csignal>
#include <charconv>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/git/detail/docker_steps.hpp"
#include "services/git/detail/intent_to_add.hpp"
#include "services/git/detail/local_steps.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/http/url.hpp"
#include "support/process/process.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::services::git {

namespace {

// The exit status as a number: a signal that ended the child counts as its
// negated number; a child cut off by the time limit never counts as success.
int returncode_of(const process::RunResult& run) {
  // A child ended by signal 9 yields -9, so a negative result means a signal or the cut-off below
  // and a positive one is the command's own exit status.
  if (run.status.signal) return -*run.status.signal;
  // With neither a signal nor a code there is no proof of success, so the fallback is a non-zero
  // value that callers comparing with 0 treat as failure.
  const int code = run.status.code.value_or(-SIGKILL);
  // A command may still exit with 0 while the limit is cutting it off. That 0 is replaced, but a
  // non-zero code is kept because it already reads as failure.
  return run.timed_out && code == 0 ? -SIGKILL : code;
}

}  // namespace

// The reference is bound on the first call and reused by later ones, so the logger is looked up
// once.
logging::Logger& _docker_git_logger() {
  static logging::Logger& log = logging::get_logger(DOCKER_GIT_LOGGER);
  return log;
}

// Accepts what surrounds a plain decimal number in command output: " +12\n" is stripped to "+12"
// and gives 12. Empty text, "12abc" and a number too large for long long all throw
// InvalidValueError with the stripped text quoted.
long long _parse_count(const std::string& text) {
  const std::string stripped = core::py_strip(text);
  long long value = 0;
  const char* begin = stripped.data();
  const char* end = begin + stripped.size();
  // std::from_chars takes a leading minus but not a leading plus, so the plus is stepped over by
  // hand.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // The ptr test rejects trailing characters: for "12abc" the conversion itself succeeds with 12
  // but stops at the "a".
  if (stripped.empty() || ec != std::errc() || ptr != end)
    throw core::InvalidValueError("invalid literal for int() with base 10: " + core::py_repr(stripped));
  return value;
}

DockerGitService::DockerGitService(std::string author_name, std::string author_email,
                                   std::string personal_access_token, std::string container_name,
                                   std::optional<std::string> working_dir, DockerGitSettings settings)
    : author_name_(std::move(author_name)),
      author_email_(std::move(author_email)),
      personal_access_token_(std::move(personal_access_token)),
      container_name_(std::move(container_name)),
      working_dir_(std::move(working_dir)),
      settings_(std::move(settings)) {
  // After this line the record pointer is never null. A record passed in by the caller is kept, so
  // several services can share one.
  if (!settings_.branch_record) settings_.branch_record = std::make_shared<BranchRecord>();
  // An empty token means that none was given, and there is then nothing to register as a secret.
  if (!personal_access_token_.empty()) {
    utils::register_secret(personal_access_token_);
    // The form a token takes as a password in a remote URL.
    utils::register_secret(http::url_quote(personal_access_token_));
  }
}

// ---- the runner ----

std::string DockerGitService::hide_token(std::string_view text) const {
  std::string out(text);
  // Searching for an empty string matches at every position, so without this return the loop below
  // would fill the text with marks.
  if (personal_access_token_.empty()) return out;
  // The token as it is, and as it stands as a password in a remote URL.
  for (const std::string& token : {personal_access_token_, http::url_quote(personal_access_token_)}) {
    // The step of 8 is the length of "[HIDDEN]", so the search resumes behind the mark and cannot
    // match inside it. With the token "abc", "x abc y abc" first becomes "x [HIDDEN] y abc", and
    // the next search starts at index 10. Change the mark and the step together.
    for (std::size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + 8))
      out.replace(at, token.size(), "[HIDDEN]");
  }
  return out;
}

// Always throws, so code after a call to it is not reached. Masking happens here, which lets
// callers append raw stderr to their message.
void DockerGitService::fail(const std::string& message) const { throw core::Error(hide_token(message)); }

void DockerGitService::fail_runtime(const std::string& message) const {
  throw core::RuntimeError(hide_token(message));
}

// Builds the full client call. With container "box" and working directory "/repo", {"git",
// "status"} becomes docker exec box git -C /repo status. Without a working directory, or for a
// program other than git, the command follows the container name unchanged.
std::vector<std::string> DockerGitService::docker_argv(const std::vector<std::string>& command) const {
  std::vector<std::string> argv = {"docker", "exec", container_name_};
  auto rest = command.begin();
  if (core::has_text(working_dir_) && !command.empty() && command.front() == "git") {
    argv.insert(argv.end(), {"git", "-C", *working_dir_});
    // The "git" of the command was already written together with -C, so the copy starts at its
    // second word.
    ++rest;
  }
  argv.insert(argv.end(), rest, command.end());
  return argv;
}

// Expects a finished argument list from docker_argv and runs it as it stands. A non-zero exit is
// reported in the result, not thrown, so the caller decides whether it matters.
DockerRunResult DockerGitService::execute(const std::vector<std::string>& docker_argv, bool capture_output,
                                          std::optional<std::chrono::nanoseconds> time_limit) {
  process::SpawnOptions options{.argv = docker_argv};
  // The child cannot read this process's own input, so nothing in it can sit waiting for a typed
  // answer there.
  options.stdin_mode = process::StdinMode::Null;
  options.group = process::GroupMode::NewSession;
  // Inherited output goes straight to this process's streams, so a caller that needs to read the
  // text must ask for capture.
  if (!capture_output) options.stdout_mode = options.stderr_mode = process::OutputMode::Inherit;
  process::RunResult run = process::run(std::move(options), time_limit);
  DockerRunResult result{returncode_of(run), std::move(run.stdout_text), std::move(run.stderr_text)};
  // The note joins whatever stderr held, so error messages built from it show the cause. A limit
  // of 90 seconds is printed as "90" and one of 1500 milliseconds as "1.5".
  if (run.timed_out && time_limit)
    result.stderr_text += fmt::format("Timed out after {:g} seconds; the docker client was killed.",
                                      std::chrono::duration<double>(*time_limit).count());
  return result;
}

// Only the logged copies are masked. The result goes back with its raw text, because callers parse
// it, so a caller that shows it must mask it first.
DockerRunResult DockerGitService::run_logged(const std::vector<std::string>& command, bool capture_output,
                                             std::optional<std::chrono::nanoseconds> time_limit) {
  auto& log = _docker_git_logger();
  const std::vector<std::string> argv = docker_argv(command);
  log.debug("Running command: {}", hide_token(fmt::format("{}", fmt::join(argv, " "))));
  DockerRunResult result = execute(argv, capture_output, time_limit);
  // Failures that a caller expects are logged as errors too, such as the first local try in
  // checkout_branch. An error line here does not by itself mean that the whole operation failed.
  if (result.returncode != 0) {
    log.error("Command failed with return code {}", result.returncode);
    log.error("stdout: {}", hide_token(result.stdout_text));
    log.error("stderr: {}", hide_token(result.stderr_text));
  }
  return result;
}

// No time limit applies, so the call waits until the command ends.
DockerRunResult DockerGitService::run_command(const std::vector<std::string>& command, bool capture_output) {
  return run_logged(command, capture_output, std::nullopt);
}

// Used for the fetches, which can hang on the far side. Output is always captured because the
// callers quote stderr in their errors.
DockerRunResult DockerGitService::run_network_command(const std::vector<std::string>& command) {
  return run_logged(command, true, settings_.network_time_limit);
}

// For commands where a non-zero exit must stop the operation: it throws core::Error made of the
// prefix and stderr, and otherwise hands over stdout unstripped.
std::string DockerGitService::run_checked(const std::vector<std::string>& command, const std::string& failure_prefix) {
  DockerRunResult result = run_command(command);
  if (result.returncode != 0) fail(failure_prefix + result.stderr_text);
  // The local result is deliberately not const, so its text can be moved out rather than copied.
  return std::move(result.stdout_text);
}

// ---- the identity ----

void DockerGitService::setup_git_config() {
  try {
    // Without --global, git writes the name and email to the configuration of the repository it
    // runs in, so that repository must exist by now.
    run_checked({"git", "config", "user.name", author_name_}, "Failed to set git user.name: ");
    run_checked({"git", "config", "user.email", author_email_}, "Failed to set git user.email: ");
    // Set only after both writes succeed. If the email fails, the flag stays false and the next
    // ensure_git_configured writes both again.
    git_configured_ = true;
    _docker_git_logger().debug("Git configuration setup completed successfully.");
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error setting up git configuration: {}", hide_token(error.what()));
    throw;
  }
}

// The flag belongs to this object, so the identity is written once per service and not before each
// command.
void DockerGitService::ensure_git_configured() {
  if (!git_configured_) setup_git_config();
}

// ---- what the container service does not do ----

void DockerGitService::clone_repository(const std::string&, const std::string&, const std::optional<std::string>&) {
  throw core::NotImplementedError("This method should be implemented by subclasses");
}

// The container's own push checks its remote's host; the record is the host
// service's, made at the clone step.
void DockerGitService::record_remote(const std::string&, const std::optional<std::string>&) {
  throw core::NotImplementedError("This method should be implemented by subclasses");
}

std::vector<RelatedCommit> DockerGitService::find_related_commits_by_text(const std::string&, const std::string&, int,
                                                                          int) {
  throw core::NotImplementedError("This method should be implemented by subclasses.");
}

// ---- branches ----

void DockerGitService::create_and_checkout_branch(const std::string&, const std::string& branch_name,
                                                  const std::string& from_branch) {
  auto& log = _docker_git_logger();
  try {
    // Both names are checked before any command is built from them. The checks sit inside the try
    // so that a refused name is logged like other failures.
    _require_branch_name(branch_name);
    _require_branch_name(from_branch);
    ensure_git_configured();
    // For "fix" from "main", this first tries the local "main". Any failure leads to the fetch,
    // even when "fix" already exists; the second checkout then fails as well and its stderr is
    // what gets reported.
    DockerRunResult checkout = run_command({"git", "checkout", "-b", branch_name, from_branch});
    if (checkout.returncode != 0) {
      // Only when the local copy cannot serve: the remote's copy, fetched
      // with whatever credentials the container has.
      const DockerRunResult fetch = run_network_command({"git", "fetch", "origin", from_branch});
      if (fetch.returncode != 0) fail("Failed to fetch branch '" + from_branch + "': " + fetch.stderr_text);
      checkout = run_command({"git", "checkout", "-b", branch_name, "origin/" + from_branch});
    }
    // One check serves both paths, since the retry overwrites the result of the first try.
    if (checkout.returncode != 0) fail("Failed to create and checkout branch: " + checkout.stderr_text);
    log.debug("Branch '{}' created and checked out successfully.", branch_name);
  } catch (const std::exception& error) {
    log.error("Error creating branch '{}': {}", branch_name, error.what());
    throw;
  }
}

void DockerGitService::checkout_branch(const std::string&, const std::string& branch_name) {
  auto& log = _docker_git_logger();
  try {
    _require_branch_name(branch_name);
    ensure_git_configured();
    // Success here avoids the network altogether, so an existing local branch is used as it
    // stands, without being brought up to date.
    if (run_command({"git", "checkout", branch_name}).returncode == 0) {
      log.debug("Checked out to existing local branch '{}'.", branch_name);
      return;
    }
    const DockerRunResult fetch = run_network_command({"git", "fetch", "origin", branch_name});
    if (fetch.returncode != 0) fail("Failed to fetch from remote: " + fetch.stderr_text);
    // The fetch must come first, as it is what brings origin/<branch> up to date for the new local
    // branch to start from.
    run_checked({"git", "checkout", "-b", branch_name, "origin/" + branch_name},
                "Failed to checkout branch '" + branch_name + "': ");
    log.debug("Checked out to branch '{}' from remote.", branch_name);
  } catch (const std::exception& error) {
    log.error("Error checking out branch '{}': {}", branch_name, error.what());
    throw;
  }
}

// ---- staging ----

std::vector<std::string> DockerGitService::nested_repositories(const std::string&) {
  std::vector<std::string> listing{"git"};
  // The two iterators come from separate calls, which is valid only while _untracked_listing
  // returns a reference to one lasting container. It supplies the words after "git", and the
  // leading "git" is what makes docker_argv add the working directory.
  listing.insert(listing.end(), _untracked_listing().begin(), _untracked_listing().end());
  return _nested_repository_folders(run_checked(listing, "Failed to list the untracked files: "));
}

void DockerGitService::stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) {
  auto& log = _docker_git_logger();
  log.debug_ui("Staging all changes in the repository at {}...", local_dir);
  try {
    ensure_git_configured();
    // The status is read for the log only. Its return code is ignored, so a failing status does
    // not stop the staging.
    log.debug_ui("Git status before staging:\n{}", run_command({"git", "status", "--porcelain"}).stdout_text);
    // A repository of its own inside the folder is left out, named, and
    // the rest is staged.
    const std::vector<std::string> nested = nested_repositories(local_dir);
    _warn_nested_left_out(log, nested, local_dir);
    // The nested folders had to be listed before this add, because the listing covers untracked
    // files only. The "." is the working directory when one is set.
    run_checked(_with_folders_left_out({"git", "add", "--", "."}, nested), "Failed to stage changes: ");
    if (_has_patterns(exclude_patterns)) {
      log.debug_ui("Unstaging excluded patterns: {}", _list_text(*exclude_patterns));
      // Exclusion works by staging everything first and then taking each pattern out of the index
      // again. The files on disk are not touched, and a pattern that fails is skipped without
      // stopping the rest.
      for (const std::string& pattern : *exclude_patterns) {
        if (run_command({"git", "restore", "--staged", "--", pattern}).returncode == 0)
          log.debug("Unstaged excluded pattern: {}", pattern);
        else
          log.warning("Pattern '{}' not in index (likely already in .gitignore), skipping", pattern);
      }
    }
    log.debug_ui("Changes staged successfully. Git status after staging:\n{}",
                 run_command({"git", "status", "--porcelain"}).stdout_text);
    log.debug("All changes staged successfully.");
  } catch (const std::exception& error) {
    log.error("Error staging changes: {}", error.what());
    throw;
  }
}

void DockerGitService::pre_stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) {
  auto& log = _docker_git_logger();
  log.debug_ui("Preview staging all changes in the repository at {}...", local_dir);
  try {
    ensure_git_configured();
    // With -N git records only that a new path will be added, not its content, so new files show
    // up in a plain git diff. These are the entries that reset_index later clears.
    run_checked(_with_folders_left_out({"git", "add", "-N", "--", "."}, nested_repositories(local_dir)),
                "Failed to preview stage changes: ");
    if (_has_patterns(exclude_patterns)) {
      log.debug_ui("Preview staging with exclusions: {}", _list_text(*exclude_patterns));
      // Results are ignored on purpose: a pattern that matches nothing in the index is no reason
      // to stop a preview.
      for (const std::string& pattern : *exclude_patterns) run_command({"git", "restore", "--staged", "--", pattern});
    }
    log.debug("Preview changes staged successfully.");
  } catch (const std::exception& error) {
    log.error("Error preview staging changes: {}", error.what());
    throw;
  }
}

// Failures end as a warning and are not passed on, unlike in the staging methods, so a caller
// cannot tell from this call whether the index was really reset.
void DockerGitService::reset_index(const std::string&) {
  try {
    _docker_git_logger().debug("Resetting index (clears intent-to-add entries)...");
    // What was staged before the preview stays staged.
    std::vector<std::string> listing{"git"};
    listing.insert(listing.end(), INTENT_TO_ADD_LISTING.begin(), INTENT_TO_ADD_LISTING.end());
    const DockerRunResult added = run_command(listing);
    if (added.returncode != 0) throw core::RuntimeError("git diff-files failed: " + added.stderr_text);
    std::vector<std::string> reset = _intent_to_add_reset(added.stdout_text);
    // An empty list means there are no preview entries to clear. Running it regardless would leave
    // a command made of "git" alone.
    if (!reset.empty()) {
      reset.insert(reset.begin(), "git");
      run_command(reset);
    }
  } catch (const std::exception& error) {
    _docker_git_logger().warning("Error resetting index: {}", error.what());
  }
}

// The remote and branch come from the arguments, whatever the method's name suggests. Uncommitted
// changes to tracked files are lost, while untracked files generally stay.
void DockerGitService::reset_to_origin_main(const std::string&, const std::string& remote_name,
                                            const std::string& branch_name) {
  auto& log = _docker_git_logger();
  try {
    _require_remote_name(remote_name);
    _require_branch_name(branch_name);
    ensure_git_configured();
    // The reset below uses the local copy of the remote branch, so without this fetch it could go
    // back to an outdated state.
    const DockerRunResult fetch = run_network_command({"git", "fetch", remote_name, branch_name});
    if (fetch.returncode != 0) fail("Failed to fetch from remote: " + fetch.stderr_text);
    log.debug("Fetched latest changes from {}/{}.", remote_name, branch_name);
    // With "origin" and "main" the target is origin/main. The branch currently checked out is the
    // one that moves, whatever its name.
    run_checked({"git", "reset", "--hard", remote_name + "/" + branch_name},
                "Failed to reset to " + remote_name + "/" + branch_name + ": ");
    log.debug("Successfully reset to {}/{}.", remote_name, branch_name);
  } catch (const std::exception& error) {
    log.error("Error resetting to {}/{}: {}", remote_name, branch_name, error.what());
    throw;
  }
}

// ---- commits ----

namespace {

// Git exits with a non-zero status when there is nothing to commit, so only its wording separates
// that from a real failure. The match relies on git's English text.
bool nothing_to_commit(const DockerRunResult& result) {
  return result.stdout_text.find("nothing to commit") != std::string::npos ||
         result.stderr_text.find("nothing to commit") != std::string::npos;
}

}  // namespace

void DockerGitService::create_commit(const std::string&, const std::string& commit_message) {
  auto& log = _docker_git_logger();
  ensure_git_configured();
  // The message travels as a single argument with no shell in between, so quotes and line breaks
  // in it need no escaping.
  const DockerRunResult result = run_command({"git", "commit", "-m", commit_message});
  if (result.returncode == 0) {
    log.debug("Commit created successfully: {}", hide_token(commit_message));
    return;
  }
  // Having nothing to commit counts as a normal end. The caller gets no sign of it, so a return
  // does not prove that a new commit exists.
  if (nothing_to_commit(result)) {
    log.debug("No changes to commit.");
    return;
  }
  // The text is masked once, before it is both logged and thrown, which is why core::Error is
  // thrown directly here instead of through fail.
  const std::string message =
      hide_token(fmt::format("Failed to create commit: returncode={}, stdout='{}', stderr='{}', commit_message='{}'",
                             result.returncode, result.stdout_text, result.stderr_text, commit_message));
  log.error_ui("{}", message);
  throw core::Error(message);
}

// The short form keeps the existing commit message.
void DockerGitService::amend_commit(const std::string& local_dir) { amend_commit(local_dir, true); }

void DockerGitService::amend_commit(const std::string&, bool no_edit) {
  auto& log = _docker_git_logger();
  ensure_git_configured();
  // An amend keeps the old author unless told otherwise, so the author is named here. The
  // committer comes from the identity set by ensure_git_configured.
  std::vector<std::string> command = {"git", "commit", "--amend",
                                      "--author=" + author_name_ + " <" + author_email_ + ">"};
  if (no_edit) command.emplace_back("--no-edit");
  log.debug("Running amend command: {}", hide_token(fmt::format("{}", fmt::join(command, " "))));
  const DockerRunResult result = run_command(command);
  if (result.returncode == 0) {
    log.debug("Commit amended successfully (message unchanged)");
    return;
  }
  if (nothing_to_commit(result)) {
    log.debug("No changes to amend.");
    return;
  }
  const std::string message = hide_token(fmt::format("Failed to amend commit: returncode={}, stdout='{}', stderr='{}'",
                                                     result.returncode, result.stdout_text, result.stderr_text));
  log.error_ui("{}", message);
  throw core::Error(message);
}

std::optional<ForeignCommit> DockerGitService::foreign_last_commit(const std::string&) {
  // A repository without commits has no HEAD to read, and git show would fail on it; no commit
  // also means no foreign one.
  if (!reference_commit("HEAD")) return std::nullopt;
  // Six lines are asked for: short id, parent ids, author name and email, committer name and
  // email. Stripping also removes an empty last line, so a commit without a committer email gives
  // five lines and is reported as "unknown" below.
  const std::vector<std::string> lines = _split_lines(core::py_strip(
      run_checked({"git", "show", "-s", "--format=%h%n%p%n%an%n%ae%n%cn%n%ce", "HEAD"}, "Failed to read HEAD: ")));
  // Names and emails never hold a line break; a reading that is not six
  // lines is nobody's known work.
  if (lines.size() != 6) return ForeignCommit{.short_id = lines.front(), .author = "unknown"};
  // The parent ids share one line, separated by spaces: two ids mean a merge, and the empty line
  // of a first commit counts as 0.
  const std::size_t parents = lines[1].empty() ? 0 : core::py_split(lines[1]).size();
  return _foreign_unless_own({.short_id = lines[0],
                              .author_name = lines[2],
                              .author_email = lines[3],
                              .committer_name = lines[4],
                              .committer_email = lines[5],
                              .parent_count = parents},
                             author_name_, author_email_);
}

// ---- readers ----

std::string DockerGitService::get_current_branch() {
  try {
    // On a detached HEAD git prints nothing and still succeeds, so the result is then an empty
    // string and not an error.
    return core::py_strip(run_checked({"git", "branch", "--show-current"}, "Failed to get current branch: "));
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error getting current branch: {}", error.what());
    throw;
  }
}

std::string DockerGitService::check_git_status() {
  try {
    // An empty result means that git has no changes to report; a failed command throws instead, so
    // the two cannot be confused.
    return core::py_strip(run_checked({"git", "status", "--porcelain"}, "Failed to get git status: "));
  } catch (const std::exception& error) {
    _docker_git_logger().error("Error checking git status: {}", error.what());
    throw;
  }
}

}  // namespace rirorer::services::git
