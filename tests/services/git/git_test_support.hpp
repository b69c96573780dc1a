#pragma once
// Real repositories for the git service's tests: a private git set-up, bare
// remotes, a loopback smart-HTTP server that asks for a token, and a
// recording `git` first on PATH.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/git/git_service_local.hpp"
#include "testing/services/git/smart_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::git::testing {

// git <args> in `cwd` with a fixed identity and branch name; the test fails
// when git does. Runs the real program, never the recording one.
std::string git(const std::string& cwd, const std::vector<std::string>& args);

// A temporary folder and a git set-up of its own (private HOME, no system
// configuration, no inherited git variables) for one test.
class GitSandbox : public ::testing::Test {
 public:
  GitSandbox();

  std::string path(const std::string& name) const { return (tmp_.path() / name).string(); }
  // A bare repository `name` whose HEAD is main; with a first commit on main
  // (file "base.txt") unless `empty`.
  std::string bare_remote(const std::string& name = "origin.git", bool empty = false);
  // Adds a commit on `branch` of the bare repository (made from a scratch
  // clone) writing `file` with `content`; returns the commit id.
  std::string commit_on_remote(const std::string& bare, const std::string& branch, const std::string& file,
                               const std::string& content);
  // A clone of the bare repository made by git itself.
  std::string clone_of(const std::string& bare, const std::string& name = "clone");
  std::string head_of(const std::string& repo, const std::string& rev = "HEAD") { return rev_parse(repo, rev); }
  std::string rev_parse(const std::string& repo, const std::string& rev);
  bool rev_parse_quiet_exists(const std::string& repo, const std::string& ref);
  // `git status --porcelain` of the work tree.
  std::string status(const std::string& repo);
  void write(const std::string& repo, const std::string& file, const std::string& content);
  std::string read(const std::string& repo, const std::string& file) const;
  // Gives the clone's own configuration an identity, as a worker host's git
  // set-up has one, for the commits that git makes itself (rebase, stash).
  void identify(const std::string& repo);
  // Commits everything in the work tree with `message`; returns the commit id.
  std::string commit_all(const std::string& repo, const std::string& message);

  // For the tables of the push's lease, on either service: the clone on a
  // new "feature" at the commit `at` with the worker's change folded into
  // it, as a follow-up leaves it.
  void amend_feature_at(const std::string& clone, const std::string& at);
  // What the push of "feature" under its lease left: with `kept` empty, the
  // remote's branch and the clone's record of it at the clone's branch;
  // otherwise the refusal naming the branch, and the remote's branch still
  // at `kept`.
  void expect_lease_outcome(const std::string& refusal, const std::string& kept, const std::string& bare,
                            const std::string& clone);

  rirorer::testing::TempDir tmp_;

 private:
  std::string home_ = (tmp_.path() / "home").string();
  std::vector<std::unique_ptr<rirorer::testing::ScopedEnv>> env_;
  int scratch_ = 0;
};

// The git service's logger, and the token the test servers accept.
inline constexpr const char* SERVICE_LOGGER = "rirorer.services.git.git_service";
inline constexpr const char* TEST_TOKEN = "pat-Secr3tValue";

// A sandbox with a service of each strategy (the PAT one holds TEST_TOKEN).
class ServiceSandbox : public GitSandbox {
 public:
  GitServiceLocal host_{"Bot", "bot@example.com", std::nullopt, data::GitRemoteStrategy::HOST};
  GitServiceLocal pat_{"Bot", "bot@example.com", std::string(TEST_TOKEN), data::GitRemoteStrategy::PAT};
};

// The loopback smart-HTTP server, shared with the command line's tests.
using rirorer::testing::SmartHttpServer;

// A `git` first on PATH that writes the working folder and arguments of each
// call to a log and then runs the real git.
class RecordingGit {
 public:
  explicit RecordingGit(const std::filesystem::path& folder);
  ~RecordingGit();

  struct Call {
    std::string cwd;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
  };
  // The calls in order, without the configuration reads (`config -z
  // --get-regexp`) that the git runner makes beside the commands.
  std::vector<Call> calls() const;
  // The argument vectors whose first argument is `command`.
  std::vector<std::vector<std::string>> calls_of(const std::string& command) const;
  // The same calls with their folders.
  std::vector<Call> calls_with_folder_of(const std::string& command) const;

 private:
  std::filesystem::path log_;
  std::unique_ptr<rirorer::testing::ScopedEnv> path_;
};

// A `git` first on PATH that runs the real git and, the first time it has
// answered a push's address check (`remote get-url --push --all`), runs
// `git config <config...>` in the repository that call named: a key that
// the customer's code plants between the check and the push.
class PlantingGit {
 public:
  PlantingGit(const std::filesystem::path& folder, const std::vector<std::string>& config);
  ~PlantingGit();
  bool planted() const;

 private:
  std::filesystem::path mark_;
  std::unique_ptr<rirorer::testing::ScopedEnv> path_;
};

// A `git` first on PATH that prints `output` and exits 0, whatever it is asked.
class CannedGit {
 public:
  CannedGit(const std::filesystem::path& folder, const std::string& output);
  ~CannedGit();

 private:
  std::unique_ptr<rirorer::testing::ScopedEnv> path_;
};

}  // namespace rirorer::services::git::testing
