/*
 * Runs load_custom_agents against a temporary home folder and compares the files under
 * .claude/agents, and the log lines, with what is expected. Home redirects HOME, so a test builds
 * it before loading; a LogCapture likewise has to be open before the call to see its lines. The
 * cases go from an empty home, through entries already there and a missing source text, to an
 * agents folder that cannot be created.
 */
#include "helper/custom_agents/agent_utils.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::helper::custom_agents {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LoggedLine;

// An empty home folder of the test's own.
struct Home {
  // Declared first because the two members below are initialised from it, and destroyed last,
  // after the HOME override has ended.
  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.str().c_str()};
  fs::path agents = dir.path() / ".claude" / "agents";
  std::string path(const std::string& name) const { return (agents / name).string(); }
};

TEST(CustomAgents, AnEmptyHomeGetsTheThreeFilesInOrderWithTheInstalledBytes) {
  Home home;
  testing::LogCapture log("rirorer.helper.custom_agents");
  load_custom_agents();
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::INFO, "Created custom agent file: " + home.path("code-quality-reviewer.md")},
                          LoggedLine{logging::INFO, "Created custom agent file: " + home.path("security-code-reviewer.md")},
                          LoggedLine{logging::INFO, "Created custom agent file: " + home.path("code-simplifier.md")}));
  for (const auto& name : custom_agent_file_names()) {
    const std::string text = home.dir.read(".claude/agents/" + name);
    EXPECT_EQ(text, read_custom_agent_text(name));
    // Drops the three characters of ".md": "code-simplifier.md" has 18, so the first 15 remain and
    // must equal the name in the file's header.
    const std::string agent = name.substr(0, name.size() - 3);
    EXPECT_THAT(text, ::testing::StartsWith("---\nname: " + agent + "\ndescription: | \n")) << name;
    EXPECT_THAT(text, ::testing::HasSubstr("\ntools: Glob, Grep, Read, WebFetch, TodoWrite, WebSearch, BashOutput, "
                                           "KillBash\nmodel: inherit\n---\n\n"));
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(CustomAgents, WhateverIsThereAlreadyIsKept) {
  Home home;
  home.dir.write(".claude/agents/security-code-reviewer.md", "my own reviewer\n");
  // A directory bearing the file's name shows that existence of any kind counts, not just a
  // regular file.
  fs::create_directories(home.agents / "code-simplifier.md");
  testing::LogCapture log("rirorer.helper.custom_agents");
  load_custom_agents();
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::INFO, "Created custom agent file: " + home.path("code-quality-reviewer.md")},
                          LoggedLine{logging::DEBUG, "Custom agent file already exists: " +
                                                         home.path("security-code-reviewer.md")},
                          LoggedLine{logging::DEBUG, "Custom agent file already exists: " + home.path("code-simplifier.md")}));
  EXPECT_EQ(home.dir.read(".claude/agents/security-code-reviewer.md"), "my own reviewer\n");
  EXPECT_TRUE(fs::is_directory(home.agents / "code-simplifier.md"));
}

TEST(CustomAgents, AFileThatFailsIsAWarningAndTheOthersGoOn) {
  Home home;
  testing::TempDir texts;
  texts.write("code-simplifier.md", "simplifier\n");
  testing::LogCapture log("rirorer.helper.custom_agents");
  // The texts come from this folder, which holds one of the three, so two warnings are due.
  load_custom_agents(texts.path());
  auto warnings = log.messages(logging::WARNING);
  // Fatal on a mismatch, because warnings[0] is read next.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], ::testing::StartsWith("Failed to write custom agent file " +
                                                 home.path("code-quality-reviewer.md") + ": "));
  EXPECT_EQ(home.dir.read(".claude/agents/code-simplifier.md"), "simplifier\n");
  // A failed copy must not leave an empty target behind, which a later load would take for an
  // existing file.
  EXPECT_FALSE(fs::exists(home.agents / "code-quality-reviewer.md"));
}

TEST(CustomAgents, AnAgentsFolderThatCannotBeMadeReachesTheCaller) {
  Home home;
  // With a regular file at .claude, no agents folder can be made beneath it. Unlike a failure on a
  // single file, this one is thrown rather than logged.
  home.dir.write(".claude", "a file");
  EXPECT_THROW(load_custom_agents(), fs::filesystem_error);
  EXPECT_THAT(fs::directory_entry(home.dir.path() / ".claude").is_regular_file(), true);
}

}  // namespace
}  // namespace rirorer::helper::custom_agents
