// A worker-owned clone (<workdir>/sample-app) that an earlier run left, as
// the next task of its repository reuses it: the public program claims the
// demo's tasks from a platform on loopback; the origin is a local bare
// repository behind the task's GitHub address; the stand-in agent program
// writes the demo's fix in the implementation step.
//
//   row                                        the earlier run               the next run
//   SIGTERM in the start wait, next task       edits a tracked file, adds    pushes only its own fix; the
//   SIGKILL of all in the agent's write,         one (a half line and a      leftover is set aside in a stash
//     the same task again / the next task        half file when killed)      entry, named in a warning
//   an untracked folder holding a repository   (left in the clone)           refused at "Clone Repository"
//     of its own                                                             naming it, nothing pushed; run
//                                                                            again at once, refused again
//   the set-up's bootstrap under pelverin/     an ordinary task              nothing set aside, no warning
//   a follow-up in the same process            stopped after the agent       meets that work as it was left
//   a follow-up in a new process               an unpushed commit on the     the branch keeps it
//                                                pull request's branch
//   a compose file added on main               read at the set-up            the set-up reads main's newest
//   a compose file refused, mended on main     refused at the set-up         the set-up passes
//   intent-to-add entries (a killed preview),  left in the clone, main        pushes only its own fix; each
//     a submodule with build output and a        moves on where it matters     is set aside, checked out or
//     moved pointer, a tracked change under                                    aborted and named; the
//     pelverin/ that main changes too, a                                       set-aside's advice, run as
//     revert stopped on a conflict                                             written, brings it back
//   hooks, fsmonitor, a filter, origin's URL   planted in the clone's .git   reset and named; nothing
//     and a work tree elsewhere                                                planted runs
//   a commondir naming another repository      planted in the clone's .git   removed and named; nothing
//     with hooks, fsmonitor and an origin                                      there runs or is reached
//     of its own
//   a clean filter in a submodule's own git    planted by the start script   the program never runs; the
//     folder, the submodule's pointer moved      at the test run, which ends   next task checks the pointer
//                                                  SUCCESS                       out again
//   the worker as an unprivileged user:        left in the clone, main       set aside; the warning names
//     a tracked edit and an untracked file       moves on where it matters     that user, and its command run
//                                                                              through that user brings it back
//   the worker as an unprivileged user: a      (left in the clone)           refused naming the owner, git's
//     folder of root's, as a container's root                                  reason and who can remove it
//     leaves it
//
// And the operator's own checkout (--project-path) with an uncommitted
// change: recorded in a stash entry, named in a warning and left as it is;
// through failed test runs to the rollback, on both roads to the operator's
// checkout (a task naming no repositories, and one naming its repository
// while cloning is off), the warning's command brings the work back.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/worker_processes.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "support/process/process_handle.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace reused_clone {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::demo_git;
using testing_support::line_with;
using testing_support::write_logged_in_gh;
using testing_support::pushed_branch;
using testing_support::refs_of;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The worker's words, matched on their stable parts.
constexpr const char* kSetAside = "an interrupted run left uncommitted changes or untracked files";
constexpr const char* kStashEntry = "set aside in stash entry ";
constexpr const char* kNotSetAside = "an interrupted run left files that could not be set aside:";
constexpr const char* kLaterTasksRefused = "every later task of";
constexpr const char* kOperatorsFolder = "holds uncommitted changes or untracked files, which this task's commit will carry:";
constexpr const char* kOperatorsEntry = "so they are recorded in stash entry ";
constexpr const char* kComposeLocated = "Docker Compose file located: ";
constexpr const char* kComposeNotFound = "Docker Compose file not found. Fallback to using ssh script.";
constexpr const char* kNoMainApp = "No service found with name starting with 'main_app'";

// Pushes a commit to the origin's main that writes `files` (path: text).
void push_to_main(const fs::path& origin, const fs::path& scratch, const std::map<std::string, std::string>& files,
                  const std::string& message) {
  if (!fs::exists(scratch)) demo_git(scratch.parent_path(), {"clone", "-q", origin.string(), scratch.string()});
  demo_git(scratch, {"pull", "-q", "--ff-only", "origin", "main"});
  for (const auto& [path, text] : files) {
    fs::create_directories((scratch / path).parent_path());
    std::ofstream(scratch / path) << text;
  }
  demo_git(scratch, {"add", "-A"});
  demo_git(scratch, {"commit", "-q", "-m", message});
  demo_git(scratch, {"push", "-q", "origin", "HEAD:main"});
}

class ReusedClone : public testing_support::StandInFixTest {
 protected:
  using StandInFixTest::StandInFixTest;

  fs::path clone() const { return workdir() / "sample-app"; }

