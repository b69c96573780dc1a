#pragma once
// Runs the built applications (rirorer, rirorer-full) as real child
// processes with an environment of the test's making: nothing of the
// developer's own environment (home folder, SSH keys, work directory, git
// token, platform addresses) reaches them.
//
// As this program's user, or, after run_as(user), as another user, as a
// worker installed under its own service user runs (the test program keeps
// its rights):
//
// | after run_as(user)          | the programs                                 |
// |-----------------------------|----------------------------------------------|
// | started                     | through `setpriv --reuid --regid             |
// |                             | --clear-groups`: that user and group alone   |
// | the home folder             | that user's (what is in it already too)      |
// | the program and its data,   | copies below <home>/reachable (reachable()): |
// | stand-ins, files of the     | the build and the checkout may lie below a   |
// | checkout they are given     | folder closed to others (/root, `mktemp -d`) |
// | a file the test writes into | this program's user's, readable; hand_over() |
// | the home folder later       | gives the user what it must write            |
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "support/process/process.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::cli::testing_support {

// The folder of the running test program, where the build also puts the applications.
inline std::filesystem::path program_folder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

inline std::string application(const std::string& name) { return (program_folder() / name).string(); }

struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// A home folder, an empty SSH key folder and the base environment of the
// children: PATH with only the system folders (plus `extra_path` in front),
// GitHub's API unreachable.
class CliEnvironment {
 public:
  CliEnvironment() {
    std::filesystem::create_directories(home_.path() / "ssh");
    env_["HOME"] = home_.str();
    env_["QUORVELTA_SSH_DIR"] = (home_.path() / "ssh").string();
    env_["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    env_["TMPDIR"] = home_.str();
    // GitHub's API at an address where nothing listens: a task's clone asks
    // it for the clone address and fails there, never on the network.
    env_["GITHUB_API_URL"] = "http://127.0.0.1:9";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env_[name] = value;
  }

  // Points every platform address at `base_url`.
  void platform(const std::string& base_url) {
    env_["QUORVELTA_BASE_API_ENDPOINT"] = base_url;
    env_["QUORVELTA_BASE_API_ENDPOINT_2"] = base_url;
    env_["QUORVELTA_BASE_APP_ENDPOINT"] = base_url;
    env_["QUORVELTA_KETTRO_BASE_URL"] = base_url;
  }
  void set(const std::string& name, const std::string& value) { env_[name] = value; }
  void prepend_path(const std::string& folder) { env_["PATH"] = folder + ":" + env_["PATH"]; }

  const std::filesystem::path& home() const { return home_.path(); }

  // From now on the programs run as `user` (its group the same number), and
  // the home folder is that user's.
  void run_as(uid_t user) {
    user_ = user;
    hand_over(home_.path());
  }
  // The user the programs run as when it is not this program's.
  std::optional<uid_t> user() const { return user_; }

  // `path` where the programs' user reaches it: `path` itself where they
  // run as this program's user or it lies in the home folder; otherwise a
  // copy at <home>/reachable/<path's absolute path> (made at the first
  // call), so that files beside each other stay so, which that user owns
  // whatever modes the original has.
  std::filesystem::path reachable(const std::filesystem::path& path) const {
    namespace fs = std::filesystem;
    const fs::path absolute = fs::absolute(path).lexically_normal();
    if (!user_ || absolute.string().starts_with(home_.str() + "/")) return path;
    const fs::path copy = home_.path() / "reachable" / absolute.relative_path();
    if (!fs::exists(copy)) {
      fs::create_directories(copy.parent_path());
      fs::copy(absolute, copy, fs::copy_options::recursive);
      hand_over(copy);
    }
    return copy;
  }

  // Gives `path` and all it holds to the programs' user (nothing when they
  // run as this program's user).
  void hand_over(const std::filesystem::path& path) const {
    if (!user_) return;
    own(path);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) own(entry.path());
  }

  // The program started in a session of its own, for tests that signal it
  // while it runs.
  // `adjust` changes the options last (where its output goes, a program
  // that starts it).
  process::Process start(const std::string& program, std::vector<std::string> args,
                         const std::function<void(process::SpawnOptions&)>& adjust = {}) const {
    process::SpawnOptions options = spawn_options(program, std::move(args));
    options.group = process::GroupMode::NewSession;
    if (adjust) adjust(options);
    return process::spawn(std::move(options));
  }

  CliResult run(const std::string& program, std::vector<std::string> args,
                std::chrono::seconds timeout = std::chrono::seconds(120)) const {
    process::RunResult result = process::run(spawn_options(program, std::move(args)), timeout);
    return CliResult{result.status.code.value_or(-1), result.stdout_text, result.stderr_text, result.timed_out};
  }

 private:
  process::SpawnOptions spawn_options(const std::string& program, std::vector<std::string> args) const {
    std::vector<std::string> argv;
    if (user_) {
      const std::string id = std::to_string(*user_);
      argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
      // The program finds its data at <its folder>/../share/rirorer.
      reachable(program_folder().parent_path() / "share" / "rirorer");
    }
    argv.push_back(reachable(application(program)).string());
    argv.insert(argv.end(), args.begin(), args.end());
    process::SpawnOptions options;
    options.argv = std::move(argv);
    options.env = env_;
    options.inherit_env = false;
    options.cwd = home_.str();
    return options;
  }

  void own(const std::filesystem::path& path) const {
    if (::lchown(path.c_str(), *user_, static_cast<gid_t>(*user_)) != 0)
      throw std::filesystem::filesystem_error("cannot give it to the programs' user", path,
                                              std::error_code(errno, std::generic_category()));
  }

  rirorer::testing::TempDir home_;
  std::map<std::string, std::string> env_;
  std::optional<uid_t> user_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A `gh` that answers --version with 0 and auth status with `auth_status`.
inline void install_fake_gh(const std::filesystem::path& folder, int auth_status) {
  std::filesystem::create_directories(folder);
  const auto path = folder / "gh";
  std::ofstream(path) << "#!/bin/sh\ncase \"$1\" in\n  --version) exit 0;;\n  auth) exit " << auth_status
                      << ";;\nesac\nexit 9\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace rirorer::cli::testing_support
