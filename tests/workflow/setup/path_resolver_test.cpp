/*
 * Checks how a work folder is chosen, created, held against other workers and recorded in a
 * .pelverin_state file. The single-task, self-hosted and continue variants turn an argument, or
 * for the first two the PELVERIN_WORKDIR variable, into a work folder and a state folder and write
 * the state file into the latter. The mock-path and project-copy tests expect no such file. The
 * tests work on real folders below a TempDir and compare file contents exactly, with a fake clock
 * where a time stamp matters. One rule runs through the state tests: a write without a new
 * updated_at keeps the old one.
 */
#include "testing/fakes/support/core/fake_clock.hpp"
#include "workflow/setup/path_resolver.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/mock_repo_path.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::workflow::setup {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::ScopedEnv;
using rirorer::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Opened as binary so that line ends are compared as they are on disk. A file that cannot be
// opened reads as an empty string and so fails a comparison with expected text.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& text) {
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // next step of a test reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// 2025-03-04 05:06:07.999 UTC
rirorer::testing::FakeClock clock_at_2025() {
  // The 999 ms are there to tell cutting off from rounding: the expected stamp ends in :07, where
  // rounding would give :08.
  return rirorer::testing::FakeClock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1741064767999)));
}

// ---- state file ----

struct StateCase {
  // Also becomes the last part of the test's name, so it may hold just letters, digits and
  // underscores.
  std::string name;
  std::optional<std::string> old_file;  // content before the write; none: no file
  // None and an empty string both give a blank task_status line.
  std::optional<std::string> status;
  // None keeps the stamp found in the old file, whereas an empty string replaces it with an empty
  // one.
  std::optional<std::string> updated_at;
  std::string expected;
};
// Lets GoogleTest show a failing case by its name instead of by its raw bytes.
std::ostream& operator<<(std::ostream& os, const StateCase& c) { return os << c.name; }

class StateFileWrite : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateFileWrite, WritesTheLinesInOrder) {
  TempDir dir;
  const fs::path file = dir.path() / ".pelverin_state";
  if (GetParam().old_file) write(file, *GetParam().old_file);
  // No clock goes in: updated_at comes from the caller or from the old file, and the write does
  // not make up a time itself.
  write_pelverin_state("/runs/wd", dir.str(), GetParam().status, GetParam().updated_at);
  EXPECT_EQ(read(file), GetParam().expected);
}

// The lines come as workdir, task_status and then updated_at, the last one just when there is a
// stamp. The cases with an old file pin how it is read: blanks around the value and the CR of a
// CRLF are dropped, and of "first" and "second" the first wins. A stamp of blanks counts as none,
// so its line is left out, while an empty stamp given by the caller is written as "updated_at=".
INSTANTIATE_TEST_SUITE_P(
    Cases, StateFileWrite,
    ::testing::Values(
        StateCase{"first_start_up", std::nullopt, std::nullopt, std::nullopt, "workdir=/runs/wd\ntask_status=\n"},
        StateCase{"start_up_after_a_finished_run", "workdir=/old\ntask_status=SUCCESS\nupdated_at=2024-01-02T03:04:05Z\n",
                  std::nullopt, std::nullopt, "workdir=/runs/wd\ntask_status=\nupdated_at=2024-01-02T03:04:05Z\n"},
        StateCase{"empty_status_like_none", std::nullopt, "", std::nullopt, "workdir=/runs/wd\ntask_status=\n"},
        StateCase{"status_and_time", std::nullopt, "UPDATES_REQUESTED", "2025-03-04T05:06:07Z",
                  "workdir=/runs/wd\ntask_status=UPDATES_REQUESTED\nupdated_at=2025-03-04T05:06:07Z\n"},
        StateCase{"empty_time_stamp_given", "updated_at=2024-01-02T03:04:05Z\n", "SUCCESS", "",
                  "workdir=/runs/wd\ntask_status=SUCCESS\nupdated_at=\n"},
        StateCase{"indented_old_stamp", "workdir=/x\n   updated_at=  2024-01-02T03:04:05Z  \t\n", std::nullopt,
                  std::nullopt, "workdir=/runs/wd\ntask_status=\nupdated_at=2024-01-02T03:04:05Z\n"},
        StateCase{"first_of_two_old_stamps", "updated_at=first\nupdated_at=second\n", std::nullopt, std::nullopt,
                  "workdir=/runs/wd\ntask_status=\nupdated_at=first\n"},
        StateCase{"blank_old_stamp", "updated_at=   \n", std::nullopt, std::nullopt,
                  "workdir=/runs/wd\ntask_status=\n"},
        StateCase{"old_file_with_crlf", "workdir=/x\r\nupdated_at=2024-05-05T00:00:00Z\r\n", "FAILURE", std::nullopt,
                  "workdir=/runs/wd\ntask_status=FAILURE\nupdated_at=2024-05-05T00:00:00Z\n"}),
    [](const auto& info) { return info.param.name; });

