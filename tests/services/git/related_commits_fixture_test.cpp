// The related-commit search end to end: a history built by a script, the
// records compared as JSON with the ones worked out by hand.
#include <gtest/gtest.h>

#include <fstream>

#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/json_map.hpp"
#include "support/process/process.hpp"
#include "testing/locations.hpp"

namespace rirorer::services::git {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(rirorer::testing::tests_dir()) / "services" / "git" / "fixtures";

class RelatedCommitsFixture : public testing::ServiceSandbox {};

TEST_F(RelatedCommitsFixture, TwoEqualScoresKeepTheNewerFirst) {
  // "alpha beta" against two commits whose paths hold neither term: the newer
  // (subject "alpha") scores 5.0 + 3.0 + 3.0, the older (subject "alpha", body
  // "beta") 5.0 + 3.0 + 1.5 + 1.5.
  const std::string repo = path("history");
  const auto built = process::run({.argv = {"sh", (kFixtures / "related_commits_repo.sh").string(), repo},
                                   .stdin_mode = process::StdinMode::Null},
                                  std::chrono::seconds(60));
  ASSERT_TRUE(built.ok()) << built.stderr_text;

  core::Json records = core::Json::array();
  for (const auto& record : host_.find_related_commits_by_text(repo, "alpha beta", 100, 5))
    records.push_back(core::to_dict(record));

  std::ifstream expected_file(kFixtures / "related_commits_expected.json");
  EXPECT_EQ(records, core::Json::parse(expected_file)) << records.dump(2);
}

}  // namespace
}  // namespace rirorer::services::git
