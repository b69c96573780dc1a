// The environment file holds secrets: whichever way it is written, it ends
// up readable by its owner only and is never written through a link.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow {
namespace {

namespace fs = std::filesystem;

struct WriteCase {
  std::string name;
  std::function<void(const PathManager&)> write;
};

std::ostream& operator<<(std::ostream& os, const WriteCase& c) { return os << c.name; }

class PrivateEnvironmentFile : public ::testing::TestWithParam<WriteCase> {
 protected:
  PrivateEnvironmentFile() : paths_(temp_.str(), temp_.str() + "/run.log") {}

  std::string env_path() const { return temp_.str() + "/.env.pelverin"; }

  rirorer::testing::TempDir temp_;
  PathManager paths_;
};

TEST_P(PrivateEnvironmentFile, AnEarlierFileIsNarrowedToItsOwner) {
  std::ofstream(env_path()) << "OLD=1\n";
  fs::permissions(env_path(), fs::perms(0644));

  GetParam().write(paths_);

  struct stat st {};
  ASSERT_EQ(::stat(env_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_P(PrivateEnvironmentFile, ALinkInItsPlaceIsNotWrittenThrough) {
  const std::string elsewhere = temp_.str() + "/elsewhere.txt";
  std::ofstream(elsewhere) << "untouched\n";
  fs::create_symlink(elsewhere, env_path());

  EXPECT_THROW(GetParam().write(paths_), core::OSError);

  std::ifstream in(elsewhere);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "untouched\n");
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PrivateEnvironmentFile,
    ::testing::Values(
        WriteCase{"from_host_variables",
                  [](const PathManager& p) { p.create_environment_file(std::vector<std::string>{"HOME"}); }},
        WriteCase{"from_pairs",
                  [](const PathManager& p) {
                    p.create_environment_file_from_dict(
                        std::vector<std::pair<std::string, std::string>>{{"TOKEN", "secret"}});
                  }}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow
