#include "services/git/detail/local_steps.hpp"

#include "services/git/remote_url.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/libgit2.hpp"
#include "support/git/repository.hpp"

namespace rirorer::services::git {

logging::Logger& _git_logger() {
  static logging::Logger& log = logging::get_logger("rirorer.services.git.git_service");
  return log;
}

void _require_branch_name(const std::string& name) {
  if (!::rirorer::git::branch_name_is_valid(name)) throw core::InvalidValueError("Invalid branch name: " + core::py_repr(name));
}

void _require_remote_name(const std::string& name) {
  if (!::rirorer::git::remote_name_is_valid(name)) throw core::InvalidValueError("Invalid remote name: " + core::py_repr(name));
}

std::string _get_https_remote(const ::rirorer::git::Repository& repo, const std::optional<std::string>& remote_url) {
  std::string url;
  try {
    url = ssh_to_https(repo.remote_url("origin"));
  } catch (const ::rirorer::git::Libgit2Error& error) {
    if (!error.not_found()) throw;
    if (!remote_url || remote_url->empty())
      throw core::RuntimeError(
          "Remote 'origin' not found and no remote_url provided. Pass remote_url (HTTPS) to proceed.");
    url = ssh_to_https(*remote_url);
  }
  if (!url.starts_with("http"))
    throw core::RuntimeError("Need an HTTPS URL for PAT auth, got '" + url_without_credentials(url) +
                             "'. Pass an HTTPS URL or a convertible SSH URL.");
  return url;
}

std::string _combine_patches(const std::string& staged_patch, const std::string& unstaged_patch) {
  std::string combined;
  if (!staged_patch.empty()) combined += "=== STAGED CHANGES ===\n" + staged_patch + "\n";
  if (!unstaged_patch.empty()) {
    if (!combined.empty()) combined += "\n";
    combined += "=== UNSTAGED CHANGES ===\n" + unstaged_patch + "\n";
  }
  return combined;
}

std::string _list_text(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ", ";
    text += core::py_repr(items[i]);
  }
  return text + "]";
}

}  // namespace rirorer::services::git
