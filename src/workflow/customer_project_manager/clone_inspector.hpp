#pragma once
// Describes an operator's existing clone as the repository integration the
// platform would otherwise have sent: the repository's path on its hosting
// service, the provider, the default branch, the committer identity and the
// startup file, all read from the clone itself. Every git command run here
// only reads; the clone is never changed.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/git_provider.hpp"
#include "data/git_remote_strategy.hpp"
#include "data/github_integration.hpp"

namespace rirorer::workflow::customer_project_manager {

class CloneInspector {
 public:
  virtual ~CloneInspector() = default;
  // A new integration for the clone at `clone_path`, carrying `token` and
  // `strategy` unchanged.
  virtual data::RepositoryIntegration derive_integration(const std::string& clone_path,
                                                         const std::optional<std::string>& token,
                                                         data::GitRemoteStrategy strategy) = 0;
};

class GitCloneInspector : public CloneInspector {
 public:
  // Checks that the path is a folder holding ".git" (InvalidValueError
  // otherwise), then derives the integration with git.
  data::RepositoryIntegration derive_integration(const std::string& clone_path,
                                                 const std::optional<std::string>& token,
                                                 data::GitRemoteStrategy strategy) override;
};

// The start-up check of a clone the operator gives, made before any task is
// claimed and without asking the server. Throws core::InvalidValueError:
//   not a folder, or no ".git" in it  -> the folder check's message (it names the path)
//   git sees no work tree whose top is the folder
//                                     -> a message naming the path and git's answer
void check_clone_work_tree(const std::string& clone_path);

// The repository's path on its hosting service as the clone's origin names
// it ("acme/app"), read from the clone's configuration alone; absent when
// the clone has no origin or its URL is not understood.
std::optional<std::string> origin_repo_name(const std::string& clone_path);

// What a task that names no repositories is refused with for this clone's
// origin ("Could not parse repo name from remote URL: …", a URL's
// credentials left out): present when the clone has an origin that names no
// repository on a hosting service (a local path, a file: URL), absent when
// it has none or names one.
std::optional<std::string> origin_refusal(const std::string& clone_path);

// The clone's default branch as its own references tell, asking no remote:
// the branch origin/HEAD points at, else "main" or "master" when origin has
// that branch; absent when none of them is there.
std::optional<std::string> local_default_branch(const std::string& clone_path);

// Startup file names looked for at the clone's top level; the first present wins.
inline const std::vector<std::string> STARTUP_CANDIDATES = {"run.sh", "start.sh", "Procfile"};

// The derivation without the folder check. Fails with core::RuntimeError when
// the clone has no origin or no default branch can be found, with
// core::InvalidValueError when the origin URL cannot be read, and with the
// process layer's error when git cannot be started.
data::RepositoryIntegration derive_repo_integration(const std::string& clone_dir,
                                                    const std::optional<std::string>& token,
                                                    data::GitRemoteStrategy strategy);

}  // namespace rirorer::workflow::customer_project_manager
