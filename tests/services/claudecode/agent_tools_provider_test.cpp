/*
 * Checks which tool names and MCP servers an agent is given and how the ast-grep program is found.
 * AgentToolsProvider joins a fixed base set with what a CodeValidationTools object adds, so the
 * helpers build such objects and server factories that echo their inputs, and the tests compare
 * the joined lists in order. Added servers may not take over a key of the base set. Program
 * lookups depend on PATH, so the tests for them put a temporary folder there while they run.
 */
#include "services/claudecode/agent_tools_provider.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/claudecode/ast_grep_env.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/services/claudecode/fake_code_validation_tools.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::claudecode {
namespace {

namespace fs = std::filesystem;
using core::Json;
using ::testing::ElementsAre;

// A code-validation tools object with the names a test gives and a server
// record under each of the keys it gives.
std::shared_ptr<const CodeValidationTools> listed_tools(std::vector<std::string> names,
                                                         const std::vector<std::string>& server_keys) {
  agent_sdk::McpServers servers;
  for (const auto& key : server_keys) servers.emplace_back(key, Json{{"type", "sdk"}, {"name", key}});
  return std::make_shared<testing::FakeCodeValidationTools>(std::move(names), std::move(servers));
}

const std::vector<std::string> kDevContainerTools = {"mcp__dev_container__run_in_repo",
                                                     "mcp__dev_container__kill_repo_run",
                                                     "mcp__dev_container__wait_for_repo_run"};

// The dev-container road's own tools, over a maker that stands for its server.
std::shared_ptr<const CodeValidationTools> dev_container_tools() {
  return std::make_shared<DevContainerTools>([] { return agent_sdk::McpServerConfig(Json{{"type", "sdk"}}); });
}

BaseServerFactories validators() {
  // The returned factory holds its own copy of name, since the parameter is gone by the time it is
  // called. It echoes the workdir into the record, which lets a test see what it was called with.
  auto named = [](std::string name) {
    return [name](const std::string& workdir) -> agent_sdk::McpServerConfig {
      return Json{{"type", "sdk"}, {"name", name}, {"workdir", workdir}};
    };
  };
  return {named("pr_comments_validator"), named("documentation_validator")};
}

std::vector<std::string> keys(const agent_sdk::McpServers& servers) {
  std::vector<std::string> out;
  for (const auto& [key, config] : servers) out.push_back(key);
  return out;
}

struct ToolsCase {
  std::string name;
  std::shared_ptr<const CodeValidationTools> tools;
  std::optional<std::string> prompt;
  std::vector<std::string> added;  // after the 13 base names
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ToolsCase& c, std::ostream* os) { *os << c.name; }

class AllowedToolsTest : public ::testing::TestWithParam<ToolsCase> {};

// Order and repeats count in this comparison. IMPLEMENT_PROMPT drops two of the three
// dev-container names and leaves the wait tool, while Read given twice is added to the base Read,
// making 13 + 2 = 15 names.
TEST_P(AllowedToolsTest, BaseNamesThenTheStrategysWithoutThePromptsDenied) {
  std::vector<std::string> expected = ALLOWED_TOOLS;
  expected.insert(expected.end(), GetParam().added.begin(), GetParam().added.end());
  EXPECT_EQ(AgentToolsProvider(GetParam().tools).get_allowed_tools(GetParam().prompt), expected);
}

// A null tools object stands for the default strategy, which adds no names.
INSTANTIATE_TEST_SUITE_P(
    Table, AllowedToolsTest,
    ::testing::Values(ToolsCase{"static_analysis_default", nullptr, std::nullopt, {}},
                      ToolsCase{"static_analysis_implement", nullptr, "IMPLEMENT_PROMPT", {}},
                      ToolsCase{"dev_container_any_prompt", dev_container_tools(), "DEBUG_AND_PLAN_PROMPT",
                                kDevContainerTools},
                      ToolsCase{"dev_container_implement", dev_container_tools(), "IMPLEMENT_PROMPT",
                                {"mcp__dev_container__wait_for_repo_run"}},
                      ToolsCase{"repeats_kept", listed_tools({"Read", "Read"}, {}), std::nullopt, {"Read", "Read"}}),
    [](const auto& info) { return info.param.name; });

TEST(AgentToolsProvider, TheThirteenBaseNames) {
  EXPECT_THAT(ALLOWED_TOOLS,
              ElementsAre("Skill", "Read", "Write", "Edit", "MultiEdit", "Grep", "Glob", "Bash", "WebSearch", "WebFetch",
                          "mcp__pr_comments_validator__validate_pr_comments_replies",
                          "mcp__documentation_validator__validate_documentation_files",
                          "mcp__sequential-thinking__sequentialthinking"));
}

TEST(AgentToolsProvider, BaseServersInOrderThenTheStrategysEachBoundToTheWorkdir) {
  AgentToolsProvider provider(dev_container_tools(), validators());
  auto servers = provider.create_mcp_servers("/w");
  EXPECT_THAT(keys(servers),
              ElementsAre("pr_comments_validator", "documentation_validator", "sequential-thinking", "dev_container"));
  EXPECT_EQ(std::get<Json>(servers[0].second)["workdir"], "/w");
  EXPECT_EQ(std::get<Json>(servers[1].second)["workdir"], "/w");
  // Without the validators' factories only the installed server and the
  // strategy's are registered.
  EXPECT_THAT(keys(AgentToolsProvider().create_mcp_servers("/w")), ElementsAre("sequential-thinking"));
}

TEST(AgentToolsProvider, SequentialThinkingStartsTheInstalledProgramAndEveryCallGetsItsOwnCopy) {
  testing::TempDir bin;
  bin.write("mcp-server-sequential-thinking", "#!/bin/sh\n");
  // A PATH search looks for files with execute permission, so the script needs it.
  fs::permissions(bin.path() / "mcp-server-sequential-thinking", fs::perms::owner_all);
  testing::ScopedEnv path("PATH", bin.str().c_str());
  AgentToolsProvider provider;
  auto first = provider.create_mcp_servers("/w");
  const Json expected = {{"type", "stdio"},
                         {"command", (bin.path() / "mcp-server-sequential-thinking").string()},
                         {"args", Json::array()}};
  EXPECT_EQ(std::get<Json>(first[0].second), expected);
  // Changes the returned record; the next call must still equal expected, or one query's edits
  // would leak into the next.
  std::get<Json>(first[0].second)["args"].push_back("-y");
  EXPECT_EQ(std::get<Json>(provider.create_mcp_servers("/w")[0].second), expected);

  // The same provider now finds nothing and falls back to the bare name, so the search is made on
  // the call and not once in the constructor. The guards are destroyed in reverse order, which
  // brings PATH back step by step.
  testing::ScopedEnv empty_path("PATH", "/nonexistent");
  EXPECT_EQ(std::get<Json>(provider.create_mcp_servers("/w")[0].second)["command"], "mcp-server-sequential-thinking");
}

// dev_container is no base key, so it is missing from the message; the two clashes are given in
// reverse order and must come out sorted.
TEST(AgentToolsProvider, AStrategyServerUnderABaseKeyIsRefusedNamingTheClashesSorted) {
  auto clashing = listed_tools({}, {"sequential-thinking", "dev_container", "documentation_validator"});
  // The second round has no validator factories, yet documentation_validator is still refused: the
  // base keys stay reserved even when their servers are not registered.
  for (const auto& factories : {validators(), BaseServerFactories{}}) {
    try {
      AgentToolsProvider(clashing, factories).create_mcp_servers("/w");
      // Records a failure without leaving the loop, so both rounds are tried.
      ADD_FAILURE() << "no error";
    } catch (const core::InvalidValueError& e) {
      EXPECT_STREQ(e.what(),
                   "CodeValidationTools cannot override base MCP servers: ['documentation_validator', "
                   "'sequential-thinking']");
    }
  }
}

// ---- ast-grep ----------------------------------------------------------------

struct AstGrepCase {
  std::string name;
  bool on_path;
  std::optional<mode_t> prefix_file_mode;  // a file bin/ast-grep under the prefix
  // Not to be combined with a file mode, as both use the same path.
  bool prefix_folder;                      // a folder bin/ast-grep under the prefix
  std::string expected;                    // "path", "prefix" or "" for none
};
void PrintTo(const AstGrepCase& c, std::ostream* os) { *os << c.name; }

class AstGrepTest : public ::testing::TestWithParam<AstGrepCase> {};

TEST_P(AstGrepTest, SearchPathFirstThenTheInstallationPrefix) {
  const AstGrepCase& c = GetParam();
  testing::TempDir path_dir, prefix;
  if (c.on_path) {
    path_dir.write("ast-grep", "#!/bin/sh\n");
    fs::permissions(path_dir.path() / "ast-grep", fs::perms::owner_all);
  }
  // chmod sets the exact mode, free of the process's mask, so 0644 reliably lacks the execute
  // bits.
  if (c.prefix_file_mode) {
    prefix.write("bin/ast-grep", "#!/bin/sh\n");
    ::chmod((prefix.path() / "bin/ast-grep").c_str(), *c.prefix_file_mode);
  }
  if (c.prefix_folder) fs::create_directories(prefix.path() / "bin/ast-grep");
  // PATH holds the temporary folder alone, so a copy of ast-grep installed on the machine can't
  // change the result.
  testing::ScopedEnv path("PATH", path_dir.str().c_str());

  std::optional<std::string> expected;
  if (c.expected == "path") expected = (path_dir.path() / "ast-grep").string();
  if (c.expected == "prefix") expected = (prefix.path() / "bin/ast-grep").string();
  EXPECT_EQ(resolve_ast_grep_bin(prefix.path()), expected);
}

// path_wins has an executable file in both places. The folder case matters because folders carry
// execute bits too, so a test of permission alone would accept one.
INSTANTIATE_TEST_SUITE_P(Table, AstGrepTest,
                         ::testing::Values(AstGrepCase{"path_wins", true, 0755, false, "path"},
                                           AstGrepCase{"prefix_executable", false, 0755, false, "prefix"},
                                           AstGrepCase{"prefix_not_executable", false, 0644, false, ""},
                                           AstGrepCase{"prefix_folder", false, std::nullopt, true, ""},
                                           AstGrepCase{"nowhere", false, std::nullopt, false, ""}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::services::claudecode