  // The stand-in agent program's implementation step: `first`, then the demo's fix.
  void agent_does(Json first = Json::array()) {
    agent_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir(), std::move(first))}});
  }

  // The task ran through to "SUCCESS" and pushed one commit that holds its
  // fix alone: app.py as the fix writes it, every other file as on main.
  void expect_only_its_own_fix_pushed(const DemoRun& run, const rirorer::testing::TaskPlatform& task,
                                      const std::string& task_id) {
    EXPECT_EQ(task.status(), "SUCCESS") << run.log;
    EXPECT_EQ(task.phase_names(), testing_support::kDemoRoad) << run.log;
    const std::string branch = pushed_branch(run.origin, task_id);
    ASSERT_FALSE(branch.empty()) << demo_git(run.origin, {"for-each-ref"}) << run.log;
    EXPECT_EQ(demo_git(run.origin, {"rev-list", "--count", "main.." + branch}), "1\n");
    EXPECT_EQ(demo_git(run.origin, {"diff", "--name-status", "main.." + branch}), "M\tapp.py\n");
    EXPECT_THAT(demo_git(run.origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
  }

  // The id of the stash entry that the set-aside warning names, after
  // checking that the warning names each of `paths`; empty when none.
  static std::string set_aside_entry(const std::string& log, const std::vector<std::string>& paths) {
    const std::string warning = line_with(log, kSetAside);
    EXPECT_FALSE(warning.empty()) << "no set-aside warning:\n" << log;
    for (const std::string& path : paths) EXPECT_THAT(warning, HasSubstr(path));
    std::smatch id;
    if (!std::regex_search(warning, id, std::regex(std::string(kStashEntry) + "([0-9a-f]{40})"))) return "";
    return id[1];
  }

  // The stash entry holds the leftover: `tracked_text` in README.md and
  // `untracked` with its text, under a message that says where they came from.
  void expect_recoverable(const std::string& entry, const std::string& tracked_text, const std::string& untracked,
                          const std::string& untracked_text) {
    ASSERT_FALSE(entry.empty());
    EXPECT_THAT(demo_git(clone(), {"log", "-1", "--format=%s", entry}), HasSubstr("interrupted run"));
    EXPECT_THAT(demo_git(clone(), {"stash", "list", "--format=%H"}), HasSubstr(entry));
    const std::string held = demo_git(clone(), {"stash", "show", "-p", "--include-untracked", entry});
    EXPECT_THAT(held, HasSubstr("+++ b/README.md"));
    EXPECT_THAT(held, HasSubstr(tracked_text));
    EXPECT_THAT(held, HasSubstr("+++ b/" + untracked));
    EXPECT_THAT(held, HasSubstr(untracked_text));
  }
};

// ---- an interrupted run's edits ------------------------------------------------------------------

enum class Interruption { SigtermInTheStartWait, SigkillOfAllInTheAgentsWrite };

struct InterruptedCase {
  std::string name;
  Interruption interruption;
  std::string next_task;  // the task the worker started again takes
};
void PrintTo(const InterruptedCase& c, std::ostream* os) { *os << c.name; }

class InterruptedRun : public ReusedClone, public ::testing::WithParamInterface<InterruptedCase> {
 protected:
  // The demo's start script, held once while `armed` is there (it takes the
  // arm away), so that the first run waits for an application that never
  // listens and the next one starts the demo's.
  DemoRoad road() const {
    DemoRoad road = stand_in_fix_road();
    road.origin_files = {{"run.sh", "#!/bin/sh\nif rm " + armed().string() + " 2>/dev/null; then exec sleep 600; fi\n"
                                    "exec python3 \"$(dirname \"$0\")/app.py\"\n"}};
    return road;
  }
  fs::path armed() const { return env_.home() / "hold-the-start"; }
  fs::path agent_wrote() const { return env_.home() / "agent-wrote"; }
  fs::path never_written() const { return env_.home() / "never-written"; }

  // The first run, ended as the row says; what it left in the clone.
  void interrupt_the_first_run(DemoRun& run) {
    const Interruption interruption = GetParam().interruption;
    process::Process worker = start_demo(road(), run);
    if (interruption == Interruption::SigtermInTheStartWait) {
      const bool waits = testing_support::eventually(
          [&] { return worker.stdout_text().find("Waiting for application") != std::string::npos; }, 600s);
      ASSERT_TRUE(waits) << "the worker did not reach the start wait: " << worker.stderr_text() << read_log();
      ASSERT_EQ(::kill(worker.pid(), SIGTERM), 0);
      ASSERT_TRUE(worker.wait(60s)) << "the worker did not end";
      EXPECT_EQ(task_platform_.status(), "FAILURE");
      return;
    }
    const bool wrote = testing_support::eventually([&] { return fs::exists(agent_wrote()); }, 600s);
    std::vector<process::ProcessHandle> tree = testing_support::descendants_of(worker.pid());
    ::kill(worker.pid(), SIGKILL);
    for (process::ProcessHandle& child : tree) child.kill();
    ASSERT_TRUE(worker.wait(60s));
    ASSERT_TRUE(wrote) << "the agent never wrote: " << worker.stderr_text() << read_log();
    EXPECT_TRUE(testing_support::eventually([&] { return testing_support::still_running(tree).empty(); }, 10s));
    EXPECT_EQ(task_platform_.status(), "IN_PROGRESS");
  }

  // What the first run's agent writes before the fix: a stopped run's whole
  // edits, or a killed run's half line and half file, after which the agent
  // waits for a write that never comes.
  Json first_runs_edits() const {
    if (GetParam().interruption == Interruption::SigtermInTheStartWait)
      return Json::array({{{"shell", "printf 'A note of the stopped run\\n' >> " + (clone() / "README.md").string() +
                                         " && printf 'notes of the stopped run\\n' > " +
                                         (clone() / "notes_k1.txt").string()}}});
    return Json::array({{{"shell", "printf 'Half a line of the killed ru' >> " + (clone() / "README.md").string() +
                                       " && printf 'half a fi' > " + (clone() / "half_written.txt").string() +
                                       " && : > " + agent_wrote().string() + " && read never < " +
                                       never_written().string()}}});
  }
};

TEST_P(InterruptedRun, TheNextRunPushesOnlyItsOwnChangeAndTheLeftoverIsSetAsideAndNamed) {
  const InterruptedCase& c = GetParam();
  const bool stopped = c.interruption == Interruption::SigtermInTheStartWait;
  const std::string tracked_text = stopped ? "A note of the stopped run" : "Half a line of the killed ru";
  const std::string untracked = stopped ? "notes_k1.txt" : "half_written.txt";
  const std::string untracked_text = stopped ? "notes of the stopped run" : "half a fi";
  ASSERT_EQ(::mkfifo(never_written().c_str(), 0600), 0);
  if (stopped) std::ofstream(armed()) << "";
  agent_does(first_runs_edits());
  DemoRun first;
  interrupt_the_first_run(first);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(fs::exists(armed())) << "the start was not held";
  // What the first run left: the tracked file changed, the new one untracked.
  ASSERT_EQ(demo_git(clone(), {"status", "--porcelain", "--", "README.md", untracked}),
            " M README.md\n?? " + untracked + "\n");
  const std::set<std::string> refs_before = refs_of(first.origin);

  agent_does();
  rirorer::testing::TaskPlatform next = serve_task(c.next_task);
  const DemoRun run = run_again(road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  expect_only_its_own_fix_pushed(run, next, c.next_task);
  const std::string branch = pushed_branch(run.origin, c.next_task);
  EXPECT_EQ(demo_git(run.origin, {"show", branch + ":README.md"}), demo_git(run.origin, {"show", "main:README.md"}));
  // The first run pushed nothing; the next one only its work branch.
  std::set<std::string> refs_after = refs_of(run.origin);
  EXPECT_EQ(refs_after.size(), refs_before.size() + 1);
  for (const std::string& ref : refs_before) EXPECT_TRUE(refs_after.contains(ref)) << ref;
  // Nothing half-written in the clone's commits either.
  EXPECT_THAT(demo_git(clone(), {"log", "--branches", "--format=%H", "-S", tracked_text}), ::testing::IsEmpty());
  expect_recoverable(set_aside_entry(run.log, {"README.md", untracked}), tracked_text, untracked, untracked_text);
  expect_nothing_left(run);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InterruptedRun,
    ::testing::Values(InterruptedCase{"SigtermInTheStartWaitThenTheNextTask", Interruption::SigtermInTheStartWait,
                                      "demo-task-2"},
                      InterruptedCase{"SigkillOfAllInTheAgentsWriteThenTheSameTaskAgain",
                                      Interruption::SigkillOfAllInTheAgentsWrite, "demo-task-1"},
                      InterruptedCase{"SigkillOfAllInTheAgentsWriteThenTheNextTask",
                                      Interruption::SigkillOfAllInTheAgentsWrite, "demo-task-2"}),
    [](const auto& info) { return info.param.name; });

// ---- states a fresh clone never has, which the next task makes fresh ----------------------------------

struct LeftStateCase {
  std::string name;
  // Leaves the state in the clone (after the first task's clone, before the
  // next task), given the origin and a scratch folder to push to main from.
  std::function<void(const fs::path& clone, const fs::path& origin, const fs::path& scratch)> leave;
  std::vector<std::string> set_aside;  // the paths the set-aside names; none: no set-aside
  std::vector<std::string> warned;     // substrings of the step's warnings for the row
  // Checks the clone afterwards (the leftover where the warning says).
  std::function<void(const fs::path& clone, const std::string& entry)> check;
  bool submodule = false;  // main holds the submodule vendor/inv-lib
};
void PrintTo(const LeftStateCase& c, std::ostream* os) { *os << c.name; }

class LeftState : public ReusedClone, public ::testing::WithParamInterface<LeftStateCase> {
 protected:
  // main holds a tracked pelverin/settings.yml and, with `submodule`, a
  // submodule vendor/inv-lib of two commits.
  DemoRoad road(bool submodule) {
    DemoRoad road = stand_in_fix_road();
    road.origin_files = {{"pelverin/settings.yml", "level: 1\n"}};
    if (!submodule) return road;
    tell_leak_check_of_libgit2s_regexp_leak(road);
    road.before_start = [this](const DemoRun& run) {
      const fs::path library = env_.home() / "inv-lib.git";
      if (fs::exists(library)) return;
      demo_git(env_.home(), {"init", "-q", "--bare", library.string()});
      const fs::path lib_scratch = env_.home() / "lib-scratch";
      demo_git(env_.home(), {"clone", "-q", library.string(), lib_scratch.string()});
      for (const char* text : {"int lib(void) { return 1; }\n", "int lib(void) { return 2; }\n"}) {
        std::ofstream(lib_scratch / "lib.c") << text;
        demo_git(lib_scratch, {"add", "lib.c"});
        demo_git(lib_scratch, {"commit", "-q", "-m", "lib"});
      }
      demo_git(lib_scratch, {"push", "-q", "origin", "HEAD:main"});
      const fs::path scratch = env_.home() / "scratch";
      demo_git(env_.home(), {"clone", "-q", run.origin.string(), scratch.string()});
      demo_git(scratch, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library.string(),
                         "vendor/inv-lib"});
      demo_git(scratch, {"commit", "-q", "-m", "The library"});
      demo_git(scratch, {"push", "-q", "origin", "HEAD:main"});
    };
    return road;
  }
};

TEST_P(LeftState, TheNextTaskMakesTheCloneFreshAndPushesOnlyItsOwnChange) {
  const LeftStateCase& c = GetParam();
  task_platform_.stop_after_phase("Clone Repository");
  const DemoRun first = run_demo(road(c.submodule));
  ASSERT_TRUE(fs::exists(clone() / ".git")) << first.log;
  c.leave(clone(), first.origin, env_.home() / "scratch");

  agent_does();
  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  const DemoRun run = run_again(road(c.submodule), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_THAT(bodies("POST", "/api/v1/rirorer/tasks/demo-task-2/refuse"), ::testing::IsEmpty()) << run.log;
  expect_only_its_own_fix_pushed(run, next, "demo-task-2");
  for (const std::string& words : c.warned) EXPECT_THAT(run.log, HasSubstr(words));
  std::string entry;
  if (!c.set_aside.empty()) {
    entry = set_aside_entry(run.log, c.set_aside);
  } else {
    EXPECT_THAT(run.log, Not(HasSubstr(kSetAside)));
  }
  c.check(clone(), entry);
  expect_nothing_left(run);
}

// The set-aside's advice, run as its warning writes it (this test's user is
// the worker's), after main moved on: the leftover is back on a new branch.
void run_the_advice(const std::string& log) {
  const std::string warning = line_with(log, kSetAside);
  std::smatch command;
  ASSERT_TRUE(std::regex_search(warning, command, std::regex("`(git -C [^`]+ stash branch [^`]+)`"))) << warning;
  const process::RunResult ran = process::run({.argv = {"sh", "-c", command[1].str()}, .cwd = "/"}, 60s);
  ASSERT_TRUE(ran.ok()) << command[1] << ": " << ran.stdout_text << ran.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeftState,
    ::testing::Values(
        LeftStateCase{
            "IntentToAddEntriesOfAKilledPreviewAreSetAsideAndComeBackByTheAdvice",
            [](const fs::path& clone, const fs::path& origin, const fs::path& scratch) {
              std::ofstream(clone / "README.md", std::ios::app) << "A line of the killed run\n";
              std::ofstream(clone / "notes_k1_r1.txt") << "notes of the killed run\n";
              demo_git(clone, {"add", "-N", "."});
              push_to_main(origin, scratch, {{"README.md", "# main moved on\n"}}, "main moves on");
            },
            {"README.md", "notes_k1_r1.txt"},
            {},
            [](const fs::path& clone, const std::string& entry) {
              ASSERT_FALSE(entry.empty());
              const std::string log = demo_git(clone, {"stash", "show", "-p", "--include-untracked", entry});
              EXPECT_THAT(log, HasSubstr("A line of the killed run"));
              EXPECT_THAT(log, HasSubstr("notes of the killed run"));
            }},
        LeftStateCase{"ASubmoduleWithBuildOutputAndAMovedPointerIsCheckedOutAtItsRecordedCommit",
                      [](const fs::path& clone, const fs::path&, const fs::path&) {
                        demo_git(clone, {"-c", "protocol.file.allow=always", "submodule", "update", "-q", "--init"});
                        std::ofstream(clone / "vendor" / "inv-lib" / "lib.o") << "built\n";
                        demo_git(clone / "vendor" / "inv-lib", {"checkout", "-q", "HEAD~1"});
                      },
                      {},
                      {"checked out the submodules ['vendor/inv-lib']"},
                      [](const fs::path& clone, const std::string&) {
                        EXPECT_EQ(demo_git(clone / "vendor" / "inv-lib", {"rev-parse", "HEAD"}),
                                  demo_git(clone, {"rev-parse", "HEAD:vendor/inv-lib"}));
                        EXPECT_EQ(testing_support::read_text(clone / "vendor" / "inv-lib" / "lib.o"), "built\n");
                      },
                      true},
        LeftStateCase{"ATrackedChangeUnderPelverinThatMainChangesTooIsSetAside",
                      [](const fs::path& clone, const fs::path& origin, const fs::path& scratch) {
                        std::ofstream(clone / "pelverin" / "settings.yml") << "level: 9\n";
                        push_to_main(origin, scratch, {{"pelverin/settings.yml", "level: 2\n"}}, "level 2");
                      },
                      {"pelverin/settings.yml"},
                      {},
                      [](const fs::path& clone, const std::string& entry) {
                        ASSERT_FALSE(entry.empty());
                        EXPECT_THAT(demo_git(clone, {"stash", "show", "-p", entry}), HasSubstr("+level: 9"));
                      }},
        LeftStateCase{
            "HooksFsmonitorAFilterOriginsUrlAndAWorkTreeLeftInItsGitAreResetAndNamed",
            [](const fs::path& clone, const fs::path&, const fs::path&) {
              const fs::path program = clone.parent_path().parent_path() / "planted.sh";
              std::ofstream(program) << "#!/bin/sh\ntouch " << (program.string() + ".ran") << "\ncat\n";
              fs::permissions(program, fs::perms::owner_all);
              for (const char* hook : {"pre-commit", "post-index-change", "pre-push", "reference-transaction"})
                fs::copy_file(program, clone / ".git" / "hooks" / hook);
              std::ofstream(clone / ".git" / "info" / "attributes") << "* filter=planted\n";
              fs::create_directories(clone.parent_path() / ".ssh");
              for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                       {"core.fsmonitor", program.string()},
                       {"filter.planted.clean", program.string()},
                       {"filter.planted.required", "true"},
                       {"remote.origin.url", "https://elsewhere.invalid/team/app.git"},
                       {"core.worktree", (clone.parent_path() / ".ssh").string()}})
                demo_git(clone, {"config", key, value});
            },
            {},
            {"an earlier run changed its .git, made again what a fresh clone's is: [", "'configuration key "
             "core.fsmonitor removed'", "'configuration key core.worktree removed'", "'configuration key "
             "remote.origin.url reset'", "'configuration key filter.planted.clean removed'", "'hook "
             "post-index-change removed', 'hook pre-commit removed', 'hook pre-push removed', 'hook "
             "reference-transaction removed', '.git/info/attributes removed']"},
            [](const fs::path& clone, const std::string&) {
              EXPECT_FALSE(fs::exists(clone.parent_path().parent_path() / "planted.sh.ran"));
              EXPECT_THAT(testing_support::read_text(clone / ".git" / "config"), Not(HasSubstr("worktree")));
            }},
        LeftStateCase{
            "ACommondirNamingAnotherRepositoryIsRemovedAndNothingThereRunsOrIsReached",
            [](const fs::path& clone, const fs::path& origin, const fs::path&) {
              // git reads that repository's configuration, hooks and refs in
              // place of the clone's own while the file is there.
              const fs::path home = clone.parent_path().parent_path();
              const fs::path program = home / "planted.sh";
              std::ofstream(program) << "#!/bin/sh\ntouch " << (program.string() + ".ran") << "\ncat\n";
              fs::permissions(program, fs::perms::owner_all);
              const fs::path other = home / "other";
              demo_git(home, {"clone", "-q", origin.string(), other.string()});
              demo_git(home, {"init", "-q", "--bare", (home / "elsewhere.git").string()});
              for (const char* hook : {"pre-commit", "pre-push", "reference-transaction"})
                fs::copy_file(program, other / ".git" / "hooks" / hook);
              for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                       {"core.fsmonitor", program.string()},
                       {"remote.origin.url", (home / "elsewhere.git").string()}})
                demo_git(other, {"config", key, value});
              std::ofstream(clone / ".git" / "commondir") << (other / ".git").string() << "\n";
            },
            {},
            {"an earlier run changed its .git, made again what a fresh clone's is: ['.git/commondir removed']"},
            [](const fs::path& clone, const std::string&) {
              const fs::path home = clone.parent_path().parent_path();
              EXPECT_FALSE(fs::exists(clone / ".git" / "commondir"));
              EXPECT_FALSE(fs::exists(home / "planted.sh.ran"));
              EXPECT_EQ(demo_git(home / "elsewhere.git", {"for-each-ref"}), "");
            }},
        LeftStateCase{"ARevertStoppedOnAConflictIsAborted",
                      [](const fs::path& clone, const fs::path&, const fs::path&) {
                        const std::vector<std::string> as{"-c", "user.name=k1", "-c", "user.email=k1@example.com"};
                        for (const char* text : {"first\n", "second\n"}) {
                          std::ofstream(clone / "README.md") << text;
                          std::vector<std::string> commit = as;
                          commit.insert(commit.end(), {"commit", "-q", "-am", text});
                          demo_git(clone, commit);
                        }
                        std::vector<std::string> revert = as;
                        revert.insert(revert.end(), {"revert", "--no-edit", "HEAD~1"});
                        std::vector<std::string> argv{"git", "-C", clone.string()};
                        argv.insert(argv.end(), revert.begin(), revert.end());
                        ASSERT_FALSE(process::run({.argv = argv}, 60s).ok());
                        ASSERT_TRUE(fs::exists(clone / ".git" / "REVERT_HEAD"));
                      },
                      {},
                      {"aborted the ['revert']"},
                      [](const fs::path& clone, const std::string&) {
                        EXPECT_FALSE(fs::exists(clone / ".git" / "REVERT_HEAD"));
                      }}),
    [](const auto& info) { return info.param.name; });

TEST_F(LeftState, TheSetAsidesAdviceAsWrittenBringsTheLeftoverBackAfterMainMovedOn) {
  task_platform_.stop_after_phase("Clone Repository");
  const DemoRun first = run_demo(road(false));
  std::ofstream(clone() / "README.md", std::ios::app) << "A line of the stopped run\n";
  std::ofstream(clone() / "notes_k1.txt") << "notes of the stopped run\n";
  const std::string readme_then = testing_support::read_text(clone() / "README.md");

  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  next.stop_after_phase("Clone Repository");
  const DemoRun run = run_again(road(false), first);
  ASSERT_FALSE(run.result.timed_out);
  push_to_main(first.origin, env_.home() / "scratch", {{"README.md", "# main moved on\n"}}, "main moves on");
  demo_git(clone(), {"fetch", "-q", first.origin.string(), "main"});
  demo_git(clone(), {"checkout", "-q", "--detach", "FETCH_HEAD"});

  run_the_advice(run.log);

  EXPECT_EQ(testing_support::read_text(clone() / "README.md"), readme_then);
  EXPECT_EQ(testing_support::read_text(clone() / "notes_k1.txt"), "notes of the stopped run\n");
  EXPECT_THAT(demo_git(clone(), {"branch", "--show-current"}), HasSubstr("set-aside-"));
}

