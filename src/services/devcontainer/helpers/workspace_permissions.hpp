#pragma once
// Gives the user of a freshly built image access to the repository's
// checkout from the host side: POSIX ACLs (rwX, recursive, access and
// default entries, for the image's user and this process's effective user)
// when `setfacl` is on the PATH, else `chown -R uid:gid` of the checkout.
// Nothing is undone afterwards.
//
//   grant_container_access("api", "/w/repos/api", {1000, 1000});
//
// | what happens                                  | outcome                                       |
// |-----------------------------------------------|-----------------------------------------------|
// | a setfacl run exits non-zero                  | debug_ui line, the next step follows          |
// | a setfacl run times out, cannot start, or is  | debug_ui line naming the error, which is      |
// | ended by a signal (the worker is stopping)    | ignored; no further run, no success line      |
// | chown exits non-zero, is ended or times out   | warn_ui line with its standard error          |
// | chown cannot be started                       | the error passes on                           |
//
// Every child runs from its argument vector in a process group of its own
// (so the process registry's clean-up ends it), standard output and error
// captured, and is killed when it outlives its limit.
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "utils/docker_cli.hpp"

namespace rirorer::services::devcontainer {

// The limit of each of the two setfacl runs and of the chown run.
inline constexpr std::chrono::seconds SETFACL_TIMEOUT{300};
inline constexpr std::chrono::seconds CHOWN_TIMEOUT{300};

struct PermissionOptions {
  std::chrono::nanoseconds setfacl_timeout = SETFACL_TIMEOUT;
  std::chrono::nanoseconds chown_timeout = CHOWN_TIMEOUT;
  // The children's whole environment, whose PATH `setfacl` is looked up
  // on; this program's environment when absent.
  std::optional<std::map<std::string, std::string>> environment;
};

// The image's user id (and, for chown, its group id) gets access to
// `repo_path`; `setfacl` is looked up afresh at every call.
void grant_container_access(const std::string& repo_name, const std::string& repo_path,
                            const utils::ImageIds& image_uid_gid, const PermissionOptions& options = {});

}  // namespace rirorer::services::devcontainer
