/*
 * Builds a sandbox in which git commands sent to a fake docker run for real against local
 * repositories, and reads back what was called. The constructor prepares repositories and routes
 * first and changes the environment last, since setting up the routes must still see the machine's
 * own git. HttpsRoutes writes a helper script and a text file beside it; git starts the script for
 * an https address, and the script looks the address up in that file. Recorded calls come from a
 * log with one JSON array a line, which docker_calls() parses and commands() shortens.
 */
#include "services/git/docker_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "support/process/process.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::git::testing {

namespace fs = std::filesystem;

DockerSandbox::DockerSandbox() {
  github_ = bare_remote("github/o/r.git");
  work_ = clone_of(github_, "work");
  // Cloning needs a folder that exists, so origin is changed afterwards. From here the plain
  // address has no route; the one with TEST_TOKEN leads to github_.
  git(work_, {"remote", "set-url", "origin", GITHUB_URL});
  default_ = path("container-home");
  fs::create_directories(default_);
  log_ = path("docker.log");

  // Built before GIT_EXEC_PATH is set below: git --exec-path prints that variable when it is set,
  // and the links would then be made from the wrong folder.
  routes_ = std::make_unique<HttpsRoutes>(path("network"));
  routes_->add("github.com", TEST_TOKEN, path("github") + "/");
  // Nothing of git's configuration outside the sandbox.
  const std::string gitconfig = path("gitconfig");
  std::ofstream{gitconfig};

  // The fake's folder comes first so that its docker wins; the rest stays so that git and sh are
  // still found.
  const std::string path_value = std::string(rirorer::testing::fake_program_dir("fake_docker")) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>("PATH", path_value.c_str()));
  env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>("GIT_CONFIG_GLOBAL", gitconfig.c_str()));
  env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>("GIT_EXEC_PATH", routes_->exec_path().c_str()));
  set_docker_env("FAKE_DOCKER_CONTAINER", CONTAINER);
  set_docker_env("FAKE_DOCKER_WORKDIR", default_.c_str());
  set_docker_env("FAKE_DOCKER_LOG", log_.c_str());
  set_docker_env("FAKE_DOCKER_FAIL_ON", nullptr);
  set_docker_env("FAKE_DOCKER_HANG_ON", nullptr);
  // curl in the "container" talks to loopback servers directly.
  for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    set_docker_env(proxy, nullptr);
}

void DockerSandbox::route_bitbucket(const std::string& served, const std::string& saved_url) {
  git(work_, {"remote", "set-url", "origin", saved_url});
  routes_->add("bitbucket.org", std::string("x-token-auth:") + TEST_TOKEN, served);
}

namespace {

// git-remote-https <remote> <url>, as HttpsRoutes describes it: git's own
// helpers over the route (`remote-ext` runs git's pack programs on a local
// repository, `remote-http` reaches a loopback server). A space or "%" in
// a folder is written as `remote-ext` reads it.
constexpr const char* HTTPS_HELPER = R"sh(#!/bin/sh
url=${2#https://}
authority=${url%%/*}
path=${url#*/}
case $authority in
  *@*) credentials=${authority%@*}; host=${authority##*@} ;;
  *) credentials=-; host=$authority ;;
esac
ext() { printf '%s' "$1" | sed 's/%/%%/g; s/ /% /g'; }
found=
while read -r route_host route_credentials target <&3; do
  [ "$route_host" = "$host" ] && [ "$route_credentials" = "$credentials" ] && found=$target && break
done 3< "$0.routes"
case $found in
  "") echo "fatal: unable to access 'https://$host/': no route to $host" >&2; exit 128 ;;
  http://*) [ "$credentials" = - ] && login= || login="$credentials@"
            exec git remote-http "$1" "http://$login${found#http://}$path" ;;
  */) found=$found$path ;;
esac
# git's pack programs end at once on a folder that holds no repository,
# and `remote-ext` would wait for them: the host answers first.
[ -d "$found" ] || [ -d "$found.git" ] || {
  echo "fatal: repository 'https://$host/$path' not found" >&2; exit 128; }
exec git remote-ext "$1" "%S $(ext "$found")"
)sh";

}  // namespace

// routes_ is built from exec_path_, which works because exec_path_ is declared first. The script
// reads its own path plus .routes, so the two file names belong together.
HttpsRoutes::HttpsRoutes(const std::string& folder, bool make_links)
    : exec_path_(folder + "/exec"), routes_(exec_path_ + "/git-remote-https.routes") {
  fs::create_directories(exec_path_);
  if (make_links) {
    const process::RunResult found = process::run({.argv = {"git", "--exec-path"}}, std::chrono::seconds(60));
    std::string own = found.stdout_text;
    while (!own.empty() && own.back() == '\n') own.pop_back();
    // The machine's git-remote-https is left out: with a link of that name in place, the write
    // below would follow it and overwrite the real program.
    for (const fs::directory_entry& program : fs::directory_iterator(own))
      if (program.path().filename() != "git-remote-https")
        fs::create_symlink(program.path(), fs::path(exec_path_) / program.path().filename());
  }
  const std::string helper = exec_path_ + "/git-remote-https";
  std::ofstream(helper) << HTTPS_HELPER;
  fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // Creates an empty file, as the script's read loop needs one to open even when no route was
  // added.
  std::ofstream{routes_};
}

// The script splits a line at blanks into host, credentials and the rest, so only the target may
// hold blanks, and the first matching line wins. With target /srv/, the path o/r.git becomes
// /srv/o/r.git.
void HttpsRoutes::add(const std::string& host, const std::string& credentials, const std::string& target) const {
  std::ofstream(routes_, std::ios::app) << host << ' ' << credentials << ' ' << target << '\n';
}

DockerGitService DockerSandbox::service(std::optional<std::string> working_dir, DockerGitSettings settings) const {
  return DockerGitService("Bot", "bot@example.com", TEST_TOKEN, CONTAINER, std::move(working_dir),
                          std::move(settings));
}

void DockerSandbox::set_docker_env(const std::string& name, const char* value) {
  env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>(name, value));
}

// A missing log reads as no calls, which is the state after forget_calls().
std::vector<std::vector<std::string>> DockerSandbox::docker_calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);)
    calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  return calls;
}

// exec dev-box git -C /w checkout main becomes checkout main, while exec dev-box sh -c pwd keeps
// its sh.
std::vector<std::string> DockerSandbox::commands() const {
  std::vector<std::string> commands;
  for (std::vector<std::string> call : docker_calls()) {
    call.erase(call.begin(), call.begin() + std::min<std::size_t>(2, call.size()));
    // git stays in front here, because the next line looks for it.
    if (call.size() >= 3 && call[0] == "git" && call[1] == "-C") call.erase(call.begin() + 1, call.begin() + 3);
    if (!call.empty() && call[0] == "git") call.erase(call.begin());
    commands.push_back(fmt::format("{}", fmt::join(call, " ")));
  }
  return commands;
}

void DockerSandbox::forget_calls() const { fs::remove(log_); }

std::string DockerSandbox::remote_url(const std::string& remote) const {
  std::string url = git(work_, {"remote", "get-url", remote});
  while (!url.empty() && url.back() == '\n') url.pop_back();
  return url;
}

}  // namespace rirorer::services::git::testing