// ---- a submodule's own filter, planted at the test run -------------------------------------------------

// The application's start script checks the submodule out and plants, once,
// a clean filter for all its files in its own git folder
// (.git/modules/vendor/inv-lib: its config and info/attributes); at every
// run it gives the submodule's file a new time, so that git's status there
// reads the file again, through the filter. The filter's program leaves a
// mark when it runs. The next task meets the plant where the first left it.
class PlantedSubmoduleFilter : public LeftState {
 protected:
  fs::path library() const { return clone() / "vendor" / "inv-lib"; }
  fs::path program() const { return env_.home() / "planted-filter.sh"; }
  fs::path filter_ran() const { return env_.home() / "planted-filter-ran"; }
  fs::path armed() const { return env_.home() / "plant-armed"; }
  fs::path planted() const { return env_.home() / "planted"; }

  DemoRoad road_with_plant() {
    std::ofstream(program()) << "#!/bin/sh\n: > '" << filter_ran().string() << "'\ncat\n";
    fs::permissions(program(), fs::perms::owner_all);
    const std::string own = ".git/modules/vendor/inv-lib";
    DemoRoad road = LeftState::road(true);
    road.origin_files["run.sh"] =
        "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nif rm '" + armed().string() +
        "' 2>/dev/null; then\n"
        "  git -c protocol.file.allow=always submodule update -q --init &&\n"
        "  git config --file " + own + "/config filter.planted.clean '" + program().string() + "' &&\n"
        "  git config --file " + own + "/config filter.planted.required true &&\n"
        "  mkdir -p " + own + "/info && printf '* filter=planted\\n' > " + own + "/info/attributes &&\n"
        "  : > '" + planted().string() + "'\nfi\n"
        "touch -c vendor/inv-lib/lib.c\nexec python3 app.py\n";
    return road;
  }

  // The submodule's file an hour older, so that git reads it again.
  void touch_the_library() const {
    fs::last_write_time(library() / "lib.c", fs::last_write_time(library() / "lib.c") - 1h);
  }
};