TEST(StateFile, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_pelverin_state("/a", dir.str(), "SUCCESS", "2025-01-01T00:00:00Z");
  const fs::path file = dir.path() / ".pelverin_state";
  const auto inode_before = fs::status(file).type();
  // Status and time are left out here, so the status is blanked while the stamp of the first write
  // is carried over.
  write_pelverin_state("/b", dir.str());
  EXPECT_EQ(inode_before, fs::file_type::regular);
  EXPECT_EQ(read(file), "workdir=/b\ntask_status=\nupdated_at=2025-01-01T00:00:00Z\n");
  std::vector<std::string> names;
  // Lists the whole folder, because a temporary left behind would show up as a second name.
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre(".pelverin_state"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(StateFile, AFailedWriteLeavesTheOldFileAndReachesTheCaller) {
  TempDir dir;
  write_pelverin_state("/a", dir.str(), "SUCCESS", "2025-01-01T00:00:00Z");
  // A folder the writer may read but not write; permissions do not bind the
  // superuser (CI runs the tests as root).
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  process::testing::as_unprivileged_user(
      [&] { EXPECT_THROW(write_pelverin_state("/b", dir.str()), core::PermissionError); });
  // Gives the owner write access again; without it an ordinary user could not remove the entries
  // of this folder.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(read(dir.path() / ".pelverin_state"), "workdir=/a\ntask_status=SUCCESS\nupdated_at=2025-01-01T00:00:00Z\n");
  // The write does not create the folder it is pointed at; making folders is left to the resolve
  // functions.
  EXPECT_THROW(write_pelverin_state("/b", (dir.path() / "missing").string()), core::FileNotFoundError);
}

// The old content is looked for just in a regular file, so the folder passes as "no old stamp",
// and the error comes from trying to put a file in its place.
TEST(StateFile, AFolderInTheWayIsAnError) {
  TempDir dir;
  fs::create_directory(dir.path() / ".pelverin_state");
  EXPECT_THROW(write_pelverin_state("/b", dir.str()), core::OSError);
}

TEST(StateFile, TimeStampIsUtcToTheWholeSecond) {
  // One millisecond before the new year in UTC: rounding up, or using a local time zone, could
  // change even the year in the expected text.
  const rirorer::testing::FakeClock late(std::chrono::system_clock::time_point(std::chrono::milliseconds(1735689599999)));
  EXPECT_EQ(utc_now_iso8601_z(late), "2024-12-31T23:59:59Z");
  EXPECT_EQ(utc_now_iso8601_z(clock_at_2025()), "2025-03-04T05:06:07Z");
}

// A missing path and a folder both give no stamp and no error, so a first start needs no special
// case.
TEST(StateFile, ReadsTheOldStampOnlyFromARegularFile) {
  TempDir dir;
  EXPECT_EQ(read_existing_updated_at((dir.path() / "none").string()), std::nullopt);
  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(read_existing_updated_at((dir.path() / "folder").string()), std::nullopt);
  write(dir.path() / "plain", "task_status=\nupdated_at=x\n");
  EXPECT_EQ(read_existing_updated_at((dir.path() / "plain").string()), "x");
}

// ---- work directory ----

class Workdir : public ::testing::Test {
 protected:
  TempDir dir;
  // Unsets the variable for each test, so a value from the shell that runs the tests cannot become
  // the base. Tests that need a value put their own ScopedEnv on top.
  ScopedEnv no_env{"PELVERIN_WORKDIR", nullptr};
  std::string state_of(const std::string& folder) const { return read(fs::path(folder) / ".pelverin_state"); }
};

TEST_F(Workdir, SingleTaskRunGetsAFreshTimeStampedFolderUnderTheBase) {
  const rirorer::testing::FakeClock clock = clock_at_2025();
  // The base does not exist yet and ends in two slashes; the results below show it created and the
  // slashes removed.
  const std::string base = dir.str() + "/base//";
  const ResolvedWorkdir resolved = resolve_workdir(base, clock);
  // The local time names the folder.
  std::time_t seconds = std::chrono::system_clock::to_time_t(clock.now());
  std::tm local{};
  // The folder name uses local time, unlike the UTC stamps in the state file. The expected name is
  // worked out the same way, so the test holds in any time zone.
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  EXPECT_EQ(resolved.state_dir, dir.str() + "/base");
  EXPECT_EQ(resolved.workdir, dir.str() + "/base/workdir_rirorer_" + stamp);
  EXPECT_TRUE(fs::is_directory(resolved.workdir));
  EXPECT_EQ(state_of(resolved.state_dir), "workdir=" + resolved.workdir + "\ntask_status=\n");
  // A second run in the same second shares the folder.
  EXPECT_EQ(resolve_workdir(base, clock), resolved);
}

TEST_F(Workdir, TheArgumentWinsOverTheEnvironment) {
  ScopedEnv env("PELVERIN_WORKDIR", (dir.str() + "/from-env").c_str());
  EXPECT_EQ(resolve_workdir_self_hosted(dir.str() + "/from-arg").folders.workdir, dir.str() + "/from-arg");
  // An empty argument counts as no argument and falls through to the variable.
  EXPECT_EQ(resolve_workdir_self_hosted(std::string()).folders.workdir, dir.str() + "/from-env");
  // The result of the line above was a temporary, so its hold on the folder ended with that
  // statement. Had it been kept in a variable, this call would be refused.
  EXPECT_EQ(resolve_workdir_self_hosted(std::nullopt).folders.workdir, dir.str() + "/from-env");
}

TEST_F(Workdir, NeitherArgumentNorEnvironmentIsAnErrorAndCreatesNothing) {
  // A variable that is set but empty is treated like one that is not set.
  ScopedEnv empty_env("PELVERIN_WORKDIR", "");
  try {
    resolve_workdir(std::nullopt);
    FAIL();
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "No workdir specified. Provide --workdir or set the PELVERIN_WORKDIR environment variable.");
  }
  EXPECT_THROW(resolve_workdir_self_hosted(""), core::InvalidValueError);
  // The choice of the base is settled before anything is created, so a refused call leaves the
  // disk as it was.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Workdir, SelfHostedWorksInTheBaseAndLeavesItsContentAlone) {
  write(dir.path() / "keep.txt", "mine");
  write(dir.path() / ".pelverin_state", "workdir=/old\ntask_status=SUCCESS\nupdated_at=2024-01-01T00:00:00Z\n");
  // The "/./" at the end is normalised away. Self-hosted mode uses one folder both for work and
  // for the state file, hence the same path twice below.
  const ResolvedWorkdir resolved = resolve_workdir_self_hosted(dir.str() + "/./").folders;
  EXPECT_EQ(resolved, (ResolvedWorkdir{dir.str(), dir.str()}));
  EXPECT_EQ(read(dir.path() / "keep.txt"), "mine");
  EXPECT_EQ(state_of(dir.str()), "workdir=" + dir.str() + "\ntask_status=\nupdated_at=2024-01-01T00:00:00Z\n");
}

// flock locks belong to an open file description, so a second hold in one
// process meets the first as another worker's would.
TEST_F(Workdir, SelfHostedRefusesAHeldFolderBeforeWritingAndFreesItWithTheHold) {
  // Kept in an optional so that the test can end the hold at a chosen point with reset.
  std::optional<HeldWorkdir> first = resolve_workdir_self_hosted(dir.str());
  // Replaces the state the first call wrote with text of its own, so that a write by the refused
  // second call would be noticed.
  write(dir.path() / ".pelverin_state", "workdir=/first\ntask_status=SUCCESS\n");
  try {
    resolve_workdir_self_hosted(dir.str());
    FAIL() << "a held folder was taken twice";
  } catch (const core::RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()), work_folder_held_message(dir.str()));
    EXPECT_THAT(e.what(), HasSubstr("'" + dir.str() + "' is held by another worker"));
  }
  EXPECT_EQ(state_of(dir.str()), "workdir=/first\ntask_status=SUCCESS\n");
  // A hold moved on keeps the folder; the last one gone frees it.
  std::optional<HeldWorkdir> moved = std::move(first);
  // A moved-from optional still contains a moved-from HeldWorkdir, so this runs a destructor. It
  // must not release the lock, which now belongs to moved.
  first.reset();
  EXPECT_THROW(resolve_workdir_self_hosted(dir.str()), core::RuntimeError);
  moved.reset();
  EXPECT_EQ(resolve_workdir_self_hosted(dir.str()).folders.workdir, dir.str());
}

