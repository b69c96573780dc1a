// Home-folder expansion for other accounts than the current one.
#include <gtest/gtest.h>

#include <pwd.h>

#include <string>

#include "support/os_path/os_path.hpp"

namespace rirorer::os_path {
namespace {

TEST(Expand, OtherUsersHomeFolder) {
  struct passwd* root = getpwnam("root");
  if (root == nullptr) GTEST_SKIP() << "no root account";
  std::string home = root->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  EXPECT_EQ(expanduser("~root/x"), (home == "/" ? "" : home) + "/x");
}

}  // namespace
}  // namespace rirorer::os_path
