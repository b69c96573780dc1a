// The task's first working-tree listing (`get_modified_files`) on a clone
// that the repository manager has just set up (its clone, then the
// permission step: file modes and inode times ignored, `chmod -R 777`),
// beside the same listing on a fresh clone of the same repository made by
// the git service alone.
//
//   working_tree_listing_bench <input.json> <results.json> <timings.json> [runs]
//
// The input names the bare repository and an empty folder for the clones:
// {"origin": "<bare repository>", "work": "<folder>"}. Each run makes both
// clones anew and times the first listing of each in wall time (the work is
// git's, in child processes); the clones go afterwards. The results are both
// listings, which must be the same (nothing is modified); the timings are
// the medians.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_program.hpp"
#include "data/github_integration.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/hosting/no_op/no_op_git_api_service.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "workflow/repo_manager.hpp"

namespace {

namespace fs = std::filesystem;
using Json = rirorer::core::Json;
using rirorer::services::git::GitServiceLocal;

// The hosting service's address of the repository (NoOpGitApiService's
// clone URL), which git's set-up for this run maps to the bare repository.
constexpr const char* kRepoName = "bench/files";
constexpr const char* kHostedUrl = "https://github.com/bench/files.git";

// A git set-up of the run's own: the hosted address leads to the bare
// repository, and the set-up's safe.directory entries land here, not in the
// user's configuration.
void use_own_git_setup(const fs::path& work, const std::string& origin) {
  const fs::path config = work / "gitconfig";
  std::ofstream(config) << "[url \"" << origin << "\"]\n\tinsteadOf = " << kHostedUrl << "\n";
  if (::setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1) != 0 || ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1) != 0)
    throw std::runtime_error("cannot set git's configuration");
}

// The first listing of the clone at `dir`, timed in wall milliseconds.
std::pair<std::vector<std::string>, double> first_listing(GitServiceLocal& git, const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> listed = git.get_modified_files(dir);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return {std::move(listed), took.count()};
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void listings(const Json& input, int runs, Json& results, Json& timings) {
  const fs::path work = input.at("work").get<std::string>();
  const std::string origin = input.at("origin").get<std::string>();
  use_own_git_setup(work, origin);
  GitServiceLocal git("Bench", "bench@example.invalid", std::nullopt, rirorer::data::GitRemoteStrategy::HOST);
  auto integration = std::make_shared<rirorer::data::RepositoryIntegration>();
  integration->repo_name = kRepoName;
  auto provider = std::make_shared<rirorer::services::git::provider::ContainerSwitchableGitServiceProvider>(integration);
  auto api = std::make_shared<rirorer::services::git::NoOpGitApiService>(
      rirorer::services::git::TokenSource::REPOSITORY_SETTINGS);

  std::vector<double> after_set_up_times, fresh_times;
  for (int run = 0; run < std::max(1, runs); ++run) {
    const std::string set_up = (work / "set-up").string();
    rirorer::workflow::RepoManager(provider, api, kRepoName, "main", set_up)
        .clone_repository(rirorer::workflow::customer_project_manager::FolderOwner::Worker);
    auto [after_set_up, after_set_up_ms] = first_listing(git, set_up);
    fs::remove_all(set_up);

    const std::string fresh = (work / "fresh").string();
    git.clone_repository(fresh, origin, "main");
    auto [fresh_listing, fresh_ms] = first_listing(git, fresh);
    fs::remove_all(fresh);

    after_set_up_times.push_back(after_set_up_ms);
    fresh_times.push_back(fresh_ms);
    results["after_set_up"] = after_set_up;
    results["fresh_clone"] = fresh_listing;
  }
  timings["after_set_up"] = median(after_set_up_times);
  timings["fresh_clone"] = median(fresh_times);
}

}  // namespace

int main(int argc, char** argv) {
  return rirorer::bench::run_bench_program("working_tree_listing_bench", argc, argv, listings);
}
