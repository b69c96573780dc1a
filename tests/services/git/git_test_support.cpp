/*
 * Builds throwaway repositories by running the git program, and puts small shell scripts named
 * `git` in front of PATH to record, alter or replace what the code under test runs. Fixture
 * commands go through git() and real_git(), whose path is looked up once at start-up, so they
 * reach the real program even while a script leads PATH. The GitSandbox constructor sets the
 * process environment that every later child inherits, so it has to run before repositories are
 * made. Each script class writes its script first and changes PATH last, and holds that change as
 * a member for its own lifetime.
 */
#include "services/git/git_test_support.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/process/process.hpp"

namespace rirorer::services::git::testing {

namespace fs = std::filesystem;

namespace {

// Resolved before any test puts a recording git first on PATH.
const std::string& real_git() {
  // The first call fixes the path for the whole run; later changes of PATH don't reach it. With no
  // git on PATH it falls back to /usr/bin/git.
  static const std::string path = process::find_program("git").value_or("/usr/bin/git");
  return path;
}
// Forces the lookup during start-up. CannedGit never calls real_git() itself, so a first lookup
// made while its script leads PATH would remember that script for the rest of the run.
[[maybe_unused]] const std::string& resolved_at_start = real_git();

// A PATH with `folder` first.
std::unique_ptr<rirorer::testing::ScopedEnv> path_first(const fs::path& folder) {
  // getenv gives null for an unset variable, and a std::string can't be built from null. The old
  // value is copied into `path` before PATH is set, because setting a variable may invalidate the
  // pointer.
  const char* old_path = std::getenv("PATH");
  const std::string path = folder.string() + ":" + (old_path ? old_path : "");
  return std::make_unique<rirorer::testing::ScopedEnv>("PATH", path.c_str());
}

}  // namespace

std::string git(const std::string& cwd, const std::vector<std::string>& args) {
  // The `-c` settings must stand before the subcommand and last for this one run. Nothing is
  // written to the repository, so a commit made by any other caller needs identify() first.
  std::vector<std::string> argv = {real_git(), "-c", "user.name=Fixture", "-c", "user.email=fixture@example.com",
                                   "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = process::run({.argv = argv, .cwd = cwd, .stdin_mode = process::StdinMode::Null},
                             std::chrono::seconds(60));
  // A failed expectation doesn't stop the test: the caller still gets whatever git printed and
  // carries on with it.
  EXPECT_TRUE(result.ok()) << fmt::format("git {}", fmt::join(args, " ")) << ": " << result.stderr_text;
  return result.stdout_text;
}

// ---- GitSandbox ----

GitSandbox::GitSandbox() {
  // home_ is initialized from tmp_, so tmp_ must stay declared before it in the class.
  fs::create_directories(home_);
  const std::string xdg = home_ + "/.config";
  auto set = [&](const char* name, const char* value) {
    env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>(name, value));
  };
  set("HOME", home_.c_str());
  set("XDG_CONFIG_HOME", xdg.c_str());
  set("GIT_CONFIG_NOSYSTEM", "1");
  // These variables outrank the settings above or the `-c` options: GIT_DIR would send a command
  // to another repository whatever its `cwd`, and GIT_AUTHOR_NAME would win over user.name.
  for (const char* name : {"GIT_CONFIG_GLOBAL", "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_TERMINAL_PROMPT",
                           "GIT_ASKPASS", "SSH_ASKPASS", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                           "GIT_COMMITTER_EMAIL", "GIT_CONFIG_COUNT"})
    set(name, nullptr);
}

std::string GitSandbox::bare_remote(const std::string& name, bool empty) {
  const std::string bare = path(name);
  // HEAD names main even in an empty repository, because git() passes init.defaultBranch=main.
  git(tmp_.str(), {"init", "-q", "--bare", bare});
  if (!empty) commit_on_remote(bare, "main", "base.txt", "base\n");
  return bare;
}

