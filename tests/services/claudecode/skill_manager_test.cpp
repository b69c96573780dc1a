#include "services/claudecode/skill_manager.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::claudecode {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

struct Plugin {
  testing::TempDir dir;
  fs::path root = dir.path() / "quorvelta-skills";

  void manifest() const { dir.write("quorvelta-skills/.claude-plugin/plugin.json", "{}"); }
  void skill(const std::string& name) const { dir.write("quorvelta-skills/skills/" + name + "/SKILL.md", "x"); }
  fs::path script(const std::string& relative, mode_t mode) const {
    auto path = dir.write("quorvelta-skills/skills/" + relative, "echo\n");
    ::chmod(path.c_str(), mode);
    return path;
  }
};

struct LayoutCase {
  std::string name;
  std::function<void(const Plugin&)> make;
  std::string debug_line;  // with @ROOT@ for the plugin folder
  bool loaded;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, AnswersThePluginOnlyForACompleteLayout) {
  const LayoutCase& c = GetParam();
  Plugin plugin;
  c.make(plugin);
  const fs::path script = fs::exists(plugin.root / "skills") && fs::is_directory(plugin.root / "skills")
                              ? plugin.script("other/scripts/run.sh", 0644)
                              : fs::path();
  testing::LogCapture log("rirorer.services.claudecode.skill_manager");

  auto plugins = get_default_plugins(plugin.root);

  std::string line = c.debug_line;
  if (auto at = line.find("@ROOT@"); at != std::string::npos) line.replace(at, 6, plugin.root.string());
  EXPECT_THAT(log.messages(logging::DEBUG), Contains(line));
  if (c.loaded) {
    EXPECT_THAT(plugins, ElementsAre(PluginRecord{{"type", "local"}, {"path", plugin.root.string()}}));
  } else {
    EXPECT_THAT(plugins, IsEmpty());
  }
  if (!script.empty()) {
    EXPECT_EQ(mode_of(script), c.loaded ? 0755u : 0644u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTest,
    ::testing::Values(
        LayoutCase{"no_folder", [](const Plugin&) {}, "Plugin directory not found: @ROOT@", false},
        LayoutCase{"no_manifest", [](const Plugin& p) { p.skill("a"); },
                   "Plugin manifest not found: @ROOT@/.claude-plugin/plugin.json", false},
        LayoutCase{"manifest_a_folder_counts",
                   [](const Plugin& p) {
                     fs::create_directories(p.root / ".claude-plugin/plugin.json");
                     p.skill("a");
                   },
                   "Loading plugin with 1 skill(s) from @ROOT@", true},
        LayoutCase{"no_skills_folder", [](const Plugin& p) { p.manifest(); }, "Skills directory not found: @ROOT@/skills",
                   false},
        LayoutCase{"skills_without_skill_file",
                   [](const Plugin& p) {
                     p.manifest();
                     p.dir.write("quorvelta-skills/skills/README.md", "x");
                     p.dir.write("quorvelta-skills/skills/a/notes.md", "x");
                   },
                   "No skills found in plugin", false},
        LayoutCase{"three_skills_and_one_folder_without",
                   [](const Plugin& p) {
                     p.manifest();
                     for (auto name : {"a", "b", "c"}) p.skill(name);
                     fs::create_directories(p.root / "skills/d");
                   },
                   "Loading plugin with 3 skill(s) from @ROOT@", true}),
    [](const auto& info) { return info.param.name; });

struct ModeCase {
  std::string name;
  std::string file;  // below skills/a/
  mode_t before;
  mode_t after;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ScriptModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ScriptModeTest, ReadableScriptsGainTheMatchingExecuteBits) {
  const ModeCase& c = GetParam();
  Plugin plugin;
  plugin.manifest();
  plugin.skill("a");
  const fs::path script = plugin.script("a/" + c.file, c.before);
  ASSERT_EQ(get_default_plugins(plugin.root).size(), 1u);
  EXPECT_EQ(mode_of(script), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptModeTest,
                         ::testing::Values(ModeCase{"rw_r_r", "scripts/run.sh", 0644, 0755},
                                           ModeCase{"rw_r", "scripts/run.py", 0640, 0750},
                                           ModeCase{"rw", "scripts/run.bash", 0600, 0700},
                                           ModeCase{"already_executable", "scripts/run.sh", 0755, 0755},
                                           ModeCase{"write_only", "scripts/run.sh", 0200, 0200},
                                           ModeCase{"suffix_case_counts", "scripts/run.SH", 0644, 0644},
                                           ModeCase{"last_suffix_counts", "scripts/tool.test.sh", 0644, 0755},
                                           ModeCase{"hidden_name_has_no_suffix", "scripts/.sh", 0644, 0644},
                                           ModeCase{"other_suffix", "scripts/notes.txt", 0644, 0644},
                                           ModeCase{"sub_folder_not_entered", "scripts/lib/run.sh", 0644, 0644},
                                           ModeCase{"outside_scripts", "run.sh", 0644, 0644}),
                         [](const auto& info) { return info.param.name; });

TEST(SkillManager, ALinkedScriptChangesItsTargetAndAlreadyExecutableOnesLogOneLine) {
  Plugin plugin;
  plugin.manifest();
  plugin.skill("a");
  const fs::path target = plugin.dir.write("elsewhere/tool.sh", "echo\n");
  ::chmod(target.c_str(), 0644);
  fs::create_directories(plugin.root / "skills/a/scripts");
  fs::create_symlink(target, plugin.root / "skills/a/scripts/link.sh");
  const fs::path ready = plugin.script("a/scripts/ready.sh", 0755);
  testing::LogCapture log("rirorer.services.claudecode.skill_manager");

  get_default_plugins(plugin.root);

  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_THAT(log.messages(logging::DEBUG), Contains("Setting executable permission for script: " + ready.string()));
  EXPECT_THAT(log.messages(logging::DEBUG), ::testing::Not(Contains("Made script executable: " + ready.string())));
}

TEST(SkillManager, SkillsAsAFileIsAnErrorForTheCaller) {
  Plugin plugin;
  plugin.manifest();
  plugin.dir.write("quorvelta-skills/skills", "not a folder");
  EXPECT_THROW(get_default_plugins(plugin.root), std::filesystem::filesystem_error);
}

TEST(SkillManager, TheInstalledPluginHoldsEverySkillThePromptsName) {
  for (const char* skill : {"fixing-java-static-analysis", "python-code-quality", "javascript-typescript-quality",
                            "frontend-review", "security-review", "systematic-debugging", "implementation-planning",
                            "test-driven-development", "dev-container-validation", "ast-grep"})
    EXPECT_TRUE(fs::is_regular_file(default_plugin_dir() / "skills" / skill / "SKILL.md")) << skill;
  EXPECT_THAT(get_default_plugins(), ElementsAre(PluginRecord{{"type", "local"}, {"path", default_plugin_dir().string()}}));
}

}  // namespace
}  // namespace rirorer::services::claudecode
