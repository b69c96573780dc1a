#include "services/claudecode/query_contexts.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/claudecode/detail/docker_bash_shim.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::claudecode {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr const char* kReplacementTail =
    "\n\nThe file contains the actual prompt/instructions that need to be processed. Please read the entire file "
    "content and follow the instructions provided in it.";

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The file path inside a replacement prompt.
std::string prompt_file_of(const std::string& modified) {
  const std::string head = "Please read and process the content from the file: ";
  auto end = modified.find("\n\n");
  return modified.substr(head.size(), end - head.size());
}

struct SizeCase {
  const char* name;
  std::string prompt;
  bool through_file;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

class LargePromptTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LargePromptTest, LongPromptsGoThroughAFileThatIsGoneAfterwards) {
  testing::LogCapture log("rirorer.services.claudecode");
  rirorer::testing::FakeClock clock;
  std::string seen;
  std::string file_text;
  large_prompt_context_manager(GetParam().prompt, clock, [&](const std::string& modified) {
    seen = modified;
    if (GetParam().through_file) file_text = read_file(prompt_file_of(modified));
  });
  if (!GetParam().through_file) {
    EXPECT_EQ(seen, GetParam().prompt);
    EXPECT_THAT(log.messages(), IsEmpty());
    return;
  }
  auto path = prompt_file_of(seen);
  EXPECT_EQ(seen, "Please read and process the content from the file: " + path + kReplacementTail);
  EXPECT_THAT(fs::path(path).filename().string(), MatchesRegex("ai_prompt_[0-9]{8}_[0-9]{6}_.+\\.txt"));
  EXPECT_EQ(file_text, GetParam().prompt);
  EXPECT_FALSE(fs::exists(path));
  auto info = log.messages(logging::INFO);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0], "Prompt is large (" + std::to_string(core::code_point_count(GetParam().prompt)) +
                         " chars), using file-based approach to prevent argument list too long error");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargePromptTest,
    ::testing::Values(SizeCase{"at_the_threshold", std::string(104857, 'a'), false},
                      SizeCase{"one_byte_over", std::string(104858, 'a'), true},
                      SizeCase{"three_byte_characters", repeated("€", 40000), true},
                      SizeCase{"hundred_thousand_ascii", std::string(100000, 'a'), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LargePromptErrorTest, AnErrorIsLoggedOncePassesOnAndTheFileIsGone) {
  testing::LogCapture log("rirorer.services.claudecode");
  rirorer::testing::FakeClock clock;
  std::string path;
  EXPECT_THROW(large_prompt_context_manager(std::string(200000, 'x'), clock,
                                            [&](const std::string& modified) {
                                              path = prompt_file_of(modified);
                                              throw core::RuntimeError("agent broke");
                                            }),
               core::RuntimeError);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_THAT(log.messages(logging::ERROR), ElementsAre("Error in large_prompt_context_manager: agent broke"));
}

TEST(LargePromptErrorTest, AFileRemovedMeanwhileIsNoError) {
  testing::LogCapture log("rirorer.services.claudecode");
  rirorer::testing::FakeClock clock;
  large_prompt_context_manager(std::string(200000, 'x'), clock,
                               [&](const std::string& modified) { fs::remove(prompt_file_of(modified)); });
  EXPECT_THAT(log.messages(logging::WARNING), IsEmpty());
  EXPECT_THAT(log.messages(logging::ERROR), IsEmpty());
}

TEST(UnmaskContextTest, TheOptionsCarryTheMaskOnlyInsideTheBlock) {
  testing::LogCapture log("rirorer.services.claudecode");
  agent_sdk::ClaudeAgentOptions options;
  std::optional<mode_t> inside;
  EXPECT_THROW(unmask_context(options,
                              [&] {
                                inside = options.file_mode_mask;
                                throw core::RuntimeError("x");
                              }),
               core::RuntimeError);
  EXPECT_EQ(inside, 002u);
  EXPECT_EQ(options.file_mode_mask, std::nullopt);
  auto lines = log.messages(logging::DEBUG);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], MatchesRegex("Current umask set to: 0o[0-7]+"));
  EXPECT_EQ(lines[1], "Setting umask to 002 (group writable)");
  EXPECT_EQ(lines[2], "Restoring original umask");
}

TEST(DockerShimTest, ScriptIsNineteenLinesForTheContainer) {
  EXPECT_EQ(detail::mock_bash_script("app-1"),
            "#!/bin/bash\n"
            "# Mock bash script that redirects to docker container\n"
            "# Container: app-1\n"
            "\n"
            "# If no arguments provided, start interactive shell\n"
            "if [ $# -eq 0 ]; then\n"
            "    exec docker exec -it app-1 /bin/bash\n"
            "fi\n"
            "\n"
            "# If -c flag is provided, execute the command\n"
            "if [ \"$1\" = \"-c\" ]; then\n"
            "    shift\n"
            "    # Combine all remaining arguments as a single command\n"
            "    cmd=\"$*\"\n"
            "    exec docker exec -i app-1 /bin/bash -c \"$cmd\"\n"
            "fi\n"
            "\n"
            "# For other cases, pass all arguments to docker exec\n"
            "exec docker exec -i app-1 /bin/bash \"$@\"\n");
}

TEST(DockerShimTest, TheChildsPathStartsWithTheShimFolderUntilTheScopeEnds) {
  testing::LogCapture log("rirorer.services.claudecode");
  agent_sdk::ClaudeAgentOptions options;
  options.env = {{"PATH", "/opt/bin:/usr/bin"}, {"A", "1"}};
  const auto before = options.env;
  std::string script;
  std::string child_path;
  detail::mock_bash_for_docker("web_1.x", options, [&](const std::string& path) {
    script = path;
    child_path = options.env.at("PATH");
    EXPECT_EQ(read_file(path), detail::mock_bash_script("web_1.x"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0755));
  });
  auto folder = fs::path(script).parent_path();
  EXPECT_THAT(folder.filename().string(), StartsWith("claude_docker_mock_"));
  EXPECT_EQ(fs::path(script).filename(), "bash");
  EXPECT_EQ(child_path, folder.string() + ":/opt/bin:/usr/bin");
  EXPECT_EQ(options.env, before);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_THAT(log.messages(logging::INFO),
              ElementsAre("Mock bash created at " + script, "Commands will be executed in Docker container: web_1.x"));
}

TEST(DockerShimTest, AnErrorInTheScopeRestoresAndRemoves) {
  testing::LogCapture log("rirorer.services.claudecode");
  agent_sdk::ClaudeAgentOptions options;
  std::string script;
  EXPECT_THROW(detail::mock_bash_for_docker("web", options,
                                            [&](const std::string& path) {
                                              script = path;
                                              throw core::RuntimeError("boom");
                                            }),
               core::RuntimeError);
  EXPECT_TRUE(options.env.empty());
  EXPECT_FALSE(fs::exists(fs::path(script).parent_path()));
  EXPECT_THAT(log.messages(logging::ERROR), ElementsAre("Error setting up mock bash: boom"));
}

TEST(DockerShimTest, NamesOutsideDockersGrammarAreRefused) {
  for (const char* name : {"", "-x", "a b", "a;rm", "a$(x)", "_a", "a/b"}) {
    agent_sdk::ClaudeAgentOptions options;
    bool ran = false;
    EXPECT_THROW(detail::mock_bash_for_docker(name, options, [&](const std::string&) { ran = true; }),
                 core::InvalidValueError)
        << name;
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace rirorer::services::claudecode