std::string GitSandbox::commit_on_remote(const std::string& bare, const std::string& branch, const std::string& file,
                                         const std::string& content) {
  // The counter gives each call a fresh clone, so the new commit starts from what the remote holds
  // now and the push is a fast-forward.
  const std::string scratch = path("scratch-" + std::to_string(++scratch_));
  git(tmp_.str(), {"clone", "-q", bare, scratch});
  // A branch the remote lacks starts as an orphan, so its first commit has no parent.
  // `--ignore-unmatch` lets the `rm` succeed when nothing is tracked, as in a clone of an empty
  // repository.
  if (!rev_parse_quiet_exists(scratch, "refs/remotes/origin/" + branch)) {
    git(scratch, {"checkout", "-q", "--orphan", branch});
    git(scratch, {"rm", "-rq", "--cached", "--ignore-unmatch", "."});
  } else {
    git(scratch, {"checkout", "-q", "-B", branch, "origin/" + branch});
  }
  write(scratch, file, content);
  git(scratch, {"add", "-A"});
  // Without `--allow-empty`, writing content that the branch already has leaves nothing to commit,
  // and the test fails in git().
  git(scratch, {"commit", "-q", "-m", "change " + file});
  git(scratch, {"push", "-q", "origin", "HEAD:refs/heads/" + branch});
  return rev_parse(scratch, "HEAD");
}

// Amending replaces the commit `at` with a sibling that has the same parent. "feature" is then no
// descendant of `at`, and a plain push over a remote branch at `at` would not be a fast-forward.
void GitSandbox::amend_feature_at(const std::string& clone, const std::string& at) {
  git(clone, {"checkout", "-q", "-B", "feature", at});
  write(clone, "feature.txt", "amended\n");
  git(clone, {"add", "-A"});
  git(clone, {"commit", "-q", "--amend", "-m", "worker's change"});
}

void GitSandbox::expect_lease_outcome(const std::string& refusal, const std::string& kept, const std::string& bare,
                                      const std::string& clone) {
  if (kept.empty()) {
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(rev_parse(bare, "feature"), rev_parse(clone, "feature"));
    EXPECT_EQ(rev_parse(clone, "refs/remotes/origin/feature"), rev_parse(clone, "feature")) << "the push is recorded";
    return;
  }
  // The words differ with what the host held (the refused-lease tables).
  EXPECT_THAT(refusal, ::testing::HasSubstr("'feature'"));
  EXPECT_THAT(refusal, ::testing::HasSubstr("was refused"));
  // "stale info" is git's own reason when the remote branch is not where the lease expects it.
  EXPECT_THAT(refusal, ::testing::HasSubstr("stale info"));
  EXPECT_EQ(rev_parse(bare, "feature"), kept) << "the commit pushed there stays";
}

bool GitSandbox::rev_parse_quiet_exists(const std::string& repo, const std::string& ref) {
  // Run directly instead of through git(), which would count a missing ref as a test failure. Here
  // the exit status is the answer.
  auto result = process::run({.argv = {real_git(), "rev-parse", "--verify", "-q", ref}, .cwd = repo},
                             std::chrono::seconds(60));
  return result.ok();
}

std::string GitSandbox::clone_of(const std::string& bare, const std::string& name) {
  const std::string clone = path(name);
  git(tmp_.str(), {"clone", "-q", bare, clone});
  return clone;
}

