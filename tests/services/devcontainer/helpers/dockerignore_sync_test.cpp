// The ignore-file guard over real build contexts in a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/devcontainer/helpers/dockerignore_sync.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using utils::ComposeBuild;
using utils::ComposeService;

// Writes real files into a temporary folder, holds a DockerignoreSync guard over a list of compose
// services, and checks both the disk and the log. The guard does its copying in the constructor:
// the `<Dockerfile>.dockerignore` beside a Dockerfile becomes `.dockerignore` at the context root.
// Its destructor deletes the copies, so several tests keep the guard in an inner block and assert
// after that block closes. A SyncWorld supplies the folder and the log capture, and is built anew
// for each test or table row so that files and messages do not carry over.
constexpr const char* kSyncLogger = "rirorer.services.devcontainer.helpers.dockerignore_sync";

ComposeService context_service(const std::string& name, const std::string& context,
                               const std::string& dockerfile = "Dockerfile") {
  return {.name = name, .build = ComposeBuild{.context = context, .dockerfile = dockerfile}};
}

// A compose folder <dir>/stack with the contexts below it.
struct SyncWorld {
  testing::TempDir dir;
  testing::LogCapture log{kSyncLogger};
  std::string stack() const { return (dir.path() / "stack").string(); }
  // Joins as plain text, because the results are compared as exact strings with the guard's paths
  // and log lines: "api/.dockerignore" gives "<dir>/stack/api/.dockerignore".
  std::string at(const std::string& relative) const { return stack() + "/" + relative; }
  void file(const std::string& relative, const std::string& text = "node_modules\n") const {
    dir.write("stack/" + relative, text);
  }
  // symlink_status looks at the link itself, so a dangling link counts as present. Following it
  // would report false and hide whether the guard had removed the link.
  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(at(relative))); }
};

TEST(DockerignoreSync, CopiesForTheScopeAndDeletesOnLeaving) {
  struct SyncCase {
    const char* name;
    std::vector<const char*> files;  // below the compose folder
    std::vector<ComposeService> services;
    std::vector<std::string> copied;  // below the compose folder, in order
  };
  // In the row with one context written twice, "." and "./" name the same folder. The first
  // service's Dockerfile has no ignore file beside it, so nothing is copied, and the second
  // service's ignore file is not used although it exists. The last row lists b before a to show
  // that the order comes from the services.
  const std::vector<SyncCase> cases = {
      {"no services", {}, {}, {}},
      {"a Dockerfile at the context root", {"api/Dockerfile", "api/Dockerfile.dockerignore"},
       {context_service("api", "api")}, {"api/.dockerignore"}},
      {"a Dockerfile in a sub-folder: the copy goes to the root",
       {"web/docker/app.Dockerfile", "web/docker/app.Dockerfile.dockerignore"},
       {context_service("web", "web", "docker/app.Dockerfile")}, {"web/.dockerignore"}},
      {"one context written twice is handled for the first service",
       {"Dockerfile", "other.Dockerfile", "other.Dockerfile.dockerignore"},
       {context_service("first", "."), context_service("second", "./", "other.Dockerfile")}, {}},
      {"services without a build section are skipped anywhere",
       {"api/Dockerfile", "api/Dockerfile.dockerignore"},
       {{.name = "db", .image = "postgres"}, context_service("api", "api"), {.name = "cache", .image = "redis"}},
       {"api/.dockerignore"}},
      {"a plain .dockerignore beside the Dockerfile is not the source",
       {"api/docker/Dockerfile", "api/docker/.dockerignore"}, {context_service("api", "api", "docker/Dockerfile")},
       {}},
      {"two contexts, two copies in order",
       {"a/Dockerfile", "a/Dockerfile.dockerignore", "b/Dockerfile", "b/Dockerfile.dockerignore"},
       {context_service("b", "b"), context_service("a", "a")}, {"b/.dockerignore", "a/.dockerignore"}},
  };
  for (const SyncCase& c : cases) {
    SyncWorld world;
    for (const char* file : c.files) world.file(file);
    std::vector<std::string> expected;
    std::vector<std::string> cleaned;
    for (const auto& copy : c.copied) {
      expected.push_back(world.at(copy));
      // Filled in copy order and compared with order, so the guard must clean up from first to
      // last, not in reverse.
      cleaned.push_back("Cleaned up copied .dockerignore: " + world.at(copy));
    }
    {
      // The trailing "/." is deliberate: the expected paths lack it, so the guard has to normalise
      // "<stack>/." with "api" to "<stack>/api".
      DockerignoreSync guard(c.services, world.stack() + "/.");
      EXPECT_EQ(guard.copied_paths(), expected) << c.name;
      for (const auto& copy : c.copied) EXPECT_EQ(world.dir.read("stack/" + copy), "node_modules\n") << c.name;
      // Drops the messages from construction, leaving just what the destructor logs for the check
      // after the block. A row without copies must then log nothing at this level.
      world.log.clear();
    }
    EXPECT_THAT(world.log.messages(logging::DEBUG_UI), ::testing::ContainerEq(cleaned)) << c.name;
    for (const auto& copy : c.copied) EXPECT_FALSE(world.exists(copy)) << c.name;
  }
}

