// The run logs' paths: their form, and one file per run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "services/devcontainer/run_log_paths.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {
namespace {

namespace fs = std::filesystem;

// The local time zone two hours east of UTC for the scope.
class EasternZone {
 public:
  // POSIX counts the offset in TZ westward, so "UTC-2" is two hours ahead of UTC. The variable
  // must be set before tzset() reads it.
  EasternZone() : zone_(std::in_place, "TZ", "UTC-2") { ::tzset(); }
  ~EasternZone() {
    // Ends the override before the second tzset(). A plain member would outlive the destructor's
    // body, and tzset() would then read "UTC-2" again.
    zone_.reset();
    ::tzset();
  }

 private:
  std::optional<testing::ScopedEnv> zone_;
};

TEST(RunLogPaths, TheDefaultPathNamesKindLocalTimeAndProcess) {
  const EasternZone zone;
  testing::FakeClock clock;  // 2024-12-31T23:59:59Z
  // 23:59:59 UTC plus two hours is 01:59:59 on the next day, so day, month and year all roll over
  // in the name.
  EXPECT_EQ(default_log_path("/w", "api", "rebuild", clock.now(), 4242),
            "/w/.pelverin/run_logs/api/rebuild-20250101-015959-4242.log");
  EXPECT_EQ(RUN_LOGS_DIRNAME, ".pelverin/run_logs");
}

TEST(RunLogPaths, ClaimsInOneSecondGetNumberedAndNothingIsCreated) {
  const EasternZone zone;
  testing::TempDir dir;
  testing::FakeClock clock;
  RunLogPaths paths(dir.str(), clock, 7);
  const std::string folder = dir.str() + "/.pelverin/run_logs/api/";

  EXPECT_EQ(paths.claim("api", "up"), folder + "up-20250101-015959-7.log");
  // No file exists yet, so the "-2" can only come from the object remembering its first claim. The
  // count belongs to one folder, kind and second.
  EXPECT_EQ(paths.claim("api", "up"), folder + "up-20250101-015959-7-2.log");
  EXPECT_EQ(paths.claim("api", "build"), folder + "build-20250101-015959-7.log") << "another kind";
  EXPECT_EQ(paths.claim("web", "up"), dir.str() + "/.pelverin/run_logs/web/up-20250101-015959-7.log");
  EXPECT_FALSE(fs::exists(dir.path() / ".pelverin")) << "the folder is made by whoever writes first";

  clock.advance(core::Seconds(1));
  EXPECT_EQ(paths.claim("api", "up"), folder + "up-20250101-020000-7.log") << "the next second";
}

TEST(RunLogPaths, AFileAlreadyOnDiskIsPassedOver) {
  const EasternZone zone;
  testing::TempDir dir;
  testing::FakeClock clock;
  dir.write(".pelverin/run_logs/api/run-20250101-015959-7.log", "earlier worker\n");
  dir.write(".pelverin/run_logs/api/run-20250101-015959-7-2.log", "earlier worker\n");
  // This object has claimed nothing yet, so reaching "-3" depends on looking at the disk. The
  // files carry the same process number, 7, as a reused one would.
  RunLogPaths paths(dir.str(), clock, 7);
  EXPECT_EQ(paths.claim("api", "run"), dir.str() + "/.pelverin/run_logs/api/run-20250101-015959-7-3.log");
}

}  // namespace
}  // namespace rirorer::services::devcontainer