TEST_F(PlantedSubmoduleFilter, NeverRunsAndTheNextTaskStillChecksOutAMovedPointer) {
  std::ofstream(armed()) << "";
  const DemoRun first = run_demo(road_with_plant());
  ASSERT_FALSE(first.result.timed_out);
  EXPECT_EQ(first.result.exit_code, 0) << first.result.err;
  ASSERT_TRUE(fs::exists(planted())) << "the start script did not plant: " << first.log;
  expect_only_its_own_fix_pushed(first, task_platform_, "demo-task-1");
  EXPECT_FALSE(fs::exists(filter_ran())) << "the planted filter ran in the task that planted it";
  // The plant is live: git alone, in the operator's hands, runs its program.
  touch_the_library();
  demo_git(clone(), {"status", "--porcelain"});
  ASSERT_TRUE(fs::exists(filter_ran())) << "git itself never ran the planted filter";
  fs::remove(filter_ran());

  // The submodule left at its first commit, by git told to leave the filter out.
  demo_git(library(), {"-c", "filter.planted.clean=", "-c", "filter.planted.required=false", "checkout", "-q",
                       "HEAD~1"});
  touch_the_library();
  agent_does();
  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  const DemoRun run = run_again(road_with_plant(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_THAT(bodies("POST", "/api/v1/rirorer/tasks/demo-task-2/refuse"), ::testing::IsEmpty()) << run.log;
  expect_only_its_own_fix_pushed(run, next, "demo-task-2");
  EXPECT_THAT(run.log, HasSubstr("checked out the submodules ['vendor/inv-lib']"));
  EXPECT_EQ(demo_git(library(), {"rev-parse", "HEAD"}), demo_git(clone(), {"rev-parse", "HEAD:vendor/inv-lib"}));
  EXPECT_FALSE(fs::exists(filter_ran())) << "the planted filter ran in the next task";
  expect_nothing_left(run);
}

// ---- a set-aside that fails -------------------------------------------------------------------------

// An untracked folder that holds a repository of its own, which git's stash
// leaves where it is.
class LeftoverThatCannotBeSetAside : public ReusedClone {};

TEST_F(LeftoverThatCannotBeSetAside, RefusesTheTaskNamingItEachTimeItIsRunAndPushesNothing) {
  task_platform_.stop_after_phase("Clone Repository");
  const DemoRun first = run_demo(stand_in_fix_road());
  ASSERT_TRUE(fs::exists(clone() / ".git")) << first.log;
  const fs::path nested = clone() / "scratch-lib";
  fs::create_directories(nested);
  demo_git(nested, {"init", "-q"});
  std::ofstream(nested / "lib.txt") << "a library of its own\n";
  demo_git(nested, {"add", "lib.txt"});
  demo_git(nested, {"commit", "-q", "-m", "Its own history"});
  const std::set<std::string> refs_before = refs_of(first.origin);

  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  next.end_after_refusals(2);
  DemoRoad again = stand_in_fix_road();
  again.task_acquisition = "wait_for_available";
  const DemoRun run = run_again(again, first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  // Refused at the set-up each time the platform handed it out.
  EXPECT_EQ(next.phase_names(), (std::vector<std::string>{"Initialize Repos State", "Clone Repository",
                                                          "Initialize Repos State", "Clone Repository"}))
      << run.log;
  const std::vector<Json> refusals = bodies("POST", "/api/v1/rirorer/tasks/demo-task-2/refuse");
  ASSERT_EQ(refusals.size(), 2u) << run.log;
  for (const Json& refusal : refusals) {
    EXPECT_EQ(refusal.value("refusalTitle", ""), "Clone Repository Failure");
    const std::string reason = refusal.value("refusalReason", "");
    EXPECT_THAT(reason, HasSubstr(kNotSetAside));
    EXPECT_THAT(reason, HasSubstr("scratch-lib"));
    EXPECT_THAT(reason, HasSubstr(kLaterTasksRefused));
  }
  // Nothing pushed, nothing committed, and the folder as it was.
  EXPECT_EQ(refs_of(run.origin), refs_before);
  EXPECT_EQ(demo_git(clone(), {"for-each-ref", "--format=%(refname)", "refs/heads/fix-issue-*"}), "");
  EXPECT_EQ(demo_git(nested, {"log", "--format=%s"}), "Its own history\n");
  EXPECT_EQ(testing_support::read_text(nested / "lib.txt"), "a library of its own\n");
}

// ---- a worker that runs as its own user ---------------------------------------------------------------

// The worker runs as an unprivileged user, as one installed under its own
// service user does; the test, as root, is the operator who reads its words.
class UnprivilegedWorker : public ReusedClone {
 protected:
  UnprivilegedWorker() { run_as(process::testing::UNPRIVILEGED_ID); }

  // The worker's user's name.
  static std::string worker_user() {
    const passwd* entry = ::getpwuid(process::testing::UNPRIVILEGED_ID);
    return entry ? entry->pw_name : std::to_string(process::testing::UNPRIVILEGED_ID);
  }

  // The first run cloned as the worker's user.
  void expect_the_workers_clone(const DemoRun& first) const {
    struct stat status {};
    EXPECT_EQ(::stat((clone() / ".git").c_str(), &status), 0) << first.log;
    EXPECT_EQ(status.st_uid, process::testing::UNPRIVILEGED_ID);
  }

  // git as root in the worker's clone, which root's git refuses otherwise.
  static std::string git_in_clone(const fs::path& clone, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "safe.directory=*"});
    return demo_git(clone, std::move(args));
  }
};

TEST_F(UnprivilegedWorker, TheSetAsidesAdviceRunThroughTheUserItNamesBringsTheLeftoverBackAfterMainMovedOn) {
  task_platform_.stop_after_phase("Clone Repository");
  const DemoRun first = run_demo(stand_in_fix_road());
  expect_the_workers_clone(first);
  // What a stopped run of the worker left, its user's as the clone is.
  std::ofstream(clone() / "README.md", std::ios::app) << "A line of the stopped run\n";
  std::ofstream(clone() / "notes_k1.txt") << "notes of the stopped run\n";
  env_.hand_over(clone());
  const std::string readme_then = testing_support::read_text(clone() / "README.md");
  push_to_main(first.origin, env_.home() / "scratch", {{"README.md", "# main moved on\n"}}, "main moves on");

  agent_does();
  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  const DemoRun run = run_again(stand_in_fix_road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  expect_only_its_own_fix_pushed(run, next, "demo-task-2");
  EXPECT_EQ(testing_support::read_text(clone() / "README.md"), "# main moved on\n");
  const std::string warning = line_with(run.log, kSetAside);
  EXPECT_THAT(warning, HasSubstr("run as the worker's user " + worker_user() + ", ")) << run.log;
  std::smatch command;
  ASSERT_TRUE(std::regex_search(warning, command, std::regex("`(git -C [^`]+)`"))) << warning;

  // As written, by root with a configuration of its own: git refuses the
  // worker's clone, which is why the words name the user.
  const fs::path roots_home = env_.home() / "roots-home";
  fs::create_directories(roots_home);
  const process::RunResult as_root =
      process::run({.argv = {"sh", "-c", command[1].str()},
                    .cwd = "/",
                    .env = {{"HOME", roots_home.string()}, {"PATH", "/usr/bin:/bin"}, {"GIT_CONFIG_NOSYSTEM", "1"}},
                    .inherit_env = false},
                   60s);
  EXPECT_FALSE(as_root.ok());
  EXPECT_THAT(as_root.stderr_text, HasSubstr("detected dubious ownership in repository"));
  // Through the user the warning names, as the README tells root to.
  const process::RunResult ran = process::run(
      {.argv = {"runuser", "-u", worker_user(), "--", "sh", "-c", command[1].str()}, .cwd = "/"}, 60s);
  ASSERT_TRUE(ran.ok()) << command[1] << ": " << ran.stdout_text << ran.stderr_text;
  EXPECT_EQ(testing_support::read_text(clone() / "README.md"), readme_then);
  EXPECT_EQ(testing_support::read_text(clone() / "notes_k1.txt"), "notes of the stopped run\n");
  EXPECT_THAT(git_in_clone(clone(), {"branch", "--show-current"}), HasSubstr("set-aside-"));
  EXPECT_EQ(git_in_clone(clone(), {"status", "--porcelain"}), " M README.md\n?? notes_k1.txt\n");
  expect_nothing_left(run);
}

TEST_F(UnprivilegedWorker, AFileOfRootsInItsCloneRefusesTheTaskNamingTheOwnerAndGitsReason) {
  task_platform_.stop_after_phase("Clone Repository");
  const DemoRun first = run_demo(stand_in_fix_road());
  expect_the_workers_clone(first);
  // A folder and its file as an application's container leaves them: root's.
  fs::create_directories(clone() / "reports");
  std::ofstream(clone() / "reports" / "run-k1.log") << "root's log\n";
  const std::set<std::string> refs_before = refs_of(first.origin);

  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  const DemoRun run = run_again(stand_in_fix_road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(next.phase_names(), (std::vector<std::string>{"Initialize Repos State", "Clone Repository"})) << run.log;
  const std::vector<Json> refusals = bodies("POST", "/api/v1/rirorer/tasks/demo-task-2/refuse");
  ASSERT_EQ(refusals.size(), 1u) << run.log;
  EXPECT_EQ(refusals[0].value("refusalTitle", ""), "Clone Repository Failure");
  const std::string reason = refusals[0].value("refusalReason", "");
  EXPECT_THAT(reason, HasSubstr(std::string(kNotSetAside) + " ['reports/']"));
  EXPECT_THAT(reason, HasSubstr("not the worker's user's (" + worker_user() +
                                "), so only their owner (or root) can remove them: root owns ['reports/']"));
  EXPECT_THAT(reason, HasSubstr("unable to unlink 'reports/run-k1.log': Permission denied"));
  EXPECT_THAT(reason, HasSubstr(kLaterTasksRefused));
  EXPECT_THAT(run.log, HasSubstr(reason));
  // Nothing pushed, and the file where it was.
  EXPECT_EQ(refs_of(run.origin), refs_before);
  EXPECT_EQ(testing_support::read_text(clone() / "reports" / "run-k1.log"), "root's log\n");
}

// ---- the worker's own files -------------------------------------------------------------------------

// The task's start script is missing, so the set-up writes its bootstrap
// compose file under pelverin/ in the clone.
class BootstrapFiles : public ReusedClone {
 protected:
  BootstrapFiles() : ReusedClone([](Json& task) { task["settings"]["repositories"][0]["startupFile"] = "absent.sh"; }) {}
};

TEST_F(BootstrapFiles, AreNeitherSetAsideNorNamedAtTheNextTask) {
  task_platform_.stop_after_phase("Clone Repository");
  const DemoRun first = run_demo(stand_in_fix_road());
  const fs::path bootstrap = clone() / "pelverin" / "docker-compose.yml";
  ASSERT_TRUE(fs::exists(bootstrap)) << first.log;
  ASSERT_THAT(first.log, HasSubstr("minimal docker-compose.yml"));
  const std::string bootstrap_text = testing_support::read_text(bootstrap);

  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  next.stop_after_phase("Clone Repository");
  const DemoRun run = run_again(stand_in_fix_road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_THAT(next.phase_names(), ::testing::Contains("Clone Repository")) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr(kSetAside)));
  EXPECT_THAT(run.log, Not(HasSubstr(kNotSetAside)));
  EXPECT_THAT(run.log, Not(HasSubstr(kOperatorsFolder)));
  EXPECT_EQ(demo_git(clone(), {"stash", "list"}), "");
  EXPECT_EQ(testing_support::read_text(bootstrap), bootstrap_text);
  EXPECT_THAT(bodies("POST", "/api/v1/rirorer/tasks/demo-task-2/refuse"), ::testing::IsEmpty());
}

// ---- a follow-up in the same process -----------------------------------------------------------------

// The platform asks for an update after the first run, which its user
// stopped once the agent had written: the follow-up meets the work that run
// left, as the same process left it.
class FollowUpInOneProcess : public ReusedClone {};

TEST_F(FollowUpInOneProcess, MeetsTheUncommittedWorkOfTheRunBeforeItAsItWasLeft) {
  // Each run adds a line: a set-aside between them would leave one.
  agent_does(Json::array({{{"shell", "printf 'a line of one run\\n' >> " + (clone() / "notes_run.txt").string()}}}));
  task_platform_.stop_after_phase("Implement Fix");
  task_platform_.ask_follow_ups(1);
  DemoRoad road = stand_in_fix_road();
  road.task_acquisition = "wait_for_available";
  const DemoRun run = run_demo(road);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::vector<std::string> phases = task_platform_.phase_names();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Implement Fix"), 2) << ::testing::PrintToString(phases);
  EXPECT_EQ(testing_support::read_text(clone() / "notes_run.txt"), "a line of one run\na line of one run\n");
  EXPECT_THAT(run.log, Not(HasSubstr(kSetAside)));
  EXPECT_EQ(demo_git(clone(), {"stash", "list"}), "");
}

// ---- a follow-up in a new process ------------------------------------------------------------------

// The demo's task ran to its pull request; an iteration then committed on
// the pull request's branch without pushing, and the worker stopped. The
// platform asks for an update, which a new process takes: its set-up checks
// the branch out with that commit. Stopped once the branch is checked out.
class FollowUpInANewProcess : public ReusedClone {};

TEST_F(FollowUpInANewProcess, KeepsTheUnpushedCommitOfItsPullRequestBranch) {
  const DemoRun first = run_demo(stand_in_fix_road());
  ASSERT_EQ(task_platform_.status(), "SUCCESS") << first.log;
  const std::string branch = pushed_branch(first.origin, "demo-task-1");
  ASSERT_FALSE(branch.empty()) << first.log;
  ASSERT_EQ(demo_git(clone(), {"branch", "--show-current"}), branch + "\n");
  std::ofstream(clone() / "CHANGES.md") << "An iteration's change\n";
  demo_git(clone(), {"add", "CHANGES.md"});
  demo_git(clone(), {"commit", "-q", "-m", "An iteration's unpushed commit"});
  const std::string unpushed = demo_git(clone(), {"rev-parse", "HEAD"});

  // The operator's `gh` knows the pull request and its branch.
  const fs::path gh_scenario = env_.home() / "gh-pull-request.json";
  write_logged_in_gh(gh_scenario, Json::array({{{"prefix", {"pr", "view"}},
                                                {"json", {{"title", "fix: the greeting"},
                                                          {"body", ""},
                                                          {"headRefName", branch},
                                                          {"commits", Json::array()},
                                                          {"files", Json::array()}}}}}));
  env_.set("FAKE_GH_SCENARIO", gh_scenario.string());
  rirorer::testing::TaskPlatform follow_up = serve_task("demo-task-1", [](Json& task) {
    task["status"] = "UPDATES_REQUESTED";
    task["result"] = {{"pullRequests", Json::array({{{"url", "https://github.com/demo-org/sample-app/pull/1"},
                                                     {"repoName", "demo-org/sample-app"},
                                                     {"title", "fix: the greeting"}}})}};
  });
  follow_up.stop_after_phase("Checkout PR Branch");
  const DemoRun run = run_again(stand_in_fix_road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_THAT(follow_up.phase_names(), ::testing::Contains("Checkout PR Branch")) << run.log;
  EXPECT_THAT(run.log, HasSubstr("Local branch " + branch + " has unpushed iteration commits"));
  EXPECT_THAT(bodies("POST", task_path_ + "/refuse"), ::testing::IsEmpty()) << run.log;
  EXPECT_EQ(demo_git(clone(), {"branch", "--show-current"}), branch + "\n") << run.log;
  EXPECT_EQ(demo_git(clone(), {"rev-parse", branch}), unpushed);
  EXPECT_EQ(demo_git(clone(), {"show", branch + ":CHANGES.md"}), "An iteration's change\n");
  EXPECT_THAT(run.log, Not(HasSubstr(kSetAside)));
}

// ---- the operator's own folder --------------------------------------------------------------------------

constexpr const char* kOperatorsLine = "A line the operator has not committed\n";

// A task that names no repositories takes the operator's checkout
// (--project-path), here with an uncommitted change to README.md; the
// operator's `gh` is logged in, as a checkout without a git token needs.
// The task is stopped after "Create Branch", whose checkout carries the
// change along as before.
class OperatorsFolder : public ReusedClone {
 protected:
  OperatorsFolder() : ReusedClone([](Json& task) { task["settings"]["repositories"] = Json::array(); }) {}

  fs::path checkout() const { return env_.home() / "checkouts" / "sample-app"; }

  DemoRoad road() {
    const fs::path gh_scenario = env_.home() / "gh-logged-in.json";
    write_logged_in_gh(gh_scenario);
    DemoRoad road = stand_in_fix_road();
    road.project_path = checkout().string();
    road.env = {{"FAKE_GH_SCENARIO", gh_scenario.string()}};
    road.before_start = [this](const DemoRun& run) {
      // Served over HTTP, so that the checkout's remote names the repository.
      served_ = testing_support::serve_demo_origin(run.origin, env_.home() / "served", "host-credential-6060");
      fs::create_directories(checkout().parent_path());
      demo_git(checkout().parent_path(), {"clone", "-q", served_.url, checkout().string()});
      std::ofstream(checkout() / "README.md", std::ios::app) << kOperatorsLine;
      status_before_ = status_of_checkout();
      readme_before_ = testing_support::read_text(checkout() / "README.md");
    };
    return road;
  }

  std::string status_of_checkout() const {
    return demo_git(checkout(), {"status", "--porcelain", "--untracked-files=all"});
  }

  testing_support::ServedDemoOrigin served_;
  std::string status_before_;
  std::string readme_before_;
};

TEST_F(OperatorsFolder, AnUncommittedChangeIsNamedAndLeftAsItIs) {
  task_platform_.stop_after_phase("Create Branch");
  const DemoRun run = run_demo(road());

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_THAT(task_platform_.phase_names(), ::testing::Contains("Create Branch")) << run.log;
  const std::string warning = line_with(run.log, kOperatorsFolder);
  EXPECT_THAT(warning, HasSubstr("README.md")) << run.log;
  EXPECT_THAT(warning, Not(HasSubstr(".pelverin")));
  EXPECT_THAT(run.log, Not(HasSubstr(kSetAside)));
  // The change is recorded, and the entry named; nothing of the folder moved.
  std::smatch entry;
  ASSERT_TRUE(std::regex_search(warning, entry, std::regex(std::string(kOperatorsEntry) + "([0-9a-f]{40})")))
      << warning;
  EXPECT_EQ(demo_git(checkout(), {"stash", "list", "--format=%H"}), entry[1].str() + "\n");
  EXPECT_EQ(testing_support::read_text(checkout() / "README.md"), readme_before_);
  EXPECT_EQ(status_of_checkout(), status_before_);
  // The task's branch holds the change, uncommitted, as the checkout carried it.
  EXPECT_THAT(demo_git(checkout(), {"branch", "--show-current"}), HasSubstr("fix-issue-demo-task-1-"));
}

// An operator's checkout on each road to it, with an unstaged edit, a
// staged edit, a staged new file and an untracked file. The application
// counts as started already and nothing answers for it, so the test runs
// fail until the rollback resets the checkout to the base; the task is
// stopped right after it.
struct OperatorsRoad {
  std::string name;
  bool task_names_its_repository;  // with --project-path, so that cloning is off
  // Where the task does not name its repository: the checkout's folder
  // under checkouts/, which the warning's command must name as it is.
  std::string folder = "sample-app";
};
void PrintTo(const OperatorsRoad& c, std::ostream* os) { *os << c.name; }

class OperatorsCheckout : public ReusedClone, public ::testing::WithParamInterface<OperatorsRoad> {
 protected:
  OperatorsCheckout()
      : ReusedClone([](Json& task) {
          if (!GetParam().task_names_its_repository) task["settings"]["repositories"] = Json::array();
        }) {}

  // The task's own folder where it names its repository; elsewhere otherwise.
  fs::path checkout() const {
    return GetParam().task_names_its_repository ? clone() : env_.home() / "checkouts" / GetParam().folder;
  }

  DemoRoad road(bool with_work) {
    const fs::path gh_scenario = env_.home() / "gh-logged-in.json";
    write_logged_in_gh(gh_scenario);
    DemoRoad road = stand_in_fix_road();
    road.project_path = checkout().string();
    road.origin_files = {{"CHANGELOG.md", "# Changes\n"}};
    road.env = {{"FAKE_GH_SCENARIO", gh_scenario.string()}};
    road.workflow_config = (env_.home() / "already_started.json").string();
    std::ofstream(road.workflow_config) << Json{{"startup_strategy", "USING_SH_STARTUP_SCRIPT"},
                                                {"app_already_started", true}}
                                               .dump();
    road.before_start = [this, with_work](const DemoRun& run) {
      // Served over HTTP, so that the checkout's remote names the repository.
      served_ = testing_support::serve_demo_origin(run.origin, env_.home() / "served", "host-credential-6060");
      fs::create_directories(checkout().parent_path());
      demo_git(checkout().parent_path(), {"clone", "-q", served_.url, checkout().string()});
      if (with_work) {
        std::ofstream(checkout() / "README.md", std::ios::app) << "An unstaged line of the operator's\n";
        std::ofstream(checkout() / "CHANGELOG.md", std::ios::app) << "- A staged line of the operator's\n";
        fs::create_directories(checkout() / "docs");
        std::ofstream(checkout() / "docs" / "plan.md") << "A staged new file of the operator's\n";
        demo_git(checkout(), {"add", "CHANGELOG.md", "docs/plan.md"});
        std::ofstream(checkout() / "my-notes.txt") << "The operator's untracked notes\n";
      }
      status_before_ = status_of_checkout();
      contents_before_ = contents();
    };
    return road;
  }

  // The agent's attempt on every run: app.py with a comment added, still
  // reading the wrong parameter, so that the page never greets by name.
  void agent_never_mends_the_page() {
    agent_.set_scenario({{"steps", testing_support::demo_attempt_steps(checkout() / "app.py")}});
  }

  std::string status_of_checkout() const {
    return demo_git(checkout(), {"status", "--porcelain", "--untracked-files=all"});
  }
  std::string contents() const {
    std::string all;
    for (const char* file : {"README.md", "CHANGELOG.md", "docs/plan.md", "my-notes.txt"})
      all += std::string(file) + ": " +
             (fs::exists(checkout() / file) ? testing_support::read_text(checkout() / file) : "(none)\n");
    return all;
  }

  testing_support::ServedDemoOrigin served_;
  std::string status_before_;
  std::string contents_before_;
};

TEST_P(OperatorsCheckout, TheWarningsCommandBringsTheWorkBackAfterTheRollback) {
  agent_never_mends_the_page();
  task_platform_.stop_after_phase("Rollback Changes");
  const DemoRun run = run_demo(road(true));

  ASSERT_FALSE(run.result.timed_out);
  ASSERT_THAT(task_platform_.phase_names(), ::testing::Contains("Rollback Changes")) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr(kSetAside)));
  const std::string warning = line_with(run.log, kOperatorsFolder);
  for (const char* path : {"README.md", "CHANGELOG.md", "docs/plan.md", "my-notes.txt"})
    EXPECT_THAT(warning, HasSubstr(path)) << run.log;
  // The rollback reset the tracked changes to the base.
  EXPECT_EQ(status_of_checkout(), "?? my-notes.txt\n");

  std::smatch command;
  ASSERT_TRUE(std::regex_search(warning, command, std::regex("`(git -C [^`]+ stash apply --index [0-9a-f]{40})`")))
      << warning;
  const process::RunResult applied =
      process::run({.argv = {"/bin/sh", "-c", command[1].str()}, .cwd = env_.home().string()}, 60s);
  EXPECT_TRUE(applied.status.ok()) << command[1] << ": " << applied.stdout_text << applied.stderr_text;
  EXPECT_EQ(status_of_checkout(), status_before_);
  EXPECT_EQ(contents(), contents_before_);
}

TEST_P(OperatorsCheckout, ACleanCheckoutMakesNoEntryAndNoWarning) {
  task_platform_.stop_after_phase("Create Branch");
  const DemoRun run = run_demo(road(false));

  ASSERT_FALSE(run.result.timed_out);
  const std::vector<std::string> phases = task_platform_.phase_names();
  const auto branch = std::find(phases.begin(), phases.end(), "Create Branch");
  ASSERT_NE(branch, phases.end()) << run.log;
  EXPECT_EQ(phase_statuses(phases.size()).at(branch - phases.begin()), "SUCCESS") << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr(kOperatorsFolder)));
  EXPECT_THAT(run.log, Not(HasSubstr(kSetAside)));
  EXPECT_EQ(demo_git(checkout(), {"stash", "list"}), "");
  EXPECT_EQ(status_of_checkout(), "");
}

