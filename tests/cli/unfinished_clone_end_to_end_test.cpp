// A clone cut short, as the next start of the worker meets it: the
// repository's folder holds the ".git" that a killed `git clone` had begun
// (`git init`, the remote "origin", no commit). The public program claims the
// demo's task from a platform on loopback; the origin is a local bare
// repository behind the task's GitHub address. A folder the worker cloned
// into itself is cloned again and the task runs; the work folder's own
// clone, which the operator made, is refused and left as it is. In neither
// case does a branch of the origin lose its commit; a work folder that is a
// linked worktree is a clone already, and what lies beside it stays. The
// same for a folder whose removal was cut short (a ".git" holding only its
// objects, no HEAD and no configuration), and for a checkout that git did
// not finish (HEAD on the commit, no index, the index's lock left). A `git
// clone` killed during its checkout of a large tree, alone or with the whole
// worker, leaves the folder as it was, and the next task clones it whole. A
// truly empty origin still gets its first commit;
// an origin whose HEAD names a branch it does not have is refused, as its
// fresh clone is still empty.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_agent_program.hpp"
#include "testing/locations.hpp"
#include "cli/worker_processes.hpp"
#include "support/process/process_handle.hpp"
#include "testing/services/git/smart_http_server.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::demo_git;
using testing_support::refs_of;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::DemoWorker;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOriginUrl = "https://github.com/demo-org/sample-app.git";

// What a killed clone leaves in `folder`: a repository with the remote and no commit.
void leave_killed_clone(const fs::path& folder, const std::string& origin_url = kOriginUrl) {
  fs::create_directories(folder);
  demo_git(folder, {"init", "-q", "-b", "main"});
  demo_git(folder, {"remote", "add", "origin", origin_url});
}

// What a removal of a clone in `folder` cut short leaves: its work tree and,
// of its ".git", only the objects.
void leave_removal_cut_short(const fs::path& folder, const fs::path& origin) {
  fs::create_directories(folder.parent_path());
  demo_git(folder.parent_path(), {"clone", "-q", origin.string(), folder.string()});
  for (const auto& entry : fs::directory_iterator(folder / ".git"))
    if (entry.path().filename() != "objects") fs::remove_all(entry.path());
}

// What a `git clone` killed while it wrote the work tree leaves in `folder`:
// HEAD on the fetched commit, no index, the index's lock, and of the work
// tree only the files written before the kill.
void leave_checkout_cut_short(const fs::path& folder, const std::string& url,
                              const std::string& origin_url = kOriginUrl) {
  fs::create_directories(folder);
  demo_git(folder, {"clone", "-q", url, "."});
  demo_git(folder, {"remote", "set-url", "origin", origin_url});
  fs::rename(folder / ".git" / "index", folder / ".git" / "index.lock");
  fs::remove(folder / "app.py");
}

constexpr const char* kCheckoutCutShort =
    " holds a checkout that git did not finish (HEAD names a commit while .git/index is missing and "
    ".git/index.lock is left while no git of this worker runs there): an unfinished clone";

// Every path below `folder` with its file's content, to tell that nothing changed.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    tree[fs::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? testing_support::read_text(entry.path()) : std::string("<folder>");
  return tree;
}

// The origin gets more history: a second commit on main and two more branches.
void add_history(const fs::path& origin, const fs::path& scratch) {
  demo_git(scratch.parent_path(), {"clone", "-q", origin.string(), scratch.string()});
  std::ofstream(scratch / "NOTES.md") << "Notes\n";
  demo_git(scratch, {"add", "NOTES.md"});
  demo_git(scratch, {"commit", "-q", "-m", "Add notes"});
  demo_git(scratch, {"push", "-q", "origin", "main", "main:refs/heads/release"});
  demo_git(scratch, {"checkout", "-q", "-b", "legacy", "HEAD~1"});
  std::ofstream(scratch / "OLD.md") << "Old\n";
  demo_git(scratch, {"add", "OLD.md"});
  demo_git(scratch, {"commit", "-q", "-m", "Keep the old page"});
  demo_git(scratch, {"push", "-q", "origin", "legacy"});
}

