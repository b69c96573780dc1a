// The one-time copy of the operator's SSH keys into the work directory, and
// the folder listings it logs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/path_manager.hpp"
#include "testing/run_folder_test_support.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;
using run_folder_test::folder_names;
using run_folder_test::LoggedLine;
using run_folder_test::mode_bits;
using run_folder_test::read_file;
using run_folder_test::RootLogCapture;

class SshKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    paths_ = std::make_unique<PathManager>(wd, wd + "/run.log");
    ::testing::internal::GetCapturedStdout();
  }

  testing::TempDir temp;
  std::string wd = temp.str() + "/w";
  std::string source = temp.str() + "/keys";
  std::string dest = wd + "/.ssh";
  std::unique_ptr<PathManager> paths_;
};

TEST_F(SshKeysTest, CopiesRegularFilesOwnerOnlyWithTheirTimesAndSkipsTheRest) {
  temp.write("keys/id_rsa", "PRIVATE");
  temp.write("keys/id_rsa.pub", "public key");
  temp.write("keys/sub/inner", "not copied");
  fs::permissions(source + "/id_rsa.pub", fs::perms(0644));
  const auto mtime = fs::last_write_time(source + "/id_rsa.pub") - std::chrono::hours(30);
  fs::last_write_time(source + "/id_rsa.pub", mtime);
  RootLogCapture logs;

  paths_->copy_ssh_key(source);

  EXPECT_EQ(folder_names(dest), (std::vector<std::string>{"id_rsa", "id_rsa.pub"}));
  EXPECT_EQ(read_file(dest + "/id_rsa"), "PRIVATE");
  EXPECT_EQ(read_file(dest + "/id_rsa.pub"), "public key");
  EXPECT_EQ(mode_bits(dest + "/id_rsa.pub"), 0600u);
  EXPECT_EQ(mode_bits(dest + "/id_rsa"), 0600u);
  EXPECT_EQ(mode_bits(dest), 0700u);
  EXPECT_EQ(fs::last_write_time(dest + "/id_rsa.pub"), mtime);

  const std::vector<LoggedLine> expected = {
      {logging::INFO, "SSH source directory resolved to: " + source},
      {logging::INFO, "SSH destination directory resolved to: " + dest},
      {logging::INFO, "SSH source: contents of " + source + " (3 entries):"},
      {logging::INFO, "  file: id_rsa (7 bytes)"},
      {logging::INFO, "  file: id_rsa.pub (10 bytes)"},
      {logging::INFO, "  dir: sub (0 bytes)"},
      {logging::INFO, "SSH destination (before copy): directory does not exist at " + dest},
      {logging::INFO, "Skipping non-file entry in SSH source: sub"},
      {logging::INFO, "Successfully copied SSH keys from " + source + " to " + dest},
      {logging::INFO, "SSH destination (after copy): contents of " + dest + " (2 entries):"},
      {logging::INFO, "  file: id_rsa (7 bytes)"},
      {logging::INFO, "  file: id_rsa.pub (10 bytes)"},
  };
  EXPECT_EQ(logs.lines_from(logging::INFO), expected);
}

TEST_F(SshKeysTest, LinksAreFollowedAndDanglingOnesSkipped) {
  temp.write("elsewhere/real_key", "KEY");
  fs::create_directories(source);
  fs::create_symlink(temp.str() + "/elsewhere/real_key", source + "/linked_key");
  fs::create_symlink(temp.str() + "/nowhere", source + "/dangling");
  RootLogCapture logs;

  paths_->copy_ssh_key(source);

  EXPECT_EQ(folder_names(dest), std::vector<std::string>{"linked_key"});
  EXPECT_FALSE(fs::is_symlink(dest + "/linked_key"));
  EXPECT_EQ(read_file(dest + "/linked_key"), "KEY");
  EXPECT_TRUE(logs.contains(logging::INFO, "Skipping non-file entry in SSH source: dangling"));
  EXPECT_TRUE(logs.contains(logging::INFO, "  file: dangling (0 bytes)"));
}

