// Repository integration, settings, project info and the AI-interaction enums.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "data/ai_service_name.hpp"
#include "data/environment_variable_name.hpp"
#include "data/github_integration.hpp"
#include "data/project_info.hpp"
#include "data/prompt_category.hpp"
#include "data/settings.hpp"
#include "data_test_support.hpp"

namespace rirorer::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(RepositoryIntegration, EmptyObjectGivesTheDefaults) {
  const RepositoryIntegration r = RepositoryIntegration::from_dict(core::Json::object());
  EXPECT_EQ(r, RepositoryIntegration{});
  EXPECT_EQ(r.repo_name, std::nullopt);
  EXPECT_TRUE(r.process_ports.empty());
  EXPECT_EQ(r.commit_strategy, GitCommitStrategy::ALWAYS_COMMIT_ON_HOST_MACHINE);
  EXPECT_EQ(r.provider, GitProvider::GITHUB);
  EXPECT_EQ(r.git_remote_strategy, GitRemoteStrategy::PAT);
  EXPECT_EQ(r.formatted_repo_name(), std::nullopt);
}

TEST(RepositoryIntegration, ReadsItsOwnKeysOnly) {
  const RepositoryIntegration r = RepositoryIntegration::from_dict(core::Json::parse(
      R"({"repoName": "owner/REPO_NAME", "mainBranch": "master", "accessToken": "tok", "startupFile": "run.sh",
          "personalAccessToken": "ignored", "repo_name": "ignored/too"})"));
  EXPECT_EQ(r, (RepositoryIntegration{.personal_access_token = "tok", .repo_name = "owner/REPO_NAME",
                                      .main_branch = "master", .startup_file = "run.sh"}));
  EXPECT_EQ(r.formatted_repo_name(), "REPO_NAME");
}

struct EnumReadCase {
  const char* json;
  bool ok;
  std::function<bool(const RepositoryIntegration&)> check;
  friend std::ostream& operator<<(std::ostream& os, const EnumReadCase& c) { return os << c.json; }
};

class RepositoryEnumReadTest : public ::testing::TestWithParam<EnumReadCase> {};

TEST_P(RepositoryEnumReadTest, TextValuesMatchExactly) {
  const core::Json json = core::Json::parse(GetParam().json);
  if (!GetParam().ok) {
    EXPECT_THROW(RepositoryIntegration::from_dict(json), core::InvalidValueError);
    return;
  }
  EXPECT_TRUE(GetParam().check(RepositoryIntegration::from_dict(json, core::Missing::Strict)));
}

INSTANTIATE_TEST_SUITE_P(
    Values, RepositoryEnumReadTest,
    ::testing::Values(
        EnumReadCase{R"({"gitRemoteStrategy": "host"})", true, [](auto& r) { return r.git_remote_strategy == GitRemoteStrategy::HOST; }},
        EnumReadCase{R"({"gitRemoteStrategy": "PAT"})", false, nullptr},
        EnumReadCase{R"({"provider": "BITBUCKET"})", true, [](auto& r) { return r.provider == GitProvider::BITBUCKET; }},
        EnumReadCase{R"({"provider": "bitbucket"})", false, nullptr},
        EnumReadCase{R"({"commitStrategy": "PRIORITIZE_COMMIT_ON_CONTAINER"})", true,
                     [](auto& r) { return r.commit_strategy == GitCommitStrategy::PRIORITIZE_COMMIT_ON_CONTAINER; }},
        EnumReadCase{R"({"commitStrategy": "prioritize_commit_on_container"})", false, nullptr},
        EnumReadCase{R"({"commitStrategy": null})", true, [](auto& r) { return !r.commit_strategy.has_value(); }},
        EnumReadCase{R"({"provider": null, "gitRemoteStrategy": null, "processPorts": null})", true,
                     [](auto& r) { return r == RepositoryIntegration{}; }},
        EnumReadCase{R"({"processPorts": [3000, 3001]})", true,
                     [](auto& r) { return r.process_ports == std::vector<int>{3000, 3001}; }}));

TEST(RepositoryIntegration, FormattedRepoName) {
  auto short_name = [](std::optional<std::string> name) {
    return RepositoryIntegration{.repo_name = std::move(name)}.formatted_repo_name();
  };
  EXPECT_EQ(short_name("owner/REPO_NAME"), "REPO_NAME");
  EXPECT_EQ(short_name("plain"), "plain");
  EXPECT_EQ(short_name("a/b/c"), "c");
  EXPECT_EQ(short_name("owner/"), "");
  EXPECT_EQ(short_name("owner/repo "), "repo ");
  EXPECT_EQ(short_name(""), std::nullopt);
  EXPECT_EQ(short_name(std::nullopt), std::nullopt);
}

