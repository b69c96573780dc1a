// The skills instructions of a prompt, and the test-authoring guidance
// every task shares from start-up.
#include "workflow/prompts/skills.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"

namespace rirorer::workflow::prompts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LogCapture;
using rirorer::testing::TempDir;

// Must equal the name the template loader logs under. With a wrong name the check for no messages
// would still pass, and only the test that expects a warning would notice.
constexpr const char* kSkillsLogger = "rirorer.workflow.prompts.prompts_md.prompt_templates";

// Returns the error's text as a string, copied before the exception is gone. Only
// InvalidValueError is caught, so another exception fails the test, and "no error" makes a missing
// throw visible in the comparison.
std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const core::InvalidValueError& error) {
    return error.what();
  }
  return "no error";
}

TEST(SkillsUsageInstructions, JoinTheUsageTextsInListOrderIntoTheBase) {
  TempDir root;
  root.write("fragments/skills_usage_instructions.md", "Head {{literal}}\n\n{mandatory_skills_section}\n\nTail\n");
  root.write("fragments/skills/a_b_c.md", "Use a-b-c {x}.\n");
  root.write("fragments/skills/plain.md", "Use plain.");
  const PromptTemplates templates(root.path());

  // The texts are joined by an empty line, in list order and with duplicates kept. The first text
  // ends in its own line feed, so three stand before "Use plain.". Only the base is formatted:
  // {{literal}} loses a brace pair, while {x} in a skill text stays.
  EXPECT_EQ(build_skills_usage_instructions(std::vector<std::string>{"a-b-c", "plain", "a-b-c"}, templates),
            "Head {literal}\n\nUse a-b-c {x}.\n\n\nUse plain.\n\nUse a-b-c {x}.\n\n\nTail\n");
  EXPECT_EQ(build_skills_usage_instructions(std::vector<std::string>{"plain"}, templates),
            "Head {literal}\n\nUse plain.\n\nTail\n");
}

// The root is empty, so an attempt to load the base would throw. Getting nullopt and no log
// message shows that the function returns before it touches a file.
TEST(SkillsUsageInstructions, WithoutSkillsReadNothing) {
  TempDir empty_root;
  const PromptTemplates templates(empty_root.path());
  LogCapture log(kSkillsLogger);
  EXPECT_EQ(build_skills_usage_instructions(std::nullopt, templates), std::nullopt);
  EXPECT_EQ(build_skills_usage_instructions(std::vector<std::string>{}, templates), std::nullopt);
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(SkillsUsageInstructions, FailWholeOnAMissingFragmentTheBaseFirst) {
  TempDir root;
  const PromptTemplates templates(root.path());
  const std::vector<std::string> skills{"no-such-skill"};
  EXPECT_EQ(message_of([&] { build_skills_usage_instructions(skills, templates); }),
            "Could not load skills_usage_instructions.md fragment");
  // With the base now in place, the next call gets past it and fails on the skill text instead.
  root.write("fragments/skills_usage_instructions.md", "{mandatory_skills_section}");
  // Capture starts after the first failure, so just the second one is recorded.
  LogCapture log(kSkillsLogger);
  EXPECT_EQ(message_of([&] { build_skills_usage_instructions(skills, templates); }),
            "Could not load skills/no_such_skill.md fragment");
  // Exactly one warning is expected, with the full path. The dashes of the skill's name have
  // become underscores in it.
  EXPECT_THAT(log.messages(logging::WARNING),
              ElementsAre("Fragment template not found: " + (root.path() / "fragments/skills/no_such_skill.md").string()));
}

TEST(SkillsUsageInstructions, OfTheInstalledListsHoldEveryUsageTextInOrder) {
  const std::string base = require_fragment_template("skills_usage_instructions");
  // A single skill is joined with nothing, so the result must equal the base filled with that one
  // text.
  EXPECT_EQ(build_skills_usage_instructions(PRE_BUILD_VALIDATION_SKILLS),
            format_template(base, {{"mandatory_skills_section",
                                    require_fragment_template("skills/dev_container_validation")}}));

  // The dereference needs GENERAL_SKILLS to be non-empty, as an empty list gives nullopt.
  const std::string general = *build_skills_usage_instructions(GENERAL_SKILLS);
  std::size_t previous = 0;
  for (const std::string& skill : GENERAL_SKILLS) {
    std::string name = skill;
    std::replace(name.begin(), name.end(), '-', '_');
    const std::size_t at = general.find(require_fragment_template("skills/" + name));
    ASSERT_NE(at, std::string::npos) << skill;
    // The positions may not go backwards, which proves the list order. The comparison allows
    // equality because previous starts at zero.
    EXPECT_GE(at, previous) << skill;
    previous = at;
    // Each usage text names the skill of the plugin it is about.
    EXPECT_NE(require_fragment_template("skills/" + name).find("`" + skill + "`"), std::string::npos) << skill;
  }
}

// The fragments are written one at a time, so each error shows which one the loader asks for next.
TEST(TestAuthoringGuidance, IsReadFromItsFragmentsTheDevContainerOneFirst) {
  TempDir root;
  const PromptTemplates templates(root.path());
  EXPECT_EQ(message_of([&] { load_test_authoring_guidance(templates); }),
            "Could not load tdd_planning_devcontainer.md fragment");
  root.write("fragments/tdd_planning_devcontainer.md", "in the container {x}\n");
  EXPECT_EQ(message_of([&] { load_test_authoring_guidance(templates); }),
            "Could not load tdd_planning_manual.md fragment");
  root.write("fragments/tdd_planning_manual.md", "by hand\n");

  // The loader returns its result through two shared objects, which are replaced on each call.
  load_test_authoring_guidance(templates);
  EXPECT_EQ(DEVCONTAINER_TEST_AUTHORING.planning_section, "in the container {x}\n");
  EXPECT_EQ(MANUAL_TEST_AUTHORING.planning_section, "by hand\n");

  // Loading again without an argument puts the installed texts back into the shared objects, so
  // tests that run later in this process do not see the temporary ones.
  load_test_authoring_guidance();
  EXPECT_EQ(DEVCONTAINER_TEST_AUTHORING.planning_section, require_fragment_template("tdd_planning_devcontainer"));
  EXPECT_EQ(MANUAL_TEST_AUTHORING.planning_section, require_fragment_template("tdd_planning_manual"));
}

}  // namespace
}  // namespace rirorer::workflow::prompts
