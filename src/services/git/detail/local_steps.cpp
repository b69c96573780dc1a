/*
 * Turns plain text into git arguments and git's output back into decisions, for the host git
 * service. Nothing here starts git: a caller runs the argument lists built here and hands the
 * output to the parsers. Apart from the logger and two constant listings, built on first use, no
 * state is kept between calls. The NUL-separated listings share one splitter, on which the path,
 * nested-folder and status readers build. After a push, the check for other addresses comes before
 * the check that the commit landed, because the second looks only at the expected address.
 */
#include "services/git/detail/local_steps.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include <fmt/format.h>

#include "services/git/remote_url.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/libgit2.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

logging::Logger& _git_logger() {
  static logging::Logger& log = logging::get_logger("rirorer.services.git.git_service");
  return log;
}

// The ref and option builders further down join names unchecked, so a name has to pass here before
// it reaches them.
void _require_branch_name(const std::string& name) {
  if (!::rirorer::git::branch_name_is_valid(name)) throw core::InvalidValueError("Invalid branch name: " + core::py_repr(name));
}

void _require_remote_name(const std::string& name) {
  if (!::rirorer::git::remote_name_is_valid(name)) throw core::InvalidValueError("Invalid remote name: " + core::py_repr(name));
}

std::string _get_https_remote(const ::rirorer::git::Repository& repo, const std::optional<std::string>& remote_url) {
  std::string url;
  try {
    url = repo.remote_url("origin");
  } catch (const ::rirorer::git::Libgit2Error& error) {
    // Only a missing origin leads to the fallback; any other libgit2 failure is passed on, so that
    // a broken repository is not taken for one without a remote.
    if (!error.not_found()) throw;
    if (!remote_url || remote_url->empty())
      throw core::RuntimeError(
          "Remote 'origin' not found and no remote_url provided. Pass remote_url (HTTPS) to proceed.");
    url = *remote_url;
  }
  return _https_form(url);
}

// The test follows the conversion, so an ssh address is refused only when ssh_to_https could not
// turn it into an http one.
std::string _https_form(const std::string& remote_url) {
  const std::string url = ssh_to_https(remote_url);
  if (!url.starts_with("http"))
    throw core::RuntimeError("Need an HTTPS URL for PAT auth, got '" + url_without_credentials(url) +
                             "'. Pass an HTTPS URL or a convertible SSH URL.");
  return url;
}

// Patches "A" and "B" give "=== STAGED CHANGES ===\nA\n\n=== UNSTAGED CHANGES ===\nB\n"; two empty
// patches give an empty string, without headings.
std::string _combine_patches(const std::string& staged_patch, const std::string& unstaged_patch) {
  std::string combined;
  if (!staged_patch.empty()) combined += "=== STAGED CHANGES ===\n" + staged_patch + "\n";
  if (!unstaged_patch.empty()) {
    if (!combined.empty()) combined += "\n";
    combined += "=== UNSTAGED CHANGES ===\n" + unstaged_patch + "\n";
  }
  return combined;
}

std::vector<std::string> _split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // The rest after the last line feed is added even when empty, so the result has at least one
  // element, also for an empty text.
  lines.push_back(text.substr(start));
  return lines;
}

// Trimming would alter a file name that begins or ends in a blank; listings of paths go through
// _nul_records instead.
std::vector<std::string> _nonempty_lines(const std::string& output) {
  std::vector<std::string> lines;
  for (const auto& line : _split_lines(output))
    if (std::string trimmed = core::py_strip(line); !trimmed.empty()) lines.push_back(std::move(trimmed));
  return lines;
}

// NUL ends a record rather than separating two: "a\0b\0" gives "a" and "b" with no empty record
// after them, and an empty listing gives none. An empty record between two NULs is kept.
std::vector<std::string> _nul_records(const std::string& listing) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    // A last record without its NUL runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string::npos) end = listing.size();
    records.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return records;
}

std::vector<std::string> _listed_paths(const std::string& listing) {
  std::vector<std::string> paths = _nul_records(listing);
  std::erase(paths, std::string());
  return paths;
}

const std::vector<std::string>& _untracked_listing() {
  static const std::vector<std::string> listing{"ls-files", "-z", "--others", "--exclude-standard"};
  return listing;
}

// Expects the output of _untracked_listing. Without --directory, git names ordinary untracked
// files one by one, so a closing slash marks a nested repository.
std::vector<std::string> _nested_repository_folders(const std::string& listing) {
  std::vector<std::string> folders;
  for (std::string& entry : _nul_records(listing))
    if (entry.ends_with('/')) folders.push_back(std::move(entry));
  return folders;
}