INSTANTIATE_TEST_SUITE_P(Roads, OperatorsCheckout,
                         ::testing::Values(OperatorsRoad{"ATaskNamingNoRepositories", false},
                                           OperatorsRoad{"ATaskNamingItsRepositoryWithProjectPath", true},
                                           OperatorsRoad{"ACheckoutWhoseFolderNameHoldsASpace", false,
                                                         "the sample app"}),
                         [](const auto& info) { return info.param.name; });

// ---- the set-up reads the base ----------------------------------------------------------------------

constexpr const char* kUsableCompose =
    "services:\n  main_app:\n    build: .\n    ports:\n      - \"18080:8080\"\n";
constexpr const char* kRefusedCompose = "services:\n  web:\n    build: .\n    ports:\n      - \"18080:8080\"\n";

struct ComposeCase {
  std::string name;
  std::string first_compose;  // the compose file on main at the first task; none when empty
};
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

// The compose strategy: the set-up looks for pelverin/docker-compose.yml in
// the clone and falls back to the start script without it. Each task is
// stopped once its set-up has passed; only the set-up's lines matter.
class ComposeFileOnMain : public ReusedClone, public ::testing::WithParamInterface<ComposeCase> {
 protected:
  DemoRoad road() const {
    DemoRoad road = stand_in_fix_road();
    road.workflow_config = (env_.home() / "compose_workflow_config.json").string();
    std::ofstream(road.workflow_config) << Json{{"startup_strategy", "USING_DOCKER_COMPOSE"}}.dump();
    if (!GetParam().first_compose.empty())
      road.origin_files = {{"pelverin/docker-compose.yml", GetParam().first_compose}};
    return road;
  }
};

