#pragma once
// A "container" for the container git service's tests: the fake `docker`
// first on PATH runs each command on this machine, in a folder of its own,
// so repositories, conflicts, stashes and pushes are real. "GitHub" is a
// local bare repository that a private global git configuration puts behind
// the token-carrying URLs only; the plain URLs lead to a closed loopback
// proxy, so a push or fetch that lands proves that the token reached the
// URL (and nothing leaves the machine). Tests of the plain fetches point
// origin at the bare repository's folder instead.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/git/docker_git_service.hpp"
#include "services/git/git_test_support.hpp"

namespace rirorer::services::git::testing {

inline constexpr const char* CONTAINER = "dev-box";
inline constexpr const char* GITHUB_URL = "https://github.com/o/r.git";

class DockerSandbox : public GitSandbox {
 public:
  DockerSandbox();

  // The service on the work repository (git -C <work_>) with TEST_TOKEN.
  DockerGitService service(std::optional<std::string> working_dir, DockerGitSettings settings = {}) const;
  DockerGitService service() const { return service(work_); }

  // The argument vectors the fake docker was called with (after "docker"),
  // and only the commands they ran (after "exec <container>").
  std::vector<std::vector<std::string>> docker_calls() const;
  std::vector<std::string> commands() const;  // blank-joined, without "git" and "-C <dir>"
  void forget_calls() const;
  // Sets a FAKE_DOCKER_* variable for the rest of the test (null unsets it).
  void set_docker_env(const std::string& name, const char* value);

  std::string remote_url(const std::string& remote = "origin") const;

  // Puts a server behind Bitbucket's token-carrying URL: origin becomes
  // `saved_url` (a bitbucket.org remote of "o/r"), and git maps
  // "https://x-token-auth:<TEST_TOKEN>@bitbucket.org/" to `served` with
  // those credentials (server.url("github/") of a server that serves the
  // repositories below tmp_ to "x-token-auth:<TEST_TOKEN>" only).
  void route_bitbucket(const std::string& served, const std::string& saved_url);

  std::string github_;     // the bare repository behind GITHUB_URL
  std::string work_;       // its clone: the repository inside the "container"
  std::string default_;    // the container's default working folder (no repository)

 private:
  std::string log_;
  std::vector<std::unique_ptr<rirorer::testing::ScopedEnv>> env_;
};

}  // namespace rirorer::services::git::testing