std::string GitSandbox::rev_parse(const std::string& repo, const std::string& rev) {
  // git ends its output with a newline; it is removed below so that ids from different calls
  // compare equal.
  std::string id = git(repo, {"rev-parse", rev});
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

std::string GitSandbox::status(const std::string& repo) { return git(repo, {"status", "--porcelain"}); }

void GitSandbox::write(const std::string& repo, const std::string& file, const std::string& content) {
  const fs::path target = fs::path(repo) / file;
  fs::create_directories(target.parent_path());
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // next git command looks.
  std::ofstream(target, std::ios::binary) << content;
}

std::string GitSandbox::read(const std::string& repo, const std::string& file) const {
  // A missing file reads as an empty string, just like an empty one.
  std::ifstream in(fs::path(repo) / file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void GitSandbox::identify(const std::string& repo) {
  git(repo, {"config", "user.name", "Worker"});
  git(repo, {"config", "user.email", "worker@example.com"});
  git(repo, {"config", "commit.gpgsign", "false"});
}

std::string GitSandbox::commit_all(const std::string& repo, const std::string& message) {
  git(repo, {"add", "-A"});
  // The two allow flags let a clean work tree or an empty message still produce a new commit.
  git(repo, {"commit", "-q", "--allow-empty", "--allow-empty-message", "-m", message});
  return rev_parse(repo, "HEAD");
}

// ---- RecordingGit ----

RecordingGit::RecordingGit(const fs::path& folder) : log_(folder / "git-calls.log") {
  fs::create_directories(folder);
  // The script ends in `exec`, so the real git's output and exit status reach the caller
  // unchanged. Paths are put between single quotes and so must not contain one.
  const fs::path script = folder / "git";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "{ printf 'CALL\\t%s\\n' \"$(pwd -P)\"; for a in \"$@\"; do printf 'ARG\\t%s\\n' \"$a\"; done; } >> '"
                        << log_.string() << "'\n"
                        << "exec '" << real_git() << "' \"$@\"\n";
  ::chmod(script.c_str(), 0755);
  path_ = path_first(folder);
}

RecordingGit::~RecordingGit() = default;

std::vector<RecordingGit::Call> RecordingGit::calls() const {
  std::vector<Call> calls;
  std::ifstream in(log_);
  std::string line;
  // An ARG line belongs to the last CALL line before it. Other lines are passed over, so an
  // argument with a line break comes back as its first line only. No log yet means no calls.
  while (std::getline(in, line)) {
    if (line.starts_with("CALL\t")) calls.push_back({line.substr(5), {}});
    else if (line.starts_with("ARG\t") && !calls.empty()) calls.back().args.push_back(line.substr(4));
  }
  // Only reads with all three words and at least four arguments go; `config user.name` stays.
  std::erase_if(calls, [](const Call& call) {
    return call.args.size() > 3 && call.args[0] == "config" && std::ranges::find(call.args, "-z") != call.args.end() &&
           std::ranges::find(call.args, "--get-regexp") != call.args.end();
  });
  return calls;
}

// Only the very first argument is compared, so a call that puts options before its subcommand is
// not found.
std::vector<RecordingGit::Call> RecordingGit::calls_with_folder_of(const std::string& command) const {
  std::vector<Call> found;
  for (const auto& call : calls())
    if (!call.args.empty() && call.args.front() == command) found.push_back(call);
  return found;
}

std::vector<std::vector<std::string>> RecordingGit::calls_of(const std::string& command) const {
  std::vector<std::vector<std::string>> found;
  for (const auto& call : calls())
    if (!call.args.empty() && call.args.front() == command) found.push_back(call.args);
  return found;
}

// ---- CannedGit ----

PlantingGit::PlantingGit(const fs::path& folder, const std::vector<std::string>& config)
    : mark_(folder / "planted") {
  fs::create_directories(folder);
  std::string args;
  for (const std::string& arg : config) args += " '" + arg + "'";
  const fs::path script = folder / "git";
  // No `exec` here, as work follows the real command; its status is saved and returned whatever
  // the planting does. The spaces around `$*` make the pattern match whole words. The mark is
  // written only after `git config` succeeds, so a failed planting is tried again at the next
  // matching call.
  std::ofstream(script) << "#!/bin/sh\n'" << real_git() << "' \"$@\"\nstatus=$?\n"
                        << "case \" $* \" in *' remote get-url --push --all '*)\n"
                        << "  [ -e '" << mark_.string() << "' ] || { '" << real_git() << "' config" << args
                        << " && : > '" << mark_.string() << "'; };;\nesac\nexit $status\n";
  ::chmod(script.c_str(), 0755);
  path_ = path_first(folder);
}

PlantingGit::~PlantingGit() = default;

bool PlantingGit::planted() const { return fs::exists(mark_); }

CannedGit::CannedGit(const fs::path& folder, const std::string& output) {
  fs::create_directories(folder);
  // Kept in a file rather than in the script's text, so the output may hold quotes or lack a final
  // newline and still comes out byte for byte.
  std::ofstream(folder / "git-output.txt", std::ios::binary) << output;
  const fs::path script = folder / "git";
  std::ofstream(script) << "#!/bin/sh\nexec cat '" << (folder / "git-output.txt").string() << "'\n";
  ::chmod(script.c_str(), 0755);
  path_ = path_first(folder);
}

CannedGit::~CannedGit() = default;

}  // namespace rirorer::services::git::testing
