/*
 * Checks how log file names are built and how logs are moved into an archive folder, using real
 * files in temporary folders. A fake clock and a pinned time zone turn most time stamps into fixed
 * text, so names can be compared whole. The archive tests share a fixture whose clock stands
 * still, so archiving one name again clashes within the same second. Tests lay out files, make the
 * call, then compare sorted listings, file content and the captured log, where empty text means
 * that no failed move was reported.
 */
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "paths_test_support.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "utils/paths.hpp"

namespace rirorer::utils {
namespace {

using paths_test::CapturedModuleLog;
using paths_test::CapturedStdout;
using paths_test::PinnedTimeZone;
using paths_test::ScopedWorkingFolder;
using rirorer::testing::TempDir;
namespace fs = std::filesystem;

std::chrono::system_clock::time_point at_seconds(std::int64_t seconds) {
  return std::chrono::system_clock::time_point{std::chrono::seconds{seconds}};
}

// Sorted entry names of a folder.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so without the sort the list comparisons would depend on the
  // file system. The order is by byte: "README" comes before "a.log".
  std::sort(names.begin(), names.end());
  return names;
}

// ---- create_log_file ----

TEST(CreateLogFile, NamesTheFileWithLocalTimeAndCreatesTheFolder) {
  TempDir tmp;
  // POSIX zone strings count hours west of UTC, so "-1" is one hour east: 22:59:59 UTC becomes
  // 23:59:59 local and the date stays 31 January.
  PinnedTimeZone tz("<+01>-1");
  rirorer::testing::FakeClock clock(at_seconds(1738364399));  // 2025-01-31T22:59:59Z, 23:59:59 local
  const std::string folder = tmp.str() + "/logs/run";
  CapturedStdout out;
  std::string path = create_log_file(folder, "quorvelta_rirorer.log", clock);
  EXPECT_EQ(path, folder + "/quorvelta_rirorer.log_20250131_235959.log");
  EXPECT_EQ(out.str(), "Creating log file in '" + folder + "'...\n");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(path));  // whoever writes creates it
  // Within the same second the same path comes back.
  EXPECT_EQ(create_log_file(folder, "quorvelta_rirorer.log", clock), path);
}

TEST(CreateLogFile, ExistingFolderIsLeftAsItIs) {
  TempDir tmp;
  PinnedTimeZone tz("UTC0");
  rirorer::testing::FakeClock clock(at_seconds(1738405800));  // 2025-02-01T10:30:00Z
  tmp.write("keep.txt", "k");
  CapturedStdout out;
  EXPECT_EQ(create_log_file(tmp.str() + "/", "chat", clock), tmp.str() + "/chat_20250201_103000.log");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(out.str(), "Creating log file in '" + tmp.str() + "/'...\n");
}

TEST(CreateLogFile, PlainFileAtTheFolderPathIsNotAnErrorHere) {
  TempDir tmp;
  auto file = tmp.write("not_a_folder", "x");
  CapturedStdout out;
  // No clock is passed, so the stamp is unknown and just the start is compared; rfind with
  // position 0 matches at the very beginning or not at all.
  EXPECT_EQ(create_log_file(file.string(), "p").rfind(file.string() + "/p_", 0), 0u);
}

TEST(CreateLogFile, FolderThatCannotBeCreatedRaises) {
  TempDir tmp;
  auto file = tmp.write("file", "x");
  CapturedStdout out;
  EXPECT_THROW(create_log_file((file / "logs").string(), "p"), core::NotADirectoryError);
}

// ---- archive_log_files ----

class ArchiveLogFilesTest : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path() / "logs"; }
  fs::path history() const { return dir() / "history"; }
  void archive(const std::string& extension = ".log") {
    archive_log_files(dir().string(), extension, "history", clock_);
  }

  TempDir tmp_;
  PinnedTimeZone tz_{"UTC0"};
  rirorer::testing::FakeClock clock_{at_seconds(1738405800)};  // 2025-02-01 10:30:00 local
  CapturedModuleLog log_;
};

