#pragma once
// The worker's credentials in this process's environment for one test, each
// a canary to be looked for by value in what a child got: the git token, the
// suite token, the model key (registered as a secret, as the program
// registers it) and the model key copied under a name of no meaning. Main
// thread only, like testing::ScopedEnv; the variables go back when it goes.
//
//   WorkerCredentialCanaries credentials("runner");
//   ... start the child, read back its environment ...
//   EXPECT_THAT(credentials.found_in(environment_text), IsEmpty());
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

class WorkerCredentialCanaries {
 public:
  // `prefix` makes the values the test's own.
  explicit WorkerCredentialCanaries(const std::string& prefix);

  // The canaries that `text` holds, in the order set.
  std::vector<std::string> found_in(std::string_view text) const;

 private:
  std::vector<std::string> values_;
  std::vector<std::unique_ptr<ScopedEnv>> variables_;
};

}  // namespace rirorer::testing
