#pragma once
// Real git repositories for the workflow's tests, made with the `git`
// program: an origin (bare) with one commit on "main" and clones of it. The
// object isolates HOME and the global git configuration while it lives, since
// a clone through the repository manager writes the global configuration.
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class GitRepoFixture {
 public:
  GitRepoFixture();
  ~GitRepoFixture();

  const TempDir& dir() const { return dir_; }
  // The global git configuration file the tests' git programs write.
  std::string global_config() const;
  // "file://<origin>": a bare repository whose main branch holds README.md.
  std::string origin_url() const;
  // Another bare repository, "<name>.git" under dir(), whose main branch
  // holds README.md; its "file://" address.
  std::string add_origin(const std::string& name) const;
  // A clone of the origin at `relative` under dir().
  std::string clone(const std::string& relative) const;
  // A clone of the repository at `url` at `relative` under dir().
  std::string clone_from(const std::string& url, const std::string& relative) const;
  // Runs git in `cwd`; its standard output, trimmed. A failure fails the test.
  std::string git(const std::string& cwd, const std::vector<std::string>& args) const;

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> home_;
  std::unique_ptr<ScopedEnv> global_config_;
};

}  // namespace rirorer::testing