class UnfinishedClone : public ::testing::Test, public DemoWorker {
 protected:
  using DemoWorker::DemoWorker;

  // The task's repositories leave the choice of branch to the origin's HEAD.
  static void name_no_main_branch(Json& task) {
    for (auto& repository : task["settings"]["repositories"]) repository.erase("mainBranch");
  }
};

// The stand-in agent program carries out the demo's fix in the implementation step.
class WorkersOwnFolder : public UnfinishedClone {
 protected:
  // How the folder is left before the start: by a clone killed during its
  // fetch or its checkout, or by a removal cut short.
  enum class Left { Fetch, Checkout, Removal };

  DemoRoad road(Left left = Left::Fetch) {
    return fix_road([this, left](const DemoRun& run) {
      add_history(run.origin, env_.home() / "scratch");
      refs_before_ = refs_of(run.origin);
      const fs::path folder = run.workdir / "sample-app";
      switch (left) {
        case Left::Fetch: leave_killed_clone(folder); break;
        case Left::Checkout: leave_checkout_cut_short(folder, run.origin.string()); break;
        case Left::Removal: leave_removal_cut_short(folder, run.origin); break;
      }
    });
  }

  DemoRoad fix_road(std::function<void(const DemoRun&)> before_start) {
    fake_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir())}});
    std::map<std::string, std::string> env = fake_.env();
    env.erase("PATH");
    return {.real_prompts = {"IMPLEMENT_PROMPT"},
            .agent_folder = rirorer::testing::fake_program_dir("fake_claude"),
            .env = env,
            .before_start = std::move(before_start)};
  }

  rirorer::testing::FakeAgentProgram fake_{rirorer::testing::fake_program_dir("fake_claude")};
  std::set<std::string> refs_before_;
};

TEST_F(WorkersOwnFolder, IsClonedAgainAndTheTaskRunsWithEveryBranchKept) {
  const DemoRun run = run_demo(road());

  expect_road(run, testing_support::kDemoRoad);
  EXPECT_THAT(run.log, HasSubstr(run.workdir.string() + "/sample-app has no commit but its remote 'origin' has "
                                 "branches: an unfinished clone; cloning it again"));
  // Every branch keeps its commit; only the task's own work branch is new.
  EXPECT_EQ(demo_git(run.origin, {"log", "-1", "--format=%s", "main"}), "Add notes\n");
  const std::set<std::string> refs_after = refs_of(run.origin);
  std::vector<std::string> lost, added;
  std::set_difference(refs_before_.begin(), refs_before_.end(), refs_after.begin(), refs_after.end(),
                      std::back_inserter(lost));
  std::set_difference(refs_after.begin(), refs_after.end(), refs_before_.begin(), refs_before_.end(),
                      std::back_inserter(added));
  EXPECT_THAT(lost, ::testing::IsEmpty());
  ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
  EXPECT_THAT(added[0], ::testing::MatchesRegex("[0-9a-f]{40} refs/heads/fix-issue-demo-task-1-[0-9a-f]{8}"));
  EXPECT_EQ(refs_before_.size(), 3u);
  // The fresh clone holds the origin's history.
  EXPECT_EQ(demo_git(run.workdir / "sample-app", {"log", "-1", "--format=%s", "origin/main"}), "Add notes\n");
  expect_nothing_left(run);
}

TEST_F(WorkersOwnFolder, WhoseRemovalWasCutShortIsClonedAgainAndTheTaskRuns) {
  const DemoRun run = run_demo(road(Left::Removal));

  expect_road(run, testing_support::kDemoRoad);
  EXPECT_THAT(run.log, HasSubstr(run.workdir.string() + "/sample-app holds a .git that is no repository: an "
                                 "unfinished clone or removal; cloning it again"));
  EXPECT_EQ(demo_git(run.workdir / "sample-app", {"log", "-1", "--format=%s", "origin/main"}), "Add notes\n");
  EXPECT_FALSE(fs::exists(run.workdir / ".sample-app.being-removed"));
  expect_nothing_left(run);
}