TEST_F(Workdir, SelfHostedCreatesAMissingBase) {
  const ResolvedWorkdir resolved = resolve_workdir_self_hosted(dir.str() + "/new/deeper").folders;
  EXPECT_TRUE(fs::is_directory(resolved.workdir));
  EXPECT_EQ(resolved.state_dir, resolved.workdir);
}

// A kill between the state file's temporary write and its rename leaves the
// temporary beside it. The self-hosted start, which holds its folder, removes
// such temporaries; whatever else bears a like name stays, and so do the
// temporaries in a base folder that other runs share without a hold.
TEST_F(Workdir, SelfHostedRemovesTheStateFilesTemporariesThatAKillLeft) {
  // A leftover has the state file's name, a dot and exactly six more characters. In the list
  // below, "keep" has four, "AbC1234" has seven, "notes.AbC123" has another stem, and the last is
  // the state file itself.
  const char* kLeft[] = {".pelverin_state.AbC123", ".pelverin_state.zz9999"};
  const char* kKept[] = {".pelverin_state.keep", ".pelverin_state.AbC1234", "notes.AbC123", ".pelverin_state"};
  for (const char* name : kLeft) write(dir.path() / name, "workdir=/killed\ntask_status=\n");
  for (const char* name : kKept) write(dir.path() / name, "mine\n");
  // "folder" and "linked" have six letters each, so the names fit the pattern; these two stay
  // because they are not regular files.
  fs::create_directory(dir.path() / ".pelverin_state.folder");
  fs::create_symlink("notes.AbC123", dir.path() / ".pelverin_state.linked");
  rirorer::testing::LogCapture log("rirorer.workflow.setup.path_resolver");

  const HeldWorkdir held = resolve_workdir_self_hosted(dir.str());

  for (const char* name : kLeft) {
    EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    const std::string path = (dir.path() / name).string();
    EXPECT_TRUE(log.contains("Removed " + path + ", left by a write of the state file cut short")) << name;
  }
  // The state file is missing from this list because the start rewrites it; its new content is
  // checked separately and has no stamp, as "mine" held none.
  for (const char* name : {".pelverin_state.keep", ".pelverin_state.AbC1234", "notes.AbC123"})
    EXPECT_EQ(read(dir.path() / name), "mine\n") << name;
  EXPECT_TRUE(fs::is_directory(dir.path() / ".pelverin_state.folder"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / ".pelverin_state.linked"));
  EXPECT_EQ(state_of(dir.str()), "workdir=" + dir.str() + "\ntask_status=\n");

  const std::string shared = dir.str() + "/shared";
  fs::create_directory(shared);
  // Uses a name that the self-hosted start above did remove, so the difference lies in the kind of
  // run and not in the name.
  write(fs::path(shared) / kLeft[0], "another run's\n");
  resolve_workdir(shared, clock_at_2025());
  EXPECT_EQ(read(fs::path(shared) / kLeft[0]), "another run's\n");
}

