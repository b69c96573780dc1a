#pragma once
// A scope around the image builds in which each Dockerfile's own ignore file
// (<Dockerfile>.dockerignore) stands as ".dockerignore" at the root of its
// service's build context, so that builds through the dev-container tool
// honour it; leaving the scope deletes the copies again.
//
//   {
//     DockerignoreSync guard(services, compose_dir);   // copies now
//     build_all();                                     // may throw
//   }                                                  // copies gone, on every way out
//
// | situation                                         | what happens                              |
// |---------------------------------------------------|-------------------------------------------|
// | no build section, no ignore file of the Dockerfile | nothing, silently                        |
// | two services with one context root                | the first one decides for that root       |
// | anything at the destination, a dangling link too  | left alone, one debug_ui line, not copied |
// | a copy fails on entry                             | the copies made so far are deleted, then  |
// |                                                   | the failure passes on (no scope, no build)|
// | a copy gone or no longer a file on leaving        | skipped silently                          |
// | a deletion fails on leaving                       | one debug_ui line; the others still go    |
//
// A copy keeps the source's content, permission bits and access and
// modification times. The guard refers to the caller's services (they must
// outlive it), keeps no lock, and knows nothing of other guards.
#include <optional>
#include <string>
#include <vector>

#include "utils/compose_model.hpp"

namespace rirorer::services::devcontainer {

class DockerignoreSync {
 public:
  DockerignoreSync(const std::vector<utils::ComposeService>& services, std::string compose_dir);
  ~DockerignoreSync();
  DockerignoreSync(const DockerignoreSync&) = delete;
  DockerignoreSync& operator=(const DockerignoreSync&) = delete;

  // The absolute paths of the copies, in the order they were made.
  const std::vector<std::string>& copied_paths() const { return copied_paths_; }

 private:
  // The destination when a copy was made for `service`, else absent.
  std::optional<std::string> copy_one(const utils::ComposeService& service, const std::string& context_root) const;
  void remove_copies() noexcept;

  const std::vector<utils::ComposeService>& services_;
  std::string compose_dir_;
  std::vector<std::string> copied_paths_;
};

}  // namespace rirorer::services::devcontainer