TEST_F(WorkersOwnFolder, WhoseCheckoutWasCutShortIsClonedAgainAndTheTaskRuns) {
  const DemoRun run = run_demo(road(Left::Checkout));

  expect_road(run, testing_support::kDemoRoad);
  EXPECT_THAT(run.log, HasSubstr(run.workdir.string() + "/sample-app" + kCheckoutCutShort + "; cloning it again"));
  const fs::path clone = run.workdir / "sample-app";
  EXPECT_EQ(demo_git(clone, {"log", "-1", "--format=%s", "origin/main"}), "Add notes\n");
  EXPECT_EQ(demo_git(clone, {"ls-files", "--deleted"}), "");
  EXPECT_FALSE(fs::exists(clone / ".git" / "index.lock"));
  expect_nothing_left(run);
}

// A task that names no repositories runs on the work folder's own clone,
// the operator's: refused, and nothing is written to the folder or the
// origin. Its origin must name the repository on its URL, which the clean
// task's resolution reads (an insteadOf would show through `git remote
// get-url`): the origin is served over loopback HTTP, the host's credential
// in the remote's URL.
class OperatorsWorkFolder : public UnfinishedClone {
 protected:
  OperatorsWorkFolder() : UnfinishedClone([](Json& task) { task["settings"]["repositories"] = Json::array(); }) {}

  DemoRoad road() {
    return {.before_start = [this](const DemoRun& run) {
      leave_killed_clone(run.workdir, serve_origin(run));
      config_before_ = testing_support::read_text(run.workdir / ".git" / "config");
    }};
  }

  // Serves the origin over loopback HTTP; its URL with the host's credential.
  std::string serve_origin(const DemoRun& run) {
    testing_support::ServedDemoOrigin served =
        testing_support::serve_demo_origin(run.origin, env_.home() / "served", kHostCredential);
    server_ = std::move(served.server);
    refs_before_ = refs_of(run.origin);
    return served.url;
  }

  static constexpr const char* kHostCredential = "host-credential-5150";
  // The task ends at the clone with one refusal naming the work folder,
  // and the origin keeps its references.
  void expect_one_clone_refusal(const DemoRun& run, const std::string& after_folder) {
    EXPECT_EQ(refs_of(run.origin), refs_before_);
    expect_road(run, {"Initialize Repos State", "Clone Repository"});
    const std::vector<Json> refusals = bodies("POST", task_path_ + "/refuse");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].value("refusalTitle", ""), "Clone Repository Failure");
    EXPECT_EQ(refusals[0].value("refusalReason", ""),
              "Could not clone repositories: " + run.workdir.string() + after_folder);
  }

  std::unique_ptr<rirorer::testing::SmartHttpServer> server_;
  std::set<std::string> refs_before_;
  std::string config_before_;
};

TEST_F(OperatorsWorkFolder, IsRefusedNamingItAndLeftAsItIs) {
  const DemoRun run = run_demo(road());

  EXPECT_EQ(demo_git(run.origin, {"log", "-1", "--format=%s", "main"}), "Sample greeting service\n");
  expect_one_clone_refusal(run, " has no commit but its remote 'origin' has branches: an unfinished clone; remove "
                                "it or fetch it");
  // The folder: still no commit, no reference, no first commit's file, the same configuration.
  EXPECT_FALSE(process::run({.argv = {"git", "-C", run.workdir.string(), "rev-parse", "-q", "--verify", "HEAD"}}).ok());
  EXPECT_THAT(refs_of(run.workdir), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(run.workdir / "README.md"));
  EXPECT_EQ(testing_support::read_text(run.workdir / ".git" / "config"), config_before_);
}