void _warn_nested_left_out(logging::Logger& log, const std::vector<std::string>& folders, const std::string& dir) {
  for (const std::string& folder : folders)
    log.warn_ui("Leaving {} out of the commit of {}: it is a git repository of its own", folder, dir);
}

std::vector<std::string> _with_folders_left_out(std::vector<std::string> command,
                                                const std::vector<std::string>& folders) {
  // The literal magic keeps a "*" or "[" in a folder's name from acting as a pattern, which could
  // leave out other paths too.
  for (const std::string& folder : folders) command.push_back(":(exclude,literal)" + folder);
  return command;
}

// A file staged and then edited again appears in both the first and the second listing, so a
// caller joining them has to expect duplicates.
const std::vector<std::vector<std::string>>& _modified_listings() {
  static const std::vector<std::vector<std::string>> listings{{"diff", "--cached", "--name-only", "-z"},
                                                              {"diff", "--name-only", "-z"},
                                                              {"ls-files", "--others", "--exclude-standard", "-z"}};
  return listings;
}

std::vector<PorcelainEntry> _porcelain_entries(const std::string& listing) {
  const std::vector<std::string> records = _nul_records(listing);
  std::vector<PorcelainEntry> entries;
  for (std::size_t at = 0; at < records.size(); ++at) {
    const std::string& record = records[at];
    // An entry needs two status columns, a blank and at least one character of path, hence four
    // bytes; anything else is skipped.
    if (record.size() < 4 || record[2] != ' ') continue;
    PorcelainEntry entry{.code = record.substr(0, 2), .path = record.substr(3), .source = std::nullopt};
    // The letter may stand in either column: the index side or the work tree side.
    const bool moved = entry.code.find_first_of("RC") != std::string::npos;
    // The source is a record of its own without status columns, so it is consumed here. Left to
    // the loop, a source "my notes.txt" would pass the check above and be read as code "my" with
    // path "notes.txt". When the listing ends early, the entry stays without a source.
    if (moved && at + 1 < records.size()) entry.source = records[++at];
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> _unmerged_paths(const std::string& listing) {
  // The code pairs git gives to unmerged paths; "AA" and "DD" contain no U, so looking for that
  // letter would miss them.
  static constexpr std::array<std::string_view, 7> unmerged = {"UU", "AA", "DU", "UD", "DD", "AU", "UA"};
  std::vector<std::string> paths;
  for (PorcelainEntry& entry : _porcelain_entries(listing))
    if (std::find(unmerged.begin(), unmerged.end(), entry.code) != unmerged.end())
      paths.push_back(std::move(entry.path));
  return paths;
}

// The match rests on git's English wording; translated messages would not be recognised.
bool _is_rebase_conflict(const std::string& failure) {
  return failure.find("CONFLICT") != std::string::npos || failure.find("could not apply") != std::string::npos ||
         core::py_lower(failure).find("merge conflict") != std::string::npos;
}

std::string _list_text(const std::vector<std::string>& items) { return core::py_list_repr(items); }

bool _has_patterns(const std::optional<std::vector<std::string>>& patterns) { return patterns && !patterns->empty(); }

// A merge counts as foreign even when both identities match. With author Ann and the service as
// committer, a commit with one parent is marked as rebased by the service; the same commit with
// two parents is not.
std::optional<ForeignCommit> _foreign_unless_own(const CommitMakers& commit, const std::string& name,
                                                 const std::string& email) {
  const bool authored = commit.author_name == name && commit.author_email == email;
  const bool committed = commit.committer_name == name && commit.committer_email == email;
  const bool merge = commit.parent_count > 1;
  if (authored && committed && !merge) return std::nullopt;
  return ForeignCommit{.short_id = commit.short_id,
                       .author = commit.author_name + " <" + commit.author_email + ">",
                       .rebased_by_the_service = committed && !authored && !merge};
}

std::string _remote_tracking_ref(const std::string& remote_name, const std::string& branch_name) {
  return "refs/remotes/" + remote_name + "/" + branch_name;
}

// Naming the expected commit keeps git from taking the remote-tracking ref as the expectation,
// which any fetch may have moved. Branch "topic" at "abc" gives
// "--force-with-lease=refs/heads/topic:abc"; with none recorded the text ends at the colon, which
// git reads as "the ref must not exist".
std::string _lease_option(const std::string& branch_name, const std::optional<std::string>& recorded_commit) {
  return "--force-with-lease=refs/heads/" + branch_name + ":" + recorded_commit.value_or("");
}

bool _lease_refused(const std::string& git_text) { return git_text.find("stale info") != std::string::npos; }

std::string _lease_refusal_text(const std::string& branch_name, LeaseRefusal refusal, const std::string& git_text) {
  const std::string branch = "'" + branch_name + "'";
  switch (refusal) {
    case LeaseRefusal::Deleted:
      return "Branch " + branch +
             " is no longer on the host: it was deleted there since this run fetched or pushed it; the push was "
             "refused, so that the branch is not made again (" +
             git_text + ")";
    case LeaseRefusal::AlreadyThere:
      return "A branch " + branch +
             " is already on the host, which this run never fetched; the push, which may only create the branch, "
             "was refused, so that the commits there stay as they are (" +
             git_text + ")";
    case LeaseRefusal::Moved:
      // The words for Moved stand after the switch, so that every path returns a text.
      break;
  }
  return "Branch " + branch +
         " moved on the host since this run fetched it; the push was refused, so that the commits pushed there "
         "since stay as they are (" +
         git_text + ")";
}

namespace {

// The address as git writes it after "To " when it pushes: without the
// user part of an ssh-like address ("git@host:x" as "host:x",
// "ssh://git@host/x" as "ssh://host/x"); a local path as it is.
std::string as_git_shows(const std::string& url) {
  const std::size_t colon = url.find(':');
  const std::size_t slash = url.find('/');
  const std::size_t at = url.find('@');
  // Without a colon, or with a slash before the first one, this is a local path, in which "@" is
  // an ordinary character.
  if (colon == std::string::npos || (slash != std::string::npos && slash < colon) || at == std::string::npos)
    return url;
  const std::string rest = url.substr(at + 1);
  const std::size_t scheme = url.find("://");
  // In "host:a@b" the "@" comes after the colon and belongs to the path; no colon follows it, so
  // the address is kept whole.
  if (scheme == std::string::npos) return rest.find(':') == std::string::npos ? url : rest;
  const bool plain_scheme = std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(scheme), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
  });
  const std::size_t path = url.find('/', scheme + 3);
  if (!plain_scheme || (path != std::string::npos && path < at)) return url;
  return url.substr(0, scheme + 3) + rest;
}

}  // namespace