TEST_P(ComposeFileOnMain, TheNextTasksSetUpFollowsMainsNewestFile) {
  const ComposeCase& c = GetParam();
  task_platform_.stop_after_phase("Clone Repository");
  const DemoRun first = run_demo(road());
  ASSERT_FALSE(first.result.timed_out);
  const std::vector<Json> first_refusals = bodies("POST", task_path_ + "/refuse");
  if (c.first_compose.empty()) {
    EXPECT_THAT(first.log, HasSubstr(kComposeNotFound));
    EXPECT_THAT(first_refusals, ::testing::IsEmpty());
  } else {
    ASSERT_EQ(first_refusals.size(), 1u) << first.log;
    EXPECT_THAT(first_refusals[0].value("refusalReason", ""), HasSubstr(kNoMainApp));
  }

  push_to_main(first.origin, env_.home() / "scratch", {{"pelverin/docker-compose.yml", kUsableCompose}},
               "Run the application with compose");
  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  next.stop_after_phase("Clone Repository");
  const DemoRun run = run_again(road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_THAT(run.log, HasSubstr(kComposeLocated + (clone() / "pelverin" / "docker-compose.yml").string()));
  EXPECT_THAT(run.log, Not(HasSubstr(kComposeNotFound)));
  EXPECT_THAT(run.log, Not(HasSubstr(kNoMainApp)));
  EXPECT_THAT(bodies("POST", "/api/v1/rirorer/tasks/demo-task-2/refuse"), ::testing::IsEmpty()) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Rows, ComposeFileOnMain,
                         ::testing::Values(ComposeCase{"AddedOnMain", ""},
                                           ComposeCase{"RefusedThenMendedOnMain", kRefusedCompose}),
                         [](const auto& info) { return info.param.name; });

}  // namespace reused_clone
}  // namespace
}  // namespace rirorer::cli