// The work folder's own clone, whose checkout was cut short (the operator's
// `git clone` killed while it wrote the work tree): refused naming the
// folder and the signs, and nothing of it changes. A task that went on past
// its clone instead is stopped by its user after the next phase, so that
// the test fails within seconds rather than after the application's start
// wait.
class OperatorsWorkFolderCheckoutCutShort : public OperatorsWorkFolder {
 protected:
  OperatorsWorkFolderCheckoutCutShort() { task_platform_.stop_after_phase("Find issue by git bisect"); }

  DemoRoad road() {
    return {.before_start = [this](const DemoRun& run) {
      const std::string url = serve_origin(run);
      leave_checkout_cut_short(run.workdir, url, url);
      tree_before_ = tree_of(run.workdir);
    }};
  }

  std::map<std::string, std::string> tree_before_;
};

TEST_F(OperatorsWorkFolderCheckoutCutShort, IsRefusedNamingItAndLeftAsItIs) {
  const DemoRun run = run_demo(road());

  expect_one_clone_refusal(run, std::string(kCheckoutCutShort) + "; remove it");
  // What was there is as it was; the worker keeps its own files in its work
  // folder, none of them in the clone's ".git".
  const std::map<std::string, std::string> tree_after = tree_of(run.workdir);
  for (const auto& [path, content] : tree_before_) {
    const auto found = tree_after.find(path);
    ASSERT_NE(found, tree_after.end()) << path;
    EXPECT_EQ(found->second, content) << path;
  }
  for (const auto& [path, content] : tree_after) {
    if (path.starts_with(".git/")) {
      EXPECT_TRUE(tree_before_.contains(path)) << path;
    }
  }
}

// The work folder is a linked worktree of the operator's checkout (its
// ".git" a file), and beside it lie folders of another program's, each with
// a file, at the names where the worker makes and removes its clones: the
// worktree is a repository, nothing is cloned there, and nothing beside it
// is removed. The task is stopped on the platform once the clone step has
// ended (the demo's clean task has no address to start at).
class OperatorsLinkedWorktree : public OperatorsWorkFolder {
 protected:
  static constexpr const char* kSiblings[] = {".wd~cloning", ".wd~being-removed", ".wd.being-removed"};

  DemoRoad road() {
    return {.before_start = [this](const DemoRun& run) {
      const std::string url = serve_origin(run);
      const fs::path checkout = env_.home() / "checkout";
      demo_git(env_.home(), {"clone", "-q", url, checkout.string()});
      demo_git(checkout, {"worktree", "add", "-q", run.workdir.string()});
      ASSERT_EQ(run.workdir.parent_path(), env_.home());
      for (const char* sibling : kSiblings) {
        fs::create_directories(env_.home() / sibling);
        std::ofstream(env_.home() / sibling / "other.txt") << "another program's\n";
      }
      task_platform_.stop_after_phase("Clone Repository");
    }};
  }
};

TEST_F(OperatorsLinkedWorktree, IsTakenAsItsCloneAndNothingBesideItIsRemoved) {
  const DemoRun run = run_demo(road());

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(task_platform_.phase_names(), (std::vector<std::string>{"Initialize Repos State", "Clone Repository"}));
  EXPECT_THAT(run.log, HasSubstr("Repository demo-org/sample-app already cloned at " + run.workdir.string() +
                                 ", skipping clone"));
  EXPECT_THAT(bodies("POST", task_path_ + "/refuse"), ::testing::IsEmpty()) << run.log;
  for (const char* sibling : kSiblings)
    EXPECT_EQ(testing_support::read_text(env_.home() / sibling / "other.txt"), "another program's\n") << sibling;
}

// The work folder's own clone, whose removal the operator's hand cut short:
// refused naming it, in git's words as the task's resolution reads its
// remote, and nothing of the clone changes.
class OperatorsHalfRemovedWorkFolder : public UnfinishedClone {
 protected:
  OperatorsHalfRemovedWorkFolder()
      : UnfinishedClone([](Json& task) { task["settings"]["repositories"] = Json::array(); }) {}

  DemoRoad road() {
    return {.before_start = [this](const DemoRun& run) {
      leave_removal_cut_short(run.workdir, run.origin);
      tree_before_ = tree_of(run.workdir / ".git");
      readme_before_ = testing_support::read_text(run.workdir / "README.md");
    }};
  }

