#include "support/git/operator_git_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "support/git/config_records.hpp"
#include "support/git/git_program.hpp"

namespace rirorer::git {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kFilesListLimit{30};

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// `path` as git takes a path from its configuration: "~/" is the home
// folder, a relative path is relative to `base`.
std::string expanded(std::string_view path, const fs::path& base) {
  const std::optional<std::string> home = environment_value("HOME");
  if (home && (path == "~" || path.starts_with("~/")))
    return (fs::path(*home) / path.substr(std::min<std::size_t>(2, path.size()))).lexically_normal().string();
  const fs::path named(path);
  return (named.is_absolute() ? named : base / named).lexically_normal().string();
}

// Whether this user may write `path`, or make it where it is absent.
bool writable(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
  return ::access(fs::path(path).parent_path().c_str(), W_OK) == 0;
}

std::string xdg_git_folder() {
  // git's own folder of the user's configuration, not the git program.
  constexpr std::string_view kFolder = "git";  // a folder's name, not the git program
  if (auto xdg = environment_value("XDG_CONFIG_HOME")) return (fs::path(*xdg) / kFolder).string();
  if (auto home = environment_value("HOME")) return (fs::path(*home) / ".config" / kFolder).string();
  return "";
}

// The global and system files git reads before any include.
std::vector<std::string> base_files() {
  std::vector<std::string> files;
  if (auto global = environment_value("GIT_CONFIG_GLOBAL")) {
    files.push_back(expanded(*global, fs::current_path()));
  } else {
    if (auto home = environment_value("HOME")) files.push_back((fs::path(*home) / ".gitconfig").string());
    if (const std::string xdg = xdg_git_folder(); !xdg.empty()) files.push_back(xdg + "/config");
  }
  if (const std::string xdg = xdg_git_folder(); !xdg.empty()) files.push_back(xdg + "/attributes");
  if (!environment_value("GIT_CONFIG_NOSYSTEM")) {
    const std::string system = environment_value("GIT_CONFIG_SYSTEM").value_or("/etc/gitconfig");
    if (writable(system)) files.push_back(system);
  }
  return files;
}

bool is_include_key(std::string_view key) {
  return key == "include.path" || (key.starts_with("includeif.") && key.ends_with(".path"));
}

// The files the operator's scopes read through includes, and the
// attributes file they name: from git's own listing, outside every
// repository, each entry with its scope and file.
std::vector<std::string> named_files() {
  const process::RunResult listed = run_git_program(
      {.args = {"config", "--list", "--show-origin", "--show-scope", "--includes", "-z"}, .cwd = "/", .timeout = kFilesListLimit});
  std::vector<std::string> files;
  if (!listed.ok()) return files;
  const std::vector<std::string_view> found = config_records(listed.stdout_text);
  for (std::size_t i = 0; i + 2 < found.size(); i += 3) {
    const bool system = found[i] == "system";
    if (found[i] != "global" && !system) continue;
    const std::string_view origin = found[i + 1];
    if (!origin.starts_with("file:")) continue;
    const fs::path from(std::string(origin.substr(5)));
    // What this user cannot write of the system's set-up is not theirs to
    // change.
    auto add = [&](std::string file) {
      if (!system || writable(file)) files.push_back(std::move(file));
    };
    add(from.lexically_normal().string());
    const std::string_view entry = found[i + 2];
    const std::size_t newline = entry.find('\n');
    if (newline == std::string_view::npos) continue;
    const std::string_view key = entry.substr(0, newline);
    if (is_include_key(key) || key == "core.attributesfile") add(expanded(entry.substr(newline + 1), from.parent_path()));
  }
  return files;
}

}  // namespace

std::vector<std::string> operator_git_files() {
  std::vector<std::string> files = base_files();
  for (std::string& file : named_files())
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
  return files;
}

}  // namespace rirorer::git