TEST(RepositoryIntegration, WritesEveryKeyInOrderWithTextValues) {
  const RepositoryIntegration r{.repo_name = "o/r", .process_ports = {80}, .git_remote_strategy = GitRemoteStrategy::HOST};
  EXPECT_EQ(r.to_dict().dump(),
            R"({"id":null,"accessToken":null,"repoName":"o/r","mainBranch":null,"startupFile":null,)"
            R"("committerName":null,"committerEmail":null,"entryPoint":null,"processPorts":[80],)"
            R"("commitStrategy":"ALWAYS_COMMIT_ON_HOST_MACHINE","repoInstructions":null,"provider":"GITHUB",)"
            R"("gitRemoteStrategy":"host"})");
  EXPECT_EQ(RepositoryIntegration::from_dict(r.to_dict()), r);
}

TEST(RepositoryIntegration, TextFormMasksTheToken) {
  const RepositoryIntegration r{.personal_access_token = "ghp_secret_value", .repo_name = "o/r"};
  EXPECT_THAT(repr(r), Not(HasSubstr("ghp_secret_value")));
  EXPECT_THAT(repr(r), HasSubstr("personal_access_token='***'"));
  EXPECT_THAT(repr(r), HasSubstr("provider=<GitProvider.GITHUB: 'GITHUB'>"));
  std::ostringstream streamed;
  streamed << Settings{.repositories = {r}};
  EXPECT_THAT(streamed.str(), Not(HasSubstr("ghp_secret_value")));
  EXPECT_THAT(repr(RepositoryIntegration{}), HasSubstr("personal_access_token=None"));
}

TEST(RepositoryIntegration, RecordsShareNoPortList) {
  RepositoryIntegration a, b;
  a.process_ports.push_back(8080);
  EXPECT_TRUE(b.process_ports.empty());
}

struct StrategyCase {
  std::optional<std::string> text;
  CommitStrategy expected;
  bool warns;
  friend std::ostream& operator<<(std::ostream& os, const StrategyCase& c) { return os << (c.text ? *c.text : "null"); }
};