// ---- the work folder's mode ----

// Every clone in a work folder is open to every local user, so a work folder
// the worker makes is its own alone; what it makes on the way there, and a
// folder the operator made, keep the modes they have.
struct FolderModeCase {
  std::string name;
  // In force just while the folder is being resolved; the folders made beforehand get their modes
  // set explicitly.
  mode_t umask;
  bool self_hosted;       // false: the single-task run's time-stamped folder below the base
  bool parent_exists;     // the base's parent made beforehand with mode 0711
  bool base_exists;       // the base made beforehand with mode 0755
  std::string workdir_mode;  // of the folder the run works in
  std::string parent_mode;   // of the folder above it
};
std::ostream& operator<<(std::ostream& os, const FolderModeCase& c) { return os << c.name; }

// "0755"; "missing" where nothing is there.
std::string mode_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  // The mask 07777 keeps the set-id and sticky bits too, so an unexpected one would show in the
  // first digit. Four digits and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

class WorkFolderMode : public ::testing::TestWithParam<FolderModeCase> {};

TEST_P(WorkFolderMode, AFolderTheWorkerMakesIsItsOwnAlone) {
  const FolderModeCase& c = GetParam();
  TempDir dir;
  ScopedEnv no_env{"PELVERIN_WORKDIR", nullptr};
  const std::string base = dir.str() + "/made/base";
  if (c.parent_exists) {
    fs::create_directories(dir.str() + "/made");
    // Set in a separate step because the modes of newly created folders are cut by the umask of
    // whoever runs the tests.
    fs::permissions(dir.str() + "/made", fs::perms(0711));
  }
  if (c.base_exists) {
    fs::create_directories(base);
    fs::permissions(base, fs::perms(0755));
  }
  // The umask belongs to the whole process, so it is put back on the normal path and on the
  // exception path alike; otherwise later tests would create files with the wrong modes.
  const mode_t saved = ::umask(c.umask);
  std::string workdir;
  try {
    workdir = c.self_hosted ? resolve_workdir_self_hosted(base).folders.workdir
                            : resolve_workdir(base, clock_at_2025()).workdir;
  } catch (...) {
    ::umask(saved);
    throw;
  }
  ::umask(saved);
  EXPECT_EQ(mode_of(workdir), c.workdir_mode);
  // For a self-hosted run the folder above is "made"; for a single-task run it is the base itself.
  EXPECT_EQ(mode_of(fs::path(workdir).parent_path().string()), c.parent_mode);
}

