#pragma once
// The building blocks of derive_repo_integration, for its tests.
#include "workflow/customer_project_manager/clone_inspector.hpp"

namespace rirorer::workflow::customer_project_manager {

// ---- building blocks of derive_repo_integration ----

// git -C <clone_dir> <args...>; its trimmed standard output. A non-zero exit is
// a core::RuntimeError naming the command, the folder and git's standard error.
std::string _git(const std::string& clone_dir, const std::vector<std::string>& args);
// The same without looking at the exit status: the trimmed standard output, or
// absent when it is empty.
std::optional<std::string> _git_quiet(const std::string& clone_dir, const std::vector<std::string>& args);
// (host, repository path) of an HTTPS, ssh:// or git@host:path origin URL.
std::pair<std::string, std::string> _parse_remote(const std::string& origin_url);
// local_default_branch, else what the remote reports.
std::string _default_branch(const std::string& clone_dir);
std::optional<std::string> _autodetect_startup_file(const std::string& clone_dir);

// git@<host>:<path> and ssh://<user>@<host>/<path> as https://<host>/<path>;
// any other text unchanged.
std::string _ssh_to_https(const std::string& url);

}  // namespace rirorer::workflow::customer_project_manager
