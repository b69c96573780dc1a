#pragma once
// Remote URLs as the git service reads and shows them.
#include <string>

namespace rirorer::services::git {

// git@<host>:<path> and ssh://<user>@<host>/<path> as https://<host>/<path>
// (a port stays with the host; the path keeps a ".git" ending); any other
// text, and an "ssh://" URL without a user, comes back unchanged.
std::string ssh_to_https(const std::string& url);

// The URL without the user name and password it may carry before its host
// ("https://user:token@host/x" -> "https://host/x"), for logs, messages and
// the argument vector of git. Text without "://" comes back unchanged.
std::string url_without_credentials(const std::string& url);

}  // namespace rirorer::services::git
