/*
 * Decides whether a plugin folder is complete enough to offer to the agent, and prepares its
 * scripts when it is. The checks run from the outside in, each returning an empty list at the
 * first gap, and the skills are counted before any file mode is touched. Errors on a single script
 * are absorbed, while errors from walking the folders escape to the caller.
 */
#include "services/claudecode/skill_manager.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/program_location.hpp"

namespace rirorer::services::claudecode {

namespace fs = std::filesystem;

namespace {

constexpr logging::FileLogger<"rirorer.services.claudecode.skill_manager"> skill_manager_logger{};

constexpr std::array<std::string_view, 3> kScriptSuffixes = {".py", ".sh", ".bash"};

// Only the last extension counts and case matters: "a.test.sh" is a script, "RUN.SH" is not.
bool is_script(const fs::path& file) {
  const std::string suffix = file.extension().string();
  for (auto candidate : kScriptSuffixes)
    if (suffix == candidate) return true;
  return false;
}

// Each readable class gains its execute bit; nothing else changes.
void make_executable(const fs::path& file) {
  // The try covers one file, so a script that fails does not stop the ones after it.
  try {
    skill_manager_logger().debug("Setting executable permission for script: {}", file.string());
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) core::throw_os_error(errno, file.string());
    const mode_t current_mode = status.st_mode & 07777;
    // A read bit sits two places above the execute bit of its class, so 0640 gives 0640 | 0100 |
    // 0010 = 0750, and others, who cannot read, gain nothing.
    const mode_t new_mode = current_mode | ((current_mode & S_IRUSR) >> 2) | ((current_mode & S_IRGRP) >> 2) |
                            ((current_mode & S_IROTH) >> 2);
    // Skipping the call matters when the worker does not own the files: chmod would fail even
    // though the bits are already right.
    if (new_mode == current_mode) return;
    if (::chmod(file.c_str(), new_mode) != 0) core::throw_os_error(errno, file.string());
    skill_manager_logger().debug("Made script executable: {}", file.string());
  } catch (const core::OSError& e) {
    skill_manager_logger().warning("Failed to make script executable: {}: {}", file.string(), e.what());
  }
}

// Looks only at files directly inside scripts, not in deeper folders, and does not ask whether the
// skill has a SKILL.md.
void make_scripts_executable(const fs::path& skills_dir) {
  for (const auto& skill : fs::directory_iterator(skills_dir)) {
    if (!skill.is_directory()) continue;
    const fs::path scripts = skill.path() / "scripts";
    if (!fs::is_directory(scripts)) continue;
    for (const auto& entry : fs::directory_iterator(scripts))
      if (entry.is_regular_file() && is_script(entry.path())) make_executable(entry.path());
  }
}

int count_skills(const fs::path& skills_dir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(skills_dir))
    if (entry.is_directory() && fs::exists(entry.path() / "SKILL.md")) ++count;
  return count;
}

}  // namespace

const fs::path& default_plugin_dir() {
  // Initialised on the first call; the returned reference stays valid until the program exits.
  static const fs::path dir =
      utils::program_data_dir() / "services" / "claudecode" / "plugins" / "quorvelta-skills";
  return dir;
}

std::vector<PluginRecord> get_default_plugins(const fs::path& plugin_dir) {
  if (!fs::exists(plugin_dir)) {
    skill_manager_logger().debug("Plugin directory not found: {}", plugin_dir.string());
    return {};
  }
  const fs::path manifest_path = plugin_dir / ".claude-plugin" / "plugin.json";
  if (!fs::exists(manifest_path)) {
    skill_manager_logger().debug("Plugin manifest not found: {}", manifest_path.string());
    return {};
  }
  const fs::path skills_dir = plugin_dir / "skills";
  if (!fs::exists(skills_dir)) {
    skill_manager_logger().debug("Skills directory not found: {}", skills_dir.string());
    return {};
  }
  const int skill_count = count_skills(skills_dir);
  if (skill_count == 0) {
    skill_manager_logger().debug("No skills found in plugin");
    return {};
  }
  // Reached only with at least one skill, so a rejected folder keeps its modes.
  make_scripts_executable(skills_dir);
  skill_manager_logger().debug("Loading plugin with {} skill(s) from {}", skill_count, plugin_dir.string());
  return {PluginRecord{{"type", "local"}, {"path", plugin_dir.string()}}};
}

}  // namespace rirorer::services::claudecode
