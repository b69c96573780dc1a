/*
 * Builds throwaway git repositories by running the git program inside the fixture's temporary
 * folder. The constructor points HOME and the global configuration into that folder, writes an
 * identity and a default branch, then makes the first origin. Origins and clones alike go through
 * git(), which turns a failing command into a test failure.
 */
#include "testing/workflow/git_repo_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process/process.hpp"

namespace rirorer::testing {

// The order matters: both variables and the configuration file must be in place before add_origin,
// whose commit needs the user name and email written here.
GitRepoFixture::GitRepoFixture() {
  std::filesystem::create_directories(dir_.path() / "home");
  home_ = std::make_unique<ScopedEnv>("HOME", (dir_.path() / "home").c_str());
  global_config_ = std::make_unique<ScopedEnv>("GIT_CONFIG_GLOBAL", global_config().c_str());
  dir_.write("home/.gitconfig", "[user]\n\tname = Test\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n");
  add_origin("origin");
}

std::string GitRepoFixture::add_origin(const std::string& name) const {
  git(dir_.str(), {"init", "--bare", "-b", "main", name + ".git"});
  const std::string url = "file://" + (dir_.path() / (name + ".git")).string();
  // The seed clone stays on disk beside the origin, so a name can be used once per fixture: git
  // refuses to clone into a folder that already has content.
  const std::string seed = (dir_.path() / ("seed-" + name)).string();
  git(dir_.str(), {"clone", url, seed});
  dir_.write("seed-" + name + "/README.md", "hello\n");
  git(seed, {"add", "README.md"});
  git(seed, {"commit", "-m", "first"});
  git(seed, {"push", "origin", "HEAD:main"});
  return url;
}

GitRepoFixture::~GitRepoFixture() = default;

std::string GitRepoFixture::global_config() const { return (dir_.path() / "home" / ".gitconfig").string(); }

std::string GitRepoFixture::origin_url() const { return "file://" + (dir_.path() / "origin.git").string(); }

std::string GitRepoFixture::clone(const std::string& relative) const { return clone_from(origin_url(), relative); }

std::string GitRepoFixture::clone_from(const std::string& url, const std::string& relative) const {
  const std::string target = (dir_.path() / relative).string();
  git(dir_.str(), {"clone", url, target});
  return target;
}

std::string GitRepoFixture::git(const std::string& cwd, const std::vector<std::string>& args) const {
  process::SpawnOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = cwd;
  const process::RunResult result = process::run(std::move(options));
  // EXPECT_TRUE records the failure and carries on, so the caller still receives whatever the
  // command printed.
  EXPECT_TRUE(result.ok()) << "git " << args.front() << ": " << result.stderr_text;
  std::string out = result.stdout_text;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace rirorer::testing