TEST_F(ArchiveLogFilesTest, EmptyFolderNameTouchesNothing) {
  // With the working folder inside tmp_, an empty name treated as a relative path would leave a
  // "history" folder there for the check to find.
  ScopedWorkingFolder cwd(tmp_.path());
  archive_log_files("");
  EXPECT_TRUE(names_in(tmp_.path()).empty());
}

TEST_F(ArchiveLogFilesTest, MissingFolderIsCreatedWithItsArchive) {
  archive();
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"history"});
  EXPECT_TRUE(names_in(history()).empty());
  EXPECT_EQ(log_.str(), "");
}

// Five near misses surround the one match: another extension, other letter case, a folder with a
// matching name, a matching file outside the folder and a link without a target. The folder is not
// searched either, so inner.log stays.
TEST_F(ArchiveLogFilesTest, MovesOnlyRegularFilesWithTheExtension) {
  tmp_.write("logs/app.log", "app");
  tmp_.write("logs/notes.txt", "n");
  tmp_.write("logs/app.LOG", "upper");
  tmp_.write("logs/folder.log/inner.log", "i");
  tmp_.write("outside.log", "o");
  fs::create_symlink("missing.log", dir() / "dangling.log");
  archive();
  EXPECT_EQ(names_in(dir()),
            (std::vector<std::string>{"app.LOG", "dangling.log", "folder.log", "history", "notes.txt"}));
  EXPECT_EQ(names_in(history()), std::vector<std::string>{"app.log"});
  EXPECT_EQ(tmp_.read("logs/history/app.log"), "app");
  EXPECT_EQ(tmp_.read("logs/folder.log/inner.log"), "i");
}

// The archive folder lies inside the folder being emptied, but it is no regular file and so is not
// moved into itself. What it already holds stays.
TEST_F(ArchiveLogFilesTest, EmptyExtensionMovesEveryRegularFile) {
  tmp_.write("logs/a.log", "a");
  tmp_.write("logs/README", "r");
  tmp_.write("logs/history/old.log", "old");
  archive("");
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"history"});
  EXPECT_EQ(names_in(history()), (std::vector<std::string>{"README", "a.log", "old.log"}));
}

struct ClashCase {
  const char* name;
  const char* extension;
  const char* archived_as;
  friend std::ostream& operator<<(std::ostream& os, const ClashCase& c) { return os << c.name; }
};
// The base already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in Test a second time.
class ArchiveClashTest : public ArchiveLogFilesTest, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(ArchiveClashTest, TakenNameGetsTheLocalTimeBeforeTheExtension) {
  const auto& c = GetParam();
  tmp_.write(std::string("logs/history/") + c.name, "earlier");
  tmp_.write(std::string("logs/") + c.name, "new");
  archive(c.extension);
  EXPECT_EQ(tmp_.read(std::string("logs/history/") + c.name), "earlier");
  EXPECT_EQ(tmp_.read(std::string("logs/history/") + c.archived_as), "new");
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"history"});
}

// Only the last dot splits the name: "a.b.log" becomes "a.b", the stamp, then ".log". In ".log"
// the leading dot starts the name and is not taken as an extension, so the stamp goes last,
// although the file still matches the extension asked for.
INSTANTIATE_TEST_SUITE_P(Cases, ArchiveClashTest,
                         ::testing::Values(ClashCase{"docker_run.log", ".log", "docker_run__20250201-103000.log"},
                                           ClashCase{"a.b.log", ".log", "a.b__20250201-103000.log"},
                                           ClashCase{".log", ".log", ".log__20250201-103000"},
                                           ClashCase{"README", "", "README__20250201-103000"}));

TEST_F(ArchiveLogFilesTest, SameNameArchivedTwiceKeepsBoth) {
  tmp_.write("logs/docker_run.log", "first");
  archive();
  tmp_.write("logs/docker_run.log", "second");
  archive();
  EXPECT_EQ(tmp_.read("logs/history/docker_run.log"), "first");
  EXPECT_EQ(tmp_.read("logs/history/docker_run__20250201-103000.log"), "second");
}