  std::map<std::string, std::string> tree_before_;
  std::string readme_before_;
};

TEST_F(OperatorsHalfRemovedWorkFolder, IsRefusedNamingItAndLeftAsItIs) {
  const DemoRun run = run_demo(road());

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::vector<Json> refusals = bodies("POST", task_path_ + "/refuse");
  ASSERT_EQ(refusals.size(), 1u) << run.log;
  EXPECT_EQ(refusals[0].value("refusalReason", ""),
            "git remote get-url origin failed in " + run.workdir.string() + ": fatal: not a git repository: '" +
                (run.workdir / ".git").string() + "'");
  // The worker keeps its own files in its work folder; the clone's are as they were.
  EXPECT_EQ(tree_of(run.workdir / ".git"), tree_before_);
  EXPECT_EQ(testing_support::read_text(run.workdir / "README.md"), readme_before_);
}

// The task's repository names no main branch and its origin has no commit:
// the worker gives it its first commit on "main".
class EmptyOrigin : public UnfinishedClone {
 protected:
  EmptyOrigin() : UnfinishedClone(name_no_main_branch) {}

  static DemoRoad road() {
    return {.before_start = [](const DemoRun& run) {
      fs::remove_all(run.origin);
      demo_git(run.origin.parent_path(), {"init", "-q", "--bare", run.origin.string()});
    }};
  }
};

TEST_F(EmptyOrigin, GetsItsFirstCommitOnMain) {
  const DemoRun run = run_demo(road());

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_THAT(run.log, HasSubstr("Initialized empty repo with branch 'main' and pushed."));
  EXPECT_EQ(demo_git(run.origin, {"log", "--format=%s", "main"}), "Initial commit\n");
  EXPECT_EQ(demo_git(run.origin, {"ls-tree", "--name-only", "main"}), "README.md\n");
  EXPECT_EQ(demo_git(run.origin, {"show", "main:README.md"}), "# Initial commit\n");
}

// The task's repository names no main branch, and the origin's HEAD names a
// branch it does not have: every clone of it checks nothing out, the one
// made again too. Refused, before any phase works on an empty folder.
class OriginHeadOnAMissingBranch : public UnfinishedClone {
 protected:
  OriginHeadOnAMissingBranch() : UnfinishedClone(name_no_main_branch) {}

  static DemoRoad road() {
    return {.before_start = [](const DemoRun& run) {
      demo_git(run.origin, {"symbolic-ref", "HEAD", "refs/heads/gone"});
    }};
  }
};

TEST_F(OriginHeadOnAMissingBranch, IsRefusedAfterTheCloneMadeAgainIsStillEmpty) {
  const DemoRun run = run_demo(road());

  expect_road(run, {"Initialize Repos State", "Clone Repository"});
  const std::vector<Json> refusals = bodies("POST", task_path_ + "/refuse");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].value("refusalReason", ""),
            "Could not clone repositories: " + run.workdir.string() +
                "/sample-app has no commit after a fresh clone, but its remote 'origin' has branches: its default "
                "branch is none of them; name the repository's main branch");
  EXPECT_EQ(demo_git(run.origin, {"for-each-ref", "--format=%(refname)"}), "refs/heads/main\n");
}

// ---- a clone killed during the checkout of a large tree ------------------------------------------

constexpr int kBulkFolders = 100;
constexpr int kBulkFilesPerFolder = 200;  // 20,000 files in all
// The file whose smudge filter ends the checkout; about half the tree comes before it.
constexpr const char* kHaltingFile = "bulk/050/f000.txt";