// The Dockerfile is given as an absolute path outside the context "api". Its ignore file is found
// in "shared", yet the copy still goes to the context root.
TEST(DockerignoreSync, ADockerfileOutsideItsContextIsLookedUpBesideItself) {
  SyncWorld world;
  world.file("shared/app.Dockerfile");
  world.file("shared/app.Dockerfile.dockerignore", "dist\n");
  // Both files above live in "shared", so the context folder has to be made separately.
  fs::create_directories(world.at("api"));
  const std::vector services{context_service("api", "api", world.at("shared/app.Dockerfile"))};
  DockerignoreSync guard(services, world.stack());
  EXPECT_THAT(guard.copied_paths(), ElementsAre(world.at("api/.dockerignore")));
  EXPECT_EQ(world.dir.read("stack/api/.dockerignore"), "dist\n");
}

TEST(DockerignoreSync, TheCopyKeepsModeAndTimes) {
  SyncWorld world;
  world.file("api/Dockerfile");
  world.file("api/Dockerfile.dockerignore", "*.log\n");
  const std::string source = world.at("api/Dockerfile.dockerignore");
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Entry 0 is the access time and entry 1 the modification time. They differ, so a swap would
  // show, and the nanoseconds use all nine digits, so rounding to microseconds (123456000) would
  // fail as well.
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  // Comes after the write and before the guard, because writing would move the modification time
  // again. Reading can move the source's access time on some mounts, so the copy must carry the
  // value from before the guard's own read.
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  const std::vector services{context_service("api", "api")};
  DockerignoreSync guard(services, world.stack());
  struct stat copy {};
  ASSERT_EQ(::stat(world.at("api/.dockerignore").c_str(), &copy), 0);
  // The mask strips the file type bits: a regular file's 0100640 becomes 0640, which is owner read
  // and write plus group read.
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  EXPECT_EQ(copy.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(copy.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(copy.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(copy.st_mtim.tv_nsec, 987654321);
}

TEST(DockerignoreSync, AnythingAtTheDestinationIsLeftAloneAndKept) {
  struct ExistingCase {
    const char* name;
    void (*place)(const SyncWorld&);
  };
  const ExistingCase cases[] = {
      {"a file", [](const SyncWorld& w) { w.file("api/.dockerignore", "mine\n"); }},
      {"a folder", [](const SyncWorld& w) { fs::create_directories(w.at("api/.dockerignore")); }},
      {"a link to a file",
       [](const SyncWorld& w) {
         w.file("target", "mine\n");
         fs::create_symlink(w.at("target"), w.at("api/.dockerignore"));
       }},
      {"a dangling link", [](const SyncWorld& w) { fs::create_symlink(w.at("never-created"), w.at("api/.dockerignore")); }},
  };
  for (const ExistingCase& c : cases) {
    SyncWorld world;
    world.file("api/Dockerfile");
    world.file("api/Dockerfile.dockerignore", "theirs\n");
    // Runs after the two writes because the link rows need the "api" folder to exist. The source
    // says "theirs" and the existing file "mine", so an overwrite, even through the link, changes
    // the content read below.
    c.place(world);
    const std::vector services{context_service("api", "api")};
    {
      DockerignoreSync guard(services, world.stack());
      EXPECT_THAT(guard.copied_paths(), IsEmpty()) << c.name;
    }
    // Read after the guard is gone: one skip line covers its whole life, and the destructor adds
    // none for a path it did not create.
    EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
                ElementsAre(".dockerignore already exists at " + world.at("api") + ", skipping copy for api"))
        << c.name;
    EXPECT_TRUE(world.exists("api/.dockerignore")) << c.name << ": nothing is deleted";
    EXPECT_FALSE(world.exists("never-created")) << c.name << ": nothing is created through a link";
    if (world.exists("target")) {
      EXPECT_EQ(world.dir.read("stack/target"), "mine\n") << c.name;
    }
  }
}

TEST(DockerignoreSync, ACopyFailingOnEntryRemovesTheEarlierCopiesAndNoBuildStarts) {
  SyncWorld world;
  world.file("a/Dockerfile");
  world.file("a/Dockerfile.dockerignore");
  world.file("b/Dockerfile");
  // Opening this file works, but a read from offset 0 fails because that address is not mapped.
  // The failure therefore comes in the middle of copying, not when the source is looked up.
  fs::create_symlink("/proc/self/mem", world.at("b/Dockerfile.dockerignore"));  // a file whose reading fails
  const std::vector services{context_service("a", "a"), context_service("b", "b")};
  bool built = false;
  // C++ runs no destructor for an object whose constructor threw, so the copy for "a", made first,
  // has to be removed before the exception leaves the constructor.
  EXPECT_THROW(
      {
        DockerignoreSync guard(services, world.stack());
        built = true;
      },
      core::OSError);
  EXPECT_FALSE(built);
  EXPECT_FALSE(world.exists("a/.dockerignore"));
  EXPECT_FALSE(world.exists("b/.dockerignore")) << "the partial copy goes too";
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ElementsAre("Copied " + world.at("a/Dockerfile.dockerignore") + " -> " + world.at("a/.dockerignore") +
                              " (workaround for devcontainers/cli#969)",
                          "Cleaned up copied .dockerignore: " + world.at("a/.dockerignore")));
}

TEST(DockerignoreSync, AFailureInsideTheScopePassesOnOnceTheCopiesAreGone) {
  SyncWorld world;
  world.file("api/Dockerfile");
  world.file("api/Dockerfile.dockerignore");
  const std::vector services{context_service("api", "api")};
  // Records that the copy existed inside the scope. Without it, the absence checked in the handler
  // would also hold if nothing had been copied.
  bool copy_was_there = false;
  try {
    DockerignoreSync guard(services, world.stack());
    copy_was_there = world.exists("api/.dockerignore");
    throw std::runtime_error("the build failed");
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the build failed");
    // Unwinding destroys the guard before the handler is entered, so the copy must already be gone
    // here.
    EXPECT_FALSE(world.exists("api/.dockerignore"));
  }
  EXPECT_TRUE(copy_was_there);
}

TEST(DockerignoreSync, ACopyGoneOrReplacedMeanwhileIsSkippedSilently) {
  SyncWorld world;
  world.file("a/Dockerfile");
  world.file("a/Dockerfile.dockerignore");
  world.file("b/Dockerfile");
  world.file("b/Dockerfile.dockerignore");
  const std::vector services{context_service("a", "a"), context_service("b", "b")};
  {
    DockerignoreSync guard(services, world.stack());
    // Two different obstacles for the clean-up: "a" has no file left, while "b" now has a folder
    // under the same name. The file at "b" must go first, since a folder cannot be created over
    // it.
    fs::remove(world.at("a/.dockerignore"));
    fs::remove(world.at("b/.dockerignore"));
    fs::create_directory(world.at("b/.dockerignore"));
    world.log.clear();
  }
  // Asks for messages of every captured level, so a warning would fail the test too.
  EXPECT_THAT(world.log.messages(), IsEmpty());
  EXPECT_TRUE(fs::is_directory(world.at("b/.dockerignore")));
}

}  // namespace
}  // namespace rirorer::services::devcontainer
