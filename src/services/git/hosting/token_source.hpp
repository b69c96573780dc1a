#pragma once
// Where a repository's hosting token comes from, which decides what helps when
// it has none: a task that names its repositories takes each one's token from
// that repository's own settings on the platform, where the worker's
// --git-token plays no part; a task that names none works in the operator's
// checkouts (or the work folder's clone) with the worker's --git-token or
// PELVERIN_GIT_TOKEN.
namespace rirorer::services::git {

enum class TokenSource {
  REPOSITORY_SETTINGS,  // the repository's own settings (a task naming its repositories)
  WORKER_SETTINGS,      // the worker's --git-token / PELVERIN_GIT_TOKEN (a task naming none)
};

}  // namespace rirorer::services::git