class CommitProduceStrategyTest : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(CommitProduceStrategyTest, TextValueOrAmend) {
  test_support::LogCapture log("rirorer.data.settings");
  const Settings settings{.commitProduceStrategy = GetParam().text};
  EXPECT_EQ(settings.commit_produce_strategy(), GetParam().expected);
  EXPECT_EQ(settings.commit_produce_strategy(), GetParam().expected);
  if (GetParam().warns) {
    const std::string line = "Unknown commitProduceStrategy value: " + *GetParam().text;
    EXPECT_THAT(log.messages_at(logging::WARNING), ElementsAre(line, line)) << "warned on every read";
  } else {
    EXPECT_THAT(log.lines(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommitProduceStrategyTest,
    ::testing::Values(StrategyCase{std::nullopt, CommitStrategy::AMEND, false},
                      StrategyCase{"", CommitStrategy::AMEND, false},
                      StrategyCase{"NEW_COMMIT_ON_EVERY_CHANGE_REQUEST", CommitStrategy::CREATE_NEW, false},
                      StrategyCase{"ALL_CHANGES_IN_ONE_COMMIT", CommitStrategy::AMEND, false},
                      StrategyCase{"CREATE_NEW", CommitStrategy::AMEND, true},
                      StrategyCase{"new_commit_on_every_change_request", CommitStrategy::AMEND, true}));

TEST(CommitStrategy, MembersEqualTheirTextValues) {
  EXPECT_TRUE(CommitStrategy::AMEND == "ALL_CHANGES_IN_ONE_COMMIT");
  EXPECT_FALSE(CommitStrategy::AMEND == "AMEND");
}

struct TargetCase {
  const char* name;
  std::vector<RepositoryIntegration> repositories;
  std::optional<std::string> target;
  std::optional<std::string> expected;
  std::size_t debug_ui_lines;
  friend std::ostream& operator<<(std::ostream& os, const TargetCase& c) { return os << c.name; }
};

class TestsTargetRepoTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TestsTargetRepoTest, MatchingIdElseFirstRepository) {
  test_support::LogCapture log("rirorer.data.settings");
  const Settings settings{.repositories = GetParam().repositories, .testsTargetRepo = GetParam().target};
  EXPECT_EQ(settings.tests_target_repo_name(), GetParam().expected);
  EXPECT_EQ(log.lines().size(), GetParam().debug_ui_lines);
  EXPECT_EQ(log.messages_at(logging::DEBUG_UI).size(), GetParam().debug_ui_lines);
}

const std::vector<RepositoryIntegration> kTwo = {RepositoryIntegration{.id = "1", .repo_name = "acme/api"},
                                                 RepositoryIntegration{.id = "2", .repo_name = "acme/web"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, TestsTargetRepoTest,
    ::testing::Values(TargetCase{"no target", kTwo, std::nullopt, "acme/api", 0},
                      TargetCase{"second by id", kTwo, "2", "acme/web", 1},
                      TargetCase{"unmatched id", kTwo, "9", "acme/api", 1},
                      TargetCase{"same id twice",
                                 {RepositoryIntegration{.id = "x", .repo_name = "first"},
                                  RepositoryIntegration{.id = "x", .repo_name = "second"}},
                                 "x", "first", 1},
                      TargetCase{"no repositories", {}, "2", std::nullopt, 0}));

TEST(Settings, ReadingRules) {
  const Settings empty = Settings::from_dict(core::Json::object());
  EXPECT_EQ(empty, Settings{});
  EXPECT_EQ(Settings::from_dict(core::Json{{"repositories", nullptr}}, core::Missing::Strict), Settings{});
  const Settings read = Settings::from_dict(core::Json::parse(
      R"({"commitProduceStrategy": "whatever", "gitHub": {}, "pullRequestLabelsOnCompleted": ["a"],
          "repositories": [{"repoName": "o/r"}]})"));
  EXPECT_EQ(read.commitProduceStrategy, "whatever") << "kept as received";
  EXPECT_EQ(read.repositories.at(0).repo_name, "o/r");
  EXPECT_EQ(read.pullRequestLabelsOnCompleted, std::vector<std::string>{"a"});
  EXPECT_THAT(Settings{}.to_dict().dump(),
              ::testing::StartsWith(R"({"allRepoInstructions":null,"repositories":[],"testsTargetRepo":null,)"));
}

TEST(ProjectInfo, DefaultsAndPartialObjects) {
  const ProjectInfo info;
  EXPECT_EQ(info.name, "");
  EXPECT_TRUE(info.process_ports.empty() && info.features.empty() && info.issues.empty());
  EXPECT_EQ(info.github_integration, RepositoryIntegration{});
  ProjectInfo other;
  other.process_ports.push_back(1);
  EXPECT_TRUE(ProjectInfo().process_ports.empty());

  const ProjectInfo named = ProjectInfo::from_dict(core::Json{{"name", "Shop"}, {"entryPoint", "ignored"}});
  EXPECT_EQ(named, ProjectInfo{.name = "Shop"});
  const ProjectInfo with_repo = ProjectInfo::from_dict(core::Json::parse(
      R"({"connection_string": "db://", "github_integration": {"repoName": "o/r"}, "description": null})"));
  EXPECT_EQ(with_repo.connection_string, "db://");
  EXPECT_EQ(with_repo.github_integration.formatted_repo_name(), "r");
  EXPECT_EQ(with_repo.description, "");
}

TEST(EnvironmentVariableName, EmptyObjectHasNoName) {
  EXPECT_EQ(core::from_dict<EnvironmentVariableName>(core::Json::object()).name, std::nullopt);
  EXPECT_EQ(core::from_dict<EnvironmentVariableName>(core::Json{{"name", "HOME"}}).name, "HOME");
}

TEST(AiInteractionEnums, TextValuesAndExactLookup) {
  EXPECT_EQ(core::to_text(PromptCategory::PELVERIN_REVIEW_PLAN_CHANGES), "Pelverin Review Plan Changes");
  EXPECT_EQ(core::try_from_text<PromptCategory>("Pelverin Generate Changes"), PromptCategory::PELVERIN_GENERATE_CHANGES);
  EXPECT_EQ(core::try_from_text<PromptCategory>("PELVERIN_GENERATE_CHANGES"), std::nullopt);
  EXPECT_EQ(core::try_from_text<PromptCategory>("pelverin generate changes"), std::nullopt);
  EXPECT_EQ(core::to_text(AiServiceName::OPEN_AI), "OPEN_AI");
  EXPECT_THAT(core::enum_members<AiServiceName>(),
              ElementsAre(AiServiceName::ANTHROPIC, AiServiceName::OPEN_AI, AiServiceName::AI_OFF));
}

}  // namespace
}  // namespace rirorer::data
