#pragma once
// The demo's sample application as the one commit on main of a local bare
// repository, for the runs of the public program that clone it.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process/process.hpp"
#include "testing/locations.hpp"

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

// <root>/origin.git holding the sample application; without its start
// script when `with_start_script` is false.
inline std::filesystem::path make_demo_origin(const std::filesystem::path& root, bool with_start_script = true) {
  namespace fs = std::filesystem;
  const fs::path source = root / "sample-app-source";
  fs::copy(demo_folder() / "sample-app", source, fs::copy_options::recursive);
  if (!with_start_script) fs::remove(source / "run.sh");
  demo_git(source, {"init", "-q"});
  demo_git(source, {"add", "-A"});
  demo_git(source, {"commit", "-q", "-m", "Sample greeting service"});
  demo_git(root, {"init", "-q", "--bare", "origin.git"});
  demo_git(source, {"push", "-q", (root / "origin.git").string(), "main"});
  return root / "origin.git";
}

}  // namespace rirorer::cli::testing_support