// The git fast-import stream of a commit on main that adds 20,000 small
// files and the attribute that runs the "halt" filter for kHaltingFile;
// made once per test program.
const std::string& bulk_commit_stream() {
  static const std::string stream = [] {
    std::string out;
    const auto inline_file = [&out](const std::string& path, const std::string& text) {
      out += "M 100644 inline " + path + "\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
    };
    const std::string message = "Add the bulk files";
    out += "commit refs/heads/main\ncommitter Rirorer Demo <demo@example.invalid> 1700000000 +0000\n";
    out += "data " + std::to_string(message.size()) + "\n" + message + "\nfrom refs/heads/main^0\n";
    inline_file(".gitattributes", std::string(kHaltingFile) + " filter=halt\n");
    char name[32];
    for (int folder = 0; folder < kBulkFolders; ++folder)
      for (int file = 0; file < kBulkFilesPerFolder; ++file) {
        std::snprintf(name, sizeof name, "bulk/%03d/f%03d.txt", folder, file);
        inline_file(name, std::string(name) + "\n");
      }
    return out;
  }();
  return stream;
}

// A `git clone` of the origin, made to grow by 20,000 files, is killed while
// it writes the work tree, by the smudge filter of one file halfway: as
// the out-of-memory killer would end git alone, or as a power cut ends the
// worker and everything it started. The killed task is refused or stays
// IN_PROGRESS; the folder at the repository's name is then the empty one
// the workspace resolution made (never a clone git did not finish), and the
// worker started again with a second task of the repository clones it whole
// and runs on the whole tree, with no commit that deletes a file.
class CheckoutKilled : public WorkersOwnFolder {
 protected:
  enum class Kill { GitAlone, WholeWorker };

  DemoRoad road(Kill kill) {
    return fix_road([this, kill](const DemoRun& run) {
      const process::RunResult imported = process::run(
          {.argv = {"git", "fast-import", "--quiet"}, .cwd = run.origin.string(),
           .stdin_mode = process::StdinMode::Text, .stdin_text = bulk_commit_stream()},
          std::chrono::seconds(120));
      ASSERT_TRUE(imported.ok()) << imported.stderr_text;
      // The filter passes each file through; armed, it takes the arm away and
      // ends git by SIGKILL, or holds the checkout for the test to kill the worker.
      const fs::path filter = env_.home() / "halt-checkout";
      ASSERT_EQ(::mkfifo((env_.home() / "never-written").c_str(), 0600), 0);
      const std::string hold = "  read never < " + (env_.home() / "never-written").string() + "\n";
      const std::string kill_git =
          "  pid=$PPID\n"
          "  while [ \"$(cat /proc/$pid/comm)\" != git ]; do pid=$(cut -d' ' -f4 /proc/$pid/stat); done\n"
          "  kill -KILL \"$pid\"\n";
      std::ofstream(filter) << "#!/bin/sh\nif rm " << (env_.home() / "armed").string() << " 2>/dev/null; then\n"
                            << (kill == Kill::GitAlone ? kill_git : hold) << "  exit 1\nfi\nexec cat\n";
      fs::permissions(filter, fs::perms::owner_all);
      std::ofstream(env_.home() / "armed") << "";
      std::ofstream(env_.home() / ".gitconfig", std::ios::app) << "[filter \"halt\"]\n\tsmudge = " << filter.string()
                                                                << "\n";
      refs_before_ = refs_of(run.origin);
    });
  }

  // The folder at the repository's name after the kill: the empty folder, or
  // a clone git finished (every tracked file there, no lock).
  static void expect_empty_or_finished(const fs::path& folder) {
    ASSERT_TRUE(fs::is_directory(folder));
    if (fs::is_empty(folder)) return;
    EXPECT_FALSE(fs::exists(folder / ".git" / "index.lock"));
    EXPECT_EQ(demo_git(folder, {"ls-files", "--deleted"}), "");
    EXPECT_EQ(demo_git(folder, {"status", "--porcelain", "--untracked-files=no"}), "");
  }

