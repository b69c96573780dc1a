#pragma once
// The devcontainer.json of a repository matched to a compose service: the
// Docker Compose form of the configuration that the `devcontainer` tool
// reads, at <devcontainer_base>/<repo_name>/devcontainer.json.
//
//   if (auto existing = load_existing(base, "api")) use((*existing)["workspaceFolder"]);
//   else { auto config = build("api", repo, service, compose_dir, compose_file, base); write(base, "api", config); }
//
// Members, in this order: name ("pelverin-<repo>"), dockerComposeFile (the
// compose file relative to the configuration folder), service, runServices,
// workspaceFolder (never empty), mounts (the checkout bound at the
// workspace folder, from "${localWorkspaceFolder}"), shutdownAction "none",
// overrideCommand true, remoteUser, and updateRemoteUserUID false only when
// the sources name a user other than "root" (an empty one included).
// Values come from the compose entry and the Dockerfile alone; the image's
// ids are settled after the build (post_build_hook).
//
// | call          | result / failure                                                 |
// |---------------|------------------------------------------------------------------|
// | build         | the object; writes nothing; file-system and path errors pass on  |
// | write         | the folders and the file, or the error (a link on the way, the   |
// |               | file system); never through a symbolic link                     |
// | load_existing | the stored object; absent, silently, without a regular file;     |
// |               | absent after warn_ui for text that is not JSON or not an object; |
// |               | absent after debug_ui when it cannot be read; text that is not   |
// |               | UTF-8 is a core::DecodeError                                     |
#include <optional>
#include <string>

#include "support/core/json_fwd.hpp"
#include "utils/compose_model.hpp"

namespace rirorer::services::devcontainer {

// <devcontainer_base>/<repo_name>/devcontainer.json: joined with "/", none
// added after a part that ends with one, an absolute part replacing what
// stands before it.
std::string config_path(const std::string& devcontainer_base, const std::string& repo_name);

// `repo_path` does not enter the configuration: the tool binds the
// workspace folder it is given. `compose_dir` is the base of relative build
// contexts; `compose_file` the file the tool will use.
core::Json build(const std::string& repo_name, const std::string& repo_path, const utils::ComposeService& service,
                 const std::string& compose_dir, const std::string& compose_file,
                 const std::string& devcontainer_base);

// Two-space indent, members in order, ASCII only (lower-case \u escapes),
// no final line feed; the file is truncated and written in place. The
// folders from the one holding `devcontainer_base` down are created as
// needed; none of them, nor the file, may be a symbolic link.
void write(const std::string& devcontainer_base, const std::string& repo_name, const core::Json& config);

// The stored object exactly as it is (extra members included), to be reused
// unchanged.
std::optional<core::Json> load_existing(const std::string& devcontainer_base, const std::string& repo_name);

}  // namespace rirorer::services::devcontainer
