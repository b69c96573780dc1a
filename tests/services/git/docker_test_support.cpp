#include "services/git/docker_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "testing/loopback.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::git::testing {

namespace fs = std::filesystem;

DockerSandbox::DockerSandbox() {
  github_ = bare_remote("github/o/r.git");
  work_ = clone_of(github_, "work");
  git(work_, {"remote", "set-url", "origin", GITHUB_URL});
  default_ = path("container-home");
  fs::create_directories(default_);
  log_ = path("docker.log");

  const std::string token = TEST_TOKEN;
  const std::string gitconfig = path("gitconfig");
  std::ofstream(gitconfig) << fmt::format(
      "[url \"{0}\"]\n"
      "\tinsteadOf = https://{1}@github.com/o/r.git\n"
      "\tinsteadOf = https://{1}@github.com/o/r\n"
      "[http]\n"
      "\tproxy = http://127.0.0.1:{2}\n",
      github_, token, http::loopback::closed_port());

  const std::string path_value = std::string(rirorer::testing::fake_program_dir("fake_docker")) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>("PATH", path_value.c_str()));
  env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>("GIT_CONFIG_GLOBAL", gitconfig.c_str()));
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
  const std::string credentials = std::string("x-token-auth:") + TEST_TOKEN + "@";
  std::string with_credentials = served;
  with_credentials.insert(with_credentials.find("://") + 3, credentials);
  git(work_, {"config", "url." + with_credentials + ".insteadOf", "https://" + credentials + "bitbucket.org/"});
  // The loopback server is reached directly, not through the closed proxy.
  git(work_, {"config", "remote.origin.proxy", ""});
}

DockerGitService DockerSandbox::service(std::optional<std::string> working_dir, DockerGitSettings settings) const {
  return DockerGitService("Bot", "bot@example.com", TEST_TOKEN, CONTAINER, std::move(working_dir),
                          std::move(settings));
}

void DockerSandbox::set_docker_env(const std::string& name, const char* value) {
  env_.push_back(std::make_unique<rirorer::testing::ScopedEnv>(name, value));
}

std::vector<std::vector<std::string>> DockerSandbox::docker_calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);)
    calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  return calls;
}

std::vector<std::string> DockerSandbox::commands() const {
  std::vector<std::string> commands;
  for (std::vector<std::string> call : docker_calls()) {
    call.erase(call.begin(), call.begin() + std::min<std::size_t>(2, call.size()));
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