  // The worker started again on a second task of the same repository.
  void expect_second_task_clones_the_whole_tree(const DemoRoad& again, const DemoRun& killed) {
    rirorer::testing::TaskPlatform second_task = serve_task("demo-task-2");
    const DemoRun run = run_again(again, killed);

    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_THAT(run.log, Not(HasSubstr("skipping clone")));
    EXPECT_EQ(second_task.phase_names(), testing_support::kDemoRoad) << run.log;
    EXPECT_EQ(second_task.status(), "SUCCESS") << run.log;
    const fs::path clone = run.workdir / "sample-app";
    const std::string tracked = demo_git(clone, {"ls-files"});
    EXPECT_GE(std::count(tracked.begin(), tracked.end(), '\n'), kBulkFolders * kBulkFilesPerFolder);
    EXPECT_EQ(demo_git(clone, {"ls-files", "--deleted"}), "");
    EXPECT_FALSE(fs::exists(clone / ".git" / "index.lock"));
    EXPECT_FALSE(fs::exists(run.workdir / ".sample-app~cloning"));
    // No commit anywhere deletes a file; the task's branch changes app.py only.
    EXPECT_EQ(demo_git(clone, {"log", "--all", "--diff-filter=D", "--format=%H %s"}), "");
    EXPECT_EQ(demo_git(run.origin, {"log", "--all", "--diff-filter=D", "--format=%H %s"}), "");
    EXPECT_EQ(demo_git(run.origin, {"rev-parse", "main"}), demo_git(clone, {"rev-parse", "origin/main"}));
    const std::string branch =
        demo_git(run.origin, {"for-each-ref", "--format=%(refname:short)", "refs/heads/fix-issue-demo-task-2-*"});
    ASSERT_THAT(branch, ::testing::MatchesRegex("fix-issue-demo-task-2-[0-9a-f]{8}\n"));
    EXPECT_EQ(demo_git(run.origin, {"diff", "--name-only", "main.." + branch.substr(0, branch.size() - 1)}),
              "app.py\n");
    expect_nothing_left(run);
  }
};

TEST_F(CheckoutKilled, GitAloneLeavesTheFolderEmptyAndTheNextTaskClonesTheWholeTree) {
  const DemoRoad killing = road(Kill::GitAlone);
  const DemoRun run = run_demo(killing);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_FALSE(fs::exists(env_.home() / "armed")) << "the checkout never reached " << kHaltingFile;
  const std::vector<Json> refusals = bodies("POST", task_path_ + "/refuse");
  ASSERT_EQ(refusals.size(), 1u) << run.log;
  EXPECT_EQ(refusals[0].value("refusalTitle", ""), "Clone Repository Failure");
  EXPECT_THAT(refusals[0].value("refusalReason", ""), HasSubstr("Git was ended by signal 9 (SIGKILL)"));
  // Files of the work tree had been written when git was killed.
  EXPECT_TRUE(fs::exists(run.workdir / ".sample-app~cloning" / "bulk" / "000" / "f000.txt"));
  expect_empty_or_finished(run.workdir / "sample-app");

  expect_second_task_clones_the_whole_tree(fix_road({}), run);
}

TEST_F(CheckoutKilled, WithTheWholeWorkerLeavesTheFolderEmptyAndTheNextTaskClonesTheWholeTree) {
  DemoRun run;
  process::Process worker = start_demo(road(Kill::WholeWorker), run);
  const bool held = testing_support::wait_for_descendant_running(worker.pid(), "halt-checkout");
  std::vector<process::ProcessHandle> tree = testing_support::descendants_of(worker.pid());
  ::kill(worker.pid(), SIGKILL);
  for (process::ProcessHandle& child : tree) child.kill();
  ASSERT_TRUE(worker.wait(std::chrono::seconds(60)));
  ASSERT_TRUE(held) << "the checkout never reached " << kHaltingFile << ": " << worker.stderr_text() << read_log();
  EXPECT_TRUE(testing_support::eventually(
      [&] { return testing_support::still_running(tree).empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(task_platform_.status(), "IN_PROGRESS");
  EXPECT_TRUE(fs::exists(run.workdir / ".sample-app~cloning" / "bulk" / "000" / "f000.txt"));
  expect_empty_or_finished(run.workdir / "sample-app");

  expect_second_task_clones_the_whole_tree(fix_road({}), run);
}

}  // namespace
}  // namespace rirorer::cli