// Under umask 022 a folder made on the way gets 0777 less 022, which is 0755, while the work
// folder gets 0700. Umask 0277 would turn a requested 0700 into 0500, so 0700 in the last case
// shows that the umask does not decide the mode. That case has its parent made beforehand, since
// one created under 0277 would lack the owner's write bit and an ordinary user could not add the
// base to it.
INSTANTIATE_TEST_SUITE_P(
    Modes, WorkFolderMode,
    ::testing::Values(
        FolderModeCase{"self_hosted_new_folder_and_parent_under_umask_022", 022, true, false, false, "0700", "0755"},
        FolderModeCase{"self_hosted_existing_folder_keeps_its_mode", 022, true, true, true, "0755", "0711"},
        FolderModeCase{"run_folder_below_a_new_base_under_umask_022", 022, false, false, false, "0700", "0755"},
        FolderModeCase{"run_folder_below_an_existing_base", 022, false, true, true, "0700", "0755"},
        FolderModeCase{"self_hosted_new_folder_under_a_umask_that_takes_the_owners_bits", 0277, true, true, false,
                       "0700", "0711"}),
    [](const auto& info) { return info.param.name; });

// A continued run works in the folder it is given, while its state file goes one level up, where
// the single-task start also keeps it. The slash at the end is dropped before the parent is taken,
// or the parent would come out as the run folder itself.
TEST_F(Workdir, ContinueRunWritesTheStateIntoTheParent) {
  fs::create_directories(dir.path() / "base" / "workdir_rirorer_1");
  const ResolvedWorkdir resolved = resolve_workdir_continue(dir.str() + "/base/workdir_rirorer_1/");
  EXPECT_EQ(resolved, (ResolvedWorkdir{dir.str() + "/base/workdir_rirorer_1", dir.str() + "/base"}));
  EXPECT_EQ(state_of(dir.str() + "/base"), "workdir=" + resolved.workdir + "\ntask_status=\n");
  EXPECT_TRUE(fs::is_empty(resolved.workdir));
}

