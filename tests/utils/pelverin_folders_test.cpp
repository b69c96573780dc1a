#include "utils/pelverin_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "testing/temp_dir.hpp"

namespace rirorer::utils {
namespace {

namespace fs = std::filesystem;

struct ProjectLookupCase {
  const char* name;
  const char* entries;  // "p": pelverin folder, "q": .qv-rirorer folder, "f": a plain file named pelverin
  const char* expected;
};
void PrintTo(const ProjectLookupCase& c, std::ostream* os) { *os << c.name; }

class ResolveQuorveltaPathTest : public ::testing::TestWithParam<ProjectLookupCase> {};

TEST_P(ResolveQuorveltaPathTest, TakesTheFirstToolFolderThatExistsInTheProject) {
  testing::TempDir temp;
  const std::string project = (temp.path() / "project").string();
  fs::create_directories(project);
  const std::string entries = GetParam().entries;
  if (entries.find('p') != std::string::npos) fs::create_directories(project + "/pelverin");
  if (entries.find('q') != std::string::npos) fs::create_directories(project + "/.qv-rirorer");
  if (entries.find('f') != std::string::npos) temp.write("project/pelverin", "a file");
  EXPECT_EQ(resolve_quorvelta_path(project), project + "/" + GetParam().expected);
  if (entries.empty()) {
    EXPECT_FALSE(fs::exists(project + "/pelverin"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolveQuorveltaPathTest,
                         ::testing::Values(ProjectLookupCase{"both", "pq", "pelverin"},
                                           ProjectLookupCase{"only_qv", "q", ".qv-rirorer"},
                                           ProjectLookupCase{"plain_file_counts", "fq", "pelverin"},
                                           ProjectLookupCase{"neither", "", "pelverin"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::utils