// Output without any "To " line also gives nothing here; _push_landing_problem then reports the
// missing update.
std::optional<std::string> _push_went_elsewhere(const std::string& local_dir, const std::string& porcelain,
                                                const std::string& expected, const std::string& ref) {
  const std::string shown = as_git_shows(expected);
  std::string addresses;
  for (const std::string& line : core::splitlines(porcelain))
    if (line.starts_with("To ") && line.substr(3) != shown) addresses += (addresses.empty() ? "" : ", ") + line.substr(3);
  if (addresses.empty()) return std::nullopt;
  return fmt::format("The push of {} went to {}, not to the remote recorded for it, {}; {} is not confirmed there",
                     local_dir, addresses, expected, ref);
}

// The source side of the update must be the commit itself, so the push has to be given as
// "<commit>:<ref>"; one that names a branch as its source never matches.
std::optional<std::string> _push_landing_problem(const std::string& local_dir, const std::string& porcelain,
                                                 const std::string& expected, const std::string& ref,
                                                 const std::string& commit) {
  const std::string shown = as_git_shows(expected);
  std::string to;
  std::string outcome;
  bool landed = false;
  for (const std::string& line : core::splitlines(porcelain)) {
    if (line.starts_with("To ")) {
      // The update lines after a "To " line belong to that address until the next one.
      to = line.substr(3);
      continue;
    }
    // An update line is flag, tab, "from:to", tab, summary. The search starts at 2 to pass the tab
    // behind the flag, so "*\tabc:refs/heads/topic\t[new branch]" yields "abc:refs/heads/topic".
    const std::size_t tab = line.find('\t', 2);
    if (to != shown || line.size() < 2 || line[1] != '\t' || line.substr(2, tab - 2) != commit + ":" + ref) continue;
    outcome = line;
    // Other flags, such as "!" for a refused update, leave this false, and the kept line is quoted
    // in the message.
    landed = std::string_view(" +*=").find(line[0]) != std::string_view::npos;
  }
  if (landed) return std::nullopt;
  return fmt::format("The push of {} to the remote recorded for it, {}, did not leave {} at {}{}", local_dir, expected,
                     ref, commit, outcome.empty() ? " (git names no such update there)" : " (git: " + outcome + ")");
}

}  // namespace rirorer::services::git