TEST_F(ArchiveLogFilesTest, SecondClashWithinTheSameSecondGetsACounter) {
  tmp_.write("logs/history/docker_run.log", "1");
  tmp_.write("logs/history/docker_run__20250201-103000.log", "2");
  // A folder takes the _1 name, so an entry that is no regular file also counts as taken and the
  // counter goes on to _2.
  tmp_.write("logs/history/docker_run__20250201-103000_1.log/occupied", "a folder");
  tmp_.write("logs/docker_run.log", "3");
  archive();
  EXPECT_EQ(names_in(history()),
            (std::vector<std::string>{"docker_run.log", "docker_run__20250201-103000.log",
                                      "docker_run__20250201-103000_1.log", "docker_run__20250201-103000_2.log"}));
  EXPECT_EQ(tmp_.read("logs/history/docker_run.log"), "1");
  EXPECT_EQ(tmp_.read("logs/history/docker_run__20250201-103000.log"), "2");
  EXPECT_EQ(tmp_.read("logs/history/docker_run__20250201-103000_2.log"), "3");
  EXPECT_EQ(log_.str(), "");
}

TEST_F(ArchiveLogFilesTest, FailedMoveIsLoggedAndTheOthersStillMove) {
  // The time-stamped name of this clash is longer than a file name may be.
  const std::string long_name = std::string(247, 'x') + ".log";
  // The name has 247 + 4 = 251 characters and fits the usual limit of 255; the 17 characters of
  // the stamp make it 268, so the move fails while the clash itself can still be set up.
  tmp_.write("logs/history/" + long_name, "earlier");
  tmp_.write("logs/" + long_name, "stays");
  tmp_.write("logs/a.log", "a");
  tmp_.write("logs/z.log", "z");
  archive();
  const std::string source = (dir() / long_name).string();
  const std::string destination = (history() / (std::string(247, 'x') + "__20250201-103000.log")).string();
  EXPECT_EQ(log_.str(), "WARNING Failed to archive log file: " + source + " -> " + destination + "\n");
  EXPECT_EQ(tmp_.read("logs/" + long_name), "stays");
  EXPECT_EQ(names_in(history()), (std::vector<std::string>{"a.log", long_name, "z.log"}));
}

TEST_F(ArchiveLogFilesTest, FoldersThatCannotBeCreatedRaise) {
  tmp_.write("logs", "a file");
  EXPECT_THROW(archive(), core::FileExistsError);
  // The file has to go first, because the second half needs a real folder here and a file at the
  // archive path instead. The log must still be in place afterwards, so the error has to come
  // before any move.
  fs::remove(dir());
  tmp_.write("logs/history", "a file");
  tmp_.write("logs/a.log", "a");
  EXPECT_THROW(archive(), core::FileExistsError);
  EXPECT_EQ(tmp_.read("logs/a.log"), "a");
}

// An absolute archive folder elsewhere replaces the joined path; on another
// file system the move becomes copy and removal.
TEST_F(ArchiveLogFilesTest, MovesAcrossFileSystems) {
  // mkdtemp writes the final name into this buffer, so cleanup and other take their copies after
  // the call. Without /dev/shm it is not called at all.
  std::string pattern = "/dev/shm/rirorer-archive-XXXXXX";
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(pattern.data())) GTEST_SKIP() << "no /dev/shm";
  // Runs on a skip or a failed ASSERT too. The error_code form of remove_all reports a failure
  // without throwing, as a throw from a destructor would end the program.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{pattern};
  const fs::path other = pattern;
  struct stat here {}, there {};
  ::stat(tmp_.path().c_str(), &here);
  ::stat(other.c_str(), &there);
  // On one file system a plain rename would succeed and the copy would not be exercised.
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";

  auto source = tmp_.write("logs/run.log", "content");
  fs::permissions(source, fs::perms(0600));
  const timespec times[2] = {{1500000000, 1}, {1500000001, 2}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  fs::create_directories(other / "history");
  std::ofstream(other / "history/run.log") << "taken";

  archive_log_files(dir().string(), ".log", (other / "history").string(), clock_);
  EXPECT_FALSE(fs::exists(source));
  const fs::path moved = other / "history/run__20250201-103000.log";
  std::ifstream in(moved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "content");
  struct stat st {};
  ASSERT_EQ(::stat(moved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000001);
  EXPECT_EQ(log_.str(), "");
}

}  // namespace
}  // namespace rirorer::utils