TEST_F(Workdir, ContinueRunWithOneRelativeComponentUsesTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::create_directory(dir.path() / "run");
  fs::current_path(dir.path());
  ResolvedWorkdir resolved;
  // The current folder is process-wide and must be restored. Catching an exception here makes sure
  // that the next line runs even if the call throws.
  EXPECT_NO_THROW(resolved = resolve_workdir_continue("run"));
  fs::current_path(before);
  // "run" has no parent in its text, so the state folder is given as "." and not as an empty path;
  // the work folder stays relative as well.
  EXPECT_EQ(resolved, (ResolvedWorkdir{"run", "."}));
  EXPECT_EQ(state_of(dir.str()), "workdir=run\ntask_status=\n");
}

TEST_F(Workdir, ContinueRunErrors) {
  ScopedEnv env("PELVERIN_WORKDIR", dir.str().c_str());  // never consulted
  try {
    resolve_workdir_continue("");
    FAIL();
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(),
                 "No workdir specified. --continue-run requires the full workdir path from the previous run (read "
                 "from .pelverin_state).");
  }
  // A path that exists but is a regular file gets the same answer as a missing one, since a run
  // can be continued just in a folder.
  write(dir.path() / "file", "x");
  try {
    resolve_workdir_continue(dir.str() + "/file");
    FAIL();
  } catch (const core::InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()), "--continue-run workdir does not exist: " + dir.str() + "/file");
  }
  EXPECT_THROW(resolve_workdir_continue(dir.str() + "/missing"), core::InvalidValueError);
  // This folder is the parent of both refused paths, so it is where a state file would have
  // appeared had the write come before the checks.
  EXPECT_FALSE(fs::exists(dir.path() / ".pelverin_state"));
}

TEST_F(Workdir, MockPathsUseAnExistingWorkdirOrTheFirstProjectsFolder) {
  const std::vector<data::MockProjectPath> projects{{"owner/a", "/nowhere/x/a"}, {"owner/b", "/elsewhere/b"}};
  EXPECT_EQ(resolve_workdir_with_mock_paths(dir.str() + "/", projects), dir.str());
  // The given folder does not exist, so the parent of the first project's path is used:
  // "/nowhere/x/a" gives "/nowhere/x". That folder is not there either, so the result is not
  // checked against the disk.
  EXPECT_EQ(resolve_workdir_with_mock_paths(dir.str() + "/missing", projects), "/nowhere/x");
  EXPECT_EQ(resolve_workdir_with_mock_paths(std::nullopt, projects), "/nowhere/x");
  try {
    // An empty project list is refused even though the work folder exists, so the list is not just
    // checked when the fallback needs it.
    resolve_workdir_with_mock_paths(dir.str(), {});
    FAIL();
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "project_paths cannot be empty");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Workdir, ProjectCopiesGoToCustomerRepoFolders) {
  const rirorer::testing::FakeClock clock = clock_at_2025();
  fs::create_directories(dir.path() / "src" / "one");
  write(dir.path() / "src" / "one" / "f.txt", "1");
  fs::create_directories(dir.path() / "src" / "three");
  write(dir.path() / "src" / "three" / "g.txt", "3");
  // The base has to exist here; with projects given, a missing base would make the call use them
  // in place instead of copying them.
  fs::create_directory(dir.path() / "base");
  const auto [workdir, targets] = resolve_workdir_and_project_path(
      dir.str() + "/base",
      std::vector<std::string>{dir.str() + "/src/one", dir.str() + "/src/two", dir.str() + "/src/three"}, clock);
  EXPECT_THAT(workdir, HasSubstr(dir.str() + "/base/workdir_rirorer_"));
  EXPECT_THAT(targets, ElementsAre(workdir + "/customer_repo_1", workdir + "/customer_repo_2",
                                   workdir + "/customer_repo_3"));
  EXPECT_EQ(read(fs::path(targets[0]) / "f.txt"), "1");
  EXPECT_TRUE(fs::is_empty(targets[1]));
  EXPECT_EQ(read(fs::path(targets[2]) / "g.txt"), "3");
  EXPECT_FALSE(fs::exists(dir.path() / "base" / ".pelverin_state"));
}

