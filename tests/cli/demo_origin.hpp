#pragma once
// The demo's sample application as the one commit on main of a local bare
// repository, for the runs of the public program that clone it, its task,
// and the stand-in agent program's run that fixes it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/locations.hpp"
#include "testing/services/git/smart_http_server.hpp"
#include "testing/support/chat/demo_fix_script.hpp"

namespace rirorer::cli::testing_support {

inline std::filesystem::path demo_folder() { return std::filesystem::path(rirorer::testing::examples_dir()) / "demo"; }

// Runs git in `cwd` with the demo's identity; a failure fails the test.
inline std::string demo_git(const std::filesystem::path& cwd, std::vector<std::string> args) {
  std::vector<std::string> argv{"git", "-c", "user.name=Rirorer Demo", "-c", "user.email=demo@example.invalid",
                                "-c", "init.defaultBranch=main"};
  argv.insert(argv.end(), args.begin(), args.end());
  process::RunResult result = process::run({.argv = argv, .cwd = cwd.string()}, std::chrono::seconds(60));
  EXPECT_TRUE(result.status.ok()) << "git " << args.front() << ": " << result.stderr_text;
  return result.stdout_text;
}

// "<commit> <ref>" of every reference of the repository.
inline std::set<std::string> refs_of(const std::filesystem::path& repository) {
  std::set<std::string> refs;
  std::istringstream lines(demo_git(repository, {"for-each-ref", "--format=%(objectname) %(refname)"}));
  for (std::string line; std::getline(lines, line);) refs.insert(line);
  return refs;
}

// The task's one work branch (fix-issue-<task id>-<8 hex digits>) on
// `repository`; empty when it has none or more.
inline std::string pushed_branch(const std::filesystem::path& repository, const std::string& task_id) {
  const std::string branches =
      demo_git(repository, {"for-each-ref", "--format=%(refname:short)", "refs/heads/fix-issue-" + task_id + "-*"});
  if (!std::regex_match(branches, std::regex("fix-issue-" + task_id + "-[0-9a-f]{8}\n"))) return "";
  return branches.substr(0, branches.size() - 1);
}

// <root>/origin.git holding the sample application; without its start
// script when `with_start_script` is false; with `extra_files` (a path
// inside the application to its text) in the same commit.
inline std::filesystem::path make_demo_origin(const std::filesystem::path& root, bool with_start_script = true,
                                              const std::map<std::string, std::string>& extra_files = {}) {
  namespace fs = std::filesystem;
  const fs::path source = root / "sample-app-source";
  fs::copy(demo_folder() / "sample-app", source, fs::copy_options::recursive);
  if (!with_start_script) fs::remove(source / "run.sh");
  for (const auto& [path, text] : extra_files) {
    fs::create_directories((source / path).parent_path());
    std::ofstream(source / path) << text;
  }
  demo_git(source, {"init", "-q"});
  demo_git(source, {"add", "-A"});
  demo_git(source, {"commit", "-q", "-m", "Sample greeting service"});
  demo_git(root, {"init", "-q", "--bare", "origin.git"});
  demo_git(source, {"push", "-q", (root / "origin.git").string(), "main"});
  return root / "origin.git";
}

// `origin` served over loopback HTTP at GitHub's path of the demo's
// repository (<root>/demo-org/sample-app.git), for a clone whose remote URL
// must name the repository, as the work folder's own clone's does (an
// insteadOf would show through `git remote get-url`). `url` carries the
// host's credential, as an operator's clone may.
struct ServedDemoOrigin {
  std::unique_ptr<rirorer::testing::SmartHttpServer> server;
  std::string url;
};

inline ServedDemoOrigin serve_demo_origin(const std::filesystem::path& origin, const std::filesystem::path& root,
                                          const std::string& credential) {
  std::filesystem::create_directories(root / "demo-org");
  std::filesystem::create_directory_symlink(origin, root / "demo-org" / "sample-app.git");
  auto server = std::make_unique<rirorer::testing::SmartHttpServer>(root.string(), credential);
  std::string url = "http://git:" + credential + "@" + server->url("demo-org/sample-app.git").substr(7);
  return {std::move(server), std::move(url)};
}

// The example task with the application on `port`.
inline core::Json demo_task(int port) {
  std::ifstream in(demo_folder() / "task.json");
  core::Json task = core::Json::parse(in);
  for (auto& repository : task["settings"]["repositories"]) {
    repository["entryPoint"] = "http://127.0.0.1:" + std::to_string(port) + "/";
    repository["processPorts"] = core::Json::array({port});
  }
  return task;
}

// A step of the stand-in agent program (tests/programs/fake_claude.cpp)
// that writes `content` to `path`.
inline core::Json agent_write_step(const std::filesystem::path& path, const std::string& content) {
  return {{"write", {{"path", path.string()}, {"content", content}}}};
}

// The stand-in agent program's steps on every run: `first`, then the demo's
// fix written into the checkout below `workdir`, then an answer and the
// result as the agent program ends.
inline core::Json demo_fix_steps(const std::filesystem::path& workdir, core::Json first = core::Json::array()) {
  using Json = core::Json;
  const chat::testing::FileEditScript fix = demo::sample_app_fix(workdir);
  std::string fixed = read_text(demo_folder() / "sample-app" / "app.py");
  fixed.replace(fixed.find(fix.old_text), fix.old_text.size(), fix.new_text);
  const Json answer = {{"type", "assistant"},
                       {"message", {{"model", "claude-opus-4-8"},
                                    {"content", Json::array({{{"type", "text"}, {"text", "Planned."}}})}}}};
  const Json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                       {"duration_ms", 1}, {"result", "Planned."}};
  first.push_back(agent_write_step(fix.file_path, fixed));
  first.push_back({{"emit", answer}});
  first.push_back({{"emit", result}});
  return first;
}

// The stand-in agent program's steps on every run where it never mends the
// page: `first`, then `app_py` written as the sample application's app.py
// with a comment added (still reading the wrong parameter), then an answer
// and the result.
inline core::Json demo_attempt_steps(const std::filesystem::path& app_py, core::Json first = core::Json::array()) {
  using Json = core::Json;
  const std::string attempt = read_text(demo_folder() / "sample-app" / "app.py") + "# An attempt\n";
  const Json answer = {{"type", "assistant"},
                       {"message", {{"model", "claude-opus-4-8"},
                                    {"content", Json::array({{{"type", "text"}, {"text", "Tried."}}})}}}};
  const Json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                       {"duration_ms", 1}, {"result", "Tried."}};
  first.push_back(agent_write_step(app_py, attempt));
  first.push_back({{"emit", answer}});
  first.push_back({{"emit", result}});
  return first;
}

// The environment of a run whose real agent program answers offline to the
// loopback model API, with the fake `gh` answering from `gh_scenario`.
inline std::map<std::string, std::string> offline_agent_environment(const std::string& anthropic_base_url,
                                                                    const std::filesystem::path& gh_scenario) {
  return {{"GIT_CONFIG_NOSYSTEM", "1"},
          {"NO_PROXY", "127.0.0.1,localhost"},
          {"ANTHROPIC_BASE_URL", anthropic_base_url},
          {"ANTHROPIC_API_KEY", "sk-ant-demo-offline"},
          {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
          {"npm_config_offline", "true"},
          {"FAKE_GH_SCENARIO", gh_scenario.string()}};
}

}  // namespace rirorer::cli::testing_support
