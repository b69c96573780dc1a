#pragma once
// A "container" for the container git service's tests: the fake `docker`
// first on PATH runs each command on this machine, in a folder of its own,
// so repositories, conflicts, stashes and pushes are real. "GitHub" is a
// local bare repository that the test network (HttpsRoutes) puts behind
// the token-carrying URLs only; the plain URLs lead nowhere, so a push or
// fetch that lands proves that the token reached the URL (and nothing
// leaves the machine). The route is no rewrite in git's configuration, so
// git names the address it was given ("To https://github.com/o/r.git").
// Tests of the plain fetches point origin at the bare repository's folder
// instead.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/git/docker_git_service.hpp"
#include "services/git/git_test_support.hpp"

namespace rirorer::services::git::testing {

inline constexpr const char* CONTAINER = "dev-box";
inline constexpr const char* GITHUB_URL = "https://github.com/o/r.git";

// The network of the tests' git for HTTPS addresses: a folder to give git
// as GIT_EXEC_PATH, whose `git-remote-https` serves each address from the
// route of its host and credentials, and leaves every other address without
// one (git fails: "no route to <host>"). git itself does the rest (the
// push, its lines, its credentials), and names the address as it was given.
//
//   HttpsRoutes routes(folder);             // make_links: links to git's own programs
//   routes.add("github.com", "tok", "/srv/"); // https://tok@github.com/<p>: the repository /srv/<p>
//   routes.add("elsewhere.example", "-", "/srv/other.git");  // every path: that repository
//   routes.add("bitbucket.org", "u:tok", "http://127.0.0.1:<port>/root/");  // over HTTP, same credentials
//   GIT_EXEC_PATH=<routes.exec_path()>
class HttpsRoutes {
 public:
  // Writes the helper into `folder`/exec; with `make_links` also links
  // there to every other program of this machine's git (a container makes
  // its own links to its own git's).
  explicit HttpsRoutes(const std::string& folder, bool make_links = true);
  // Where git finds the helper.
  const std::string& exec_path() const { return exec_path_; }
  // Serves https://<credentials>@<host>/<path> ("-": none) from `target`: a
  // folder ending in "/" holds the repositories by path, an "http://" base
  // is reached with the path after it and the same credentials, anything
  // else is the one repository of every path.
  void add(const std::string& host, const std::string& credentials, const std::string& target) const;

 private:
  std::string exec_path_;
  std::string routes_;
};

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
  // `saved_url` (a bitbucket.org remote of "o/r"), and the test network
  // leads "https://x-token-auth:<TEST_TOKEN>@bitbucket.org/" to `served`
  // with those credentials (server.url("github/") of a server that serves
  // the repositories below tmp_ to "x-token-auth:<TEST_TOKEN>" only).
  void route_bitbucket(const std::string& served, const std::string& saved_url);

  // The test network's routes (GitHub's token URLs lead to the folder that
  // holds github_).
  const HttpsRoutes& routes() const { return *routes_; }

  std::string github_;     // the bare repository behind GITHUB_URL
  std::string work_;       // its clone: the repository inside the "container"
  std::string default_;    // the container's default working folder (no repository)

 private:
  std::unique_ptr<HttpsRoutes> routes_;
  std::string log_;
  std::vector<std::unique_ptr<rirorer::testing::ScopedEnv>> env_;
};

}  // namespace rirorer::services::git::testing