TEST_F(Workdir, OneProjectIsCustomerRepoAndNoProjectGivesAnEmptyOne) {
  const rirorer::testing::FakeClock clock = clock_at_2025();
  fs::create_directories(dir.path() / "p");
  fs::create_directory(dir.path() / "base1");
  // A single project gets a folder without a number; numbers appear once the list has several
  // entries.
  auto [wd1, one] = resolve_workdir_and_project_path(dir.str() + "/base1", std::vector<std::string>{dir.str() + "/p"}, clock);
  EXPECT_THAT(one, ElementsAre(wd1 + "/customer_repo"));
  // base2 does not exist, but without projects there is no parent folder to fall back on, so the
  // work folder is made below it.
  auto [wd2, none] = resolve_workdir_and_project_path(dir.str() + "/base2", std::nullopt, clock);
  EXPECT_THAT(none, ElementsAre(wd2 + "/customer_repo"));
  EXPECT_TRUE(fs::is_directory(none[0]));
}

TEST_F(Workdir, ProjectParentModeWhenTheBaseDoesNotExist) {
  fs::create_directories(dir.path() / "parent" / "a");
  fs::create_directories(dir.path() / "parent" / "b");
  // With a missing base the projects are used where they are and their common parent becomes the
  // work folder. "gone" is not on disk and is still listed, and the slash after "a" is removed.
  const auto [workdir, projects] = resolve_workdir_and_project_path(
      dir.str() + "/missing-base",
      std::vector<std::string>{dir.str() + "/parent/a/", dir.str() + "/parent/gone", dir.str() + "/parent/b"});
  EXPECT_EQ(workdir, dir.str() + "/parent");
  EXPECT_THAT(projects, ElementsAre(dir.str() + "/parent/a", dir.str() + "/parent/gone", dir.str() + "/parent/b"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing-base"));

  fs::create_directories(dir.path() / "other" / "c");
  try {
    // An empty base leads to the same mode as a missing one. The two projects have different
    // parents, so no single work folder fits, and the message names both parents.
    resolve_workdir_and_project_path("", std::vector<std::string>{dir.str() + "/parent/a", dir.str() + "/other/c"});
    FAIL();
  } catch (const core::InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()),
              "All projects must be in the same parent directory when using project parent as workdir. Found "
              "projects in different directories: " +
                  dir.str() + "/parent and " + dir.str() + "/other");
  }
}

TEST_F(Workdir, AnExistingBaseNeverTakesProjectParentMode) {
  fs::create_directories(dir.path() / "parent" / "a");
  // The existing base is what sets this apart from the test before: the project is now copied into
  // a new run folder, and its parent is not used as the work folder.
  fs::create_directory(dir.path() / "base");
  const auto [workdir, projects] =
      resolve_workdir_and_project_path(dir.str() + "/base", std::vector<std::string>{dir.str() + "/parent/a"});
  EXPECT_THAT(workdir, HasSubstr("/base/workdir_rirorer_"));
  EXPECT_THAT(projects, ElementsAre(workdir + "/customer_repo"));
}

}  // namespace
}  // namespace rirorer::workflow::setup
