// Home-folder expansion for other accounts than the current one; a file
// read whole, as text or as the bytes it holds.
#include <gtest/gtest.h>

#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/core/errors.hpp"
#include "support/os_path/os_path.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::os_path {
namespace {

TEST(Expand, OtherUsersHomeFolder) {
  struct passwd* root = getpwnam("root");
  if (root == nullptr) GTEST_SKIP() << "no root account";
  std::string home = root->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  EXPECT_EQ(expanduser("~root/x"), (home == "/" ? "" : home) + "/x");
}

TEST(ReadFile, BytesAsTheyAreNothingWhenMissingAndTheKindNamedOnAFailure) {
  rirorer::testing::TempDir dir;
  const std::string bytes("line\r\n\xff\x00end", 11);
  std::ofstream(dir.path() / "log", std::ios::binary) << bytes;
  EXPECT_EQ(read_bytes_if_present((dir.path() / "log").string(), "log file"), bytes);
  EXPECT_EQ(read_bytes_if_present((dir.path() / "missing").string(), "log file"), std::nullopt);
  try {
    read_bytes_if_present(dir.str(), "log file");
    ADD_FAILURE() << "a folder was read";
  } catch (const core::OSError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Cannot read the log file '" + dir.str() + "'", 0), 0u) << error.what();
  }
  EXPECT_THROW(read_text_file((dir.path() / "log").string()), core::DecodeError);
  EXPECT_THROW(read_text_file((dir.path() / "missing").string()), core::OSError);
}

}  // namespace
}  // namespace rirorer::os_path
