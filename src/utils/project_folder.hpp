#pragma once
// The project folder whose files are served to a model (by the file tool
// servers, by the files reviewer's tool) and the rules every path meets: it is taken relative to the base, and it is served only when,
// resolved with its links, it stays inside the resolved base and names none
// of the worker's secrets (an entry ".ssh" or ".env.pelverin" at any depth,
// as given or where its links lead). A path that may not be served is
// answered as a missing one.
#include <string>
#include <string_view>

namespace rirorer::utils {

class ProjectFolder {
 public:
  // `base` as the command line gave it: messages show it neither made
  // absolute nor resolved. Its absolute and resolved forms are taken once,
  // here: the base never changes while a server runs.
  explicit ProjectFolder(std::string base);

  const std::string& base() const { return base_; }
  // Path joining: `path` after the base and a "/", or `path` alone when it
  // is absolute; "" names the base itself.
  std::string join(std::string_view path) const;
  // Text joining: the base, a "/" unless it ends with one, and `path`;
  // nothing is normalised.
  std::string join_text(std::string_view path) const;
  // Inside the base and no secret.
  bool may_serve(const std::string& path) const;
  // One of the worker's secrets, by its own name or by where its links lead.
  bool is_secret(const std::string& path) const;

 private:
  std::string base_;
  std::string absolute_base_;
  std::string resolved_base_;
};

}  // namespace rirorer::utils