TEST_F(SshKeysTest, ARegularFileInTheDestinationSkipsTheCopyWithoutLookingAtTheSource) {
  temp.write("w/.ssh/known_hosts", "host");
  // The source is not even a folder: it is never looked at beyond its listing.
  temp.write("keys", "a file");
  RootLogCapture logs;

  paths_->copy_ssh_key(source);

  EXPECT_EQ(folder_names(dest), std::vector<std::string>{"known_hosts"});
  EXPECT_TRUE(logs.contains(logging::INFO, "SSH keys already present at " + dest + ", skipping copy"));
  EXPECT_TRUE(logs.contains(logging::INFO, "SSH source: " + source + " exists but is not a directory"));
}

TEST_F(SshKeysTest, ADestinationWithOnlyFoldersDoesNotCountAsHavingKeys) {
  fs::create_directories(dest + "/old");
  temp.write("keys/id_ed25519", "K");
  paths_->copy_ssh_key(source);
  EXPECT_EQ(folder_names(dest), (std::vector<std::string>{"id_ed25519", "old"}));
  EXPECT_EQ(mode_bits(dest), 0700u);
}

TEST_F(SshKeysTest, AMissingSourceWarnsAndCreatesNothing) {
  RootLogCapture logs;
  paths_->copy_ssh_key(source);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(logs.messages_at(logging::WARNING),
            std::vector<std::string>{"SSH source directory not found at " + source + ", skipping copy"});

  // An empty QUORVELTA_SSH_DIR names no folder at all.
  logs.clear();
  paths_->copy_ssh_key("");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(logs.messages_at(logging::WARNING),
            std::vector<std::string>{"SSH source directory not found at , skipping copy"});
}

TEST_F(SshKeysTest, ALinkInTheDestinationIsNotWrittenThrough) {
  temp.write("keys/id_rsa", "PRIVATE");
  fs::create_directories(dest);
  const std::string outside = temp.str() + "/outside";
  fs::create_symlink(outside, dest + "/id_rsa");

  EXPECT_THROW(paths_->copy_ssh_key(source), core::OSError);
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(SshKeysTest, ADestinationThatIsAFileReachesTheCaller) {
  temp.write("w/.ssh", "a file");
  temp.write("keys/id_rsa", "PRIVATE");
  EXPECT_THROW(paths_->copy_ssh_key(source), core::NotADirectoryError);
}

TEST(LogDirContentsTest, OneLineForAMissingAnEmptyOrANonFolderPath) {
  testing::TempDir temp;
  fs::create_directories(temp.path() / "empty");
  temp.write("plain", "x");
  RootLogCapture logs;
  PathManager::log_dir_contents(temp.str() + "/missing", "L");
  PathManager::log_dir_contents(temp.str() + "/empty", "L");
  PathManager::log_dir_contents(temp.str() + "/plain", "L");
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                 "L: directory does not exist at " + temp.str() + "/missing",
                                 "L: directory is empty at " + temp.str() + "/empty",
                                 "L: " + temp.str() + "/plain exists but is not a directory",
                             }));
}

TEST(LogDirContentsTest, EntriesAreSortedByName) {
  testing::TempDir temp;
  temp.write("d/b", "22");
  temp.write("d/B", "1");
  temp.write("d/a/x", "");
  temp.write("d/.hidden", "333");
  RootLogCapture logs;
  PathManager::log_dir_contents(temp.str() + "/d", "Keys");
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                 "Keys: contents of " + temp.str() + "/d (4 entries):",
                                 "  file: .hidden (3 bytes)",
                                 "  file: B (1 bytes)",
                                 "  dir: a (0 bytes)",
                                 "  file: b (2 bytes)",
                             }));
}

}  // namespace
}  // namespace rirorer::workflow
