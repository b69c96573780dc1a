/*
 * Starts real bash, sleep and setsid processes and checks which of them a group signal, a tree
 * kill or a process handle reaches. Tests that need a grandchild get one from a shared helper,
 * which reads its id from the child's output. The child's own end is read as a status through its
 * owner, while a grandchild, being no direct child of this program, is followed by id with
 * ends_within. The sleeps last 30 s, far beyond the waits, so an end seen in time comes from the
 * signal.
 */
#include <signal.h>
#include <unistd.h>

#include "process_test_util.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::process {
namespace {

using namespace std::chrono_literals;
using test::ends_within;
using test::eventually;
using test::first_pid;
using test::seconds_since;
using ::testing::Contains;
using ::testing::IsEmpty;

// A bash child that starts `background` in the background, prints its pid
// and waits; returns the child and the grandchild's pid.
std::pair<Process, pid_t> with_grandchild(const std::string& prologue, GroupMode group,
                                          const std::string& background = "sleep 30") {
  SpawnOptions options;
  // The prologue runs before the background job starts, so a signal it sets to be ignored stays
  // ignored in that job too. The final wait keeps bash alive as the job's parent.
  options.argv = {"bash", "-c", prologue + background + " & echo $!; wait"};
  options.group = group;
  Process child = spawn(options);
  // Once the line has arrived, the prologue has run and the job has been forked, so a later signal
  // cannot come too early for either.
  auto line = child.expect("\n", test::kPatience);
  // Throws because gtest's ASSERT macros work only in functions that return void.
  if (!line) throw std::runtime_error("no pid line from the child");
  return {std::move(child), first_pid(line.before)};
}

TEST(GroupSignalTest, ReachesTheWholeGroup) {
  auto [child, grandchild] = with_grandchild("", GroupMode::NewGroup);
  EXPECT_TRUE(child.signal_group(SIGTERM));
  auto status = child.wait(test::kPatience);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_TRUE(ends_within(grandchild, test::kPatience));
}

TEST(GroupSignalTest, ChildInThisProgramsGroupCannotBeSignalledAsAGroup) {
  auto [child, grandchild] = with_grandchild("", GroupMode::Inherit);
  EXPECT_FALSE(child.leads_group());
  // The child shares this program's group, so a group signal would hit the test program as well.
  EXPECT_THROW(child.signal_group(SIGTERM), core::InvalidValueError);
  EXPECT_TRUE(child.wait(0ms) == std::nullopt);  // nothing was sent
}

TEST(ProcessKillTreeTest, ReachesAGrandchildInASessionOfItsOwn) {
  auto [child, grandchild] = with_grandchild("", GroupMode::NewGroup, "setsid sleep 30");
  // setsid runs in the grandchild right after its start.
  ASSERT_TRUE(eventually([pid = grandchild] {
    // A session leader's sid equals its pid, and the name becomes "sleep" only at the exec after
    // setsid. Together they show that the grandchild has already left the child's group when the
    // kill begins.
    auto info = process_info(pid);
    return info && info->sid == pid && info->name == "sleep";
  }));
  auto start = std::chrono::steady_clock::now();
  auto result = child.kill_tree(20s);
  EXPECT_LT(seconds_since(start), test::kQuickly);  // SIGTERM was enough: the grace was not waited out
  EXPECT_THAT(result.terminated, Contains(child.pid()));
  EXPECT_THAT(result.terminated, Contains(grandchild));
  EXPECT_THAT(result.force_killed, IsEmpty());
  EXPECT_EQ(child.wait(0ms)->signal, SIGTERM);
  EXPECT_TRUE(ends_within(grandchild, test::kPatience));
}

TEST(ProcessKillTreeTest, ForceKillsWhatIgnoresTermAfterTheGrace) {
  auto [child, grandchild] = with_grandchild("trap '' TERM; ", GroupMode::NewGroup);
  auto start = std::chrono::steady_clock::now();
  auto result = child.kill_tree(150ms);
  double took = seconds_since(start);
  // Both processes ignore SIGTERM, so the whole 150 ms grace has to pass before SIGKILL.
  EXPECT_GE(took, 0.15);
  EXPECT_LT(took, test::kQuickly);
  EXPECT_THAT(result.force_killed, Contains(child.pid()));
  EXPECT_THAT(result.force_killed, Contains(grandchild));
  // Both have ended by the time the call returns: it waits for what it killed.
  EXPECT_EQ(child.wait(0ms)->signal, SIGKILL);
  EXPECT_TRUE(ends_within(grandchild, 0ms));
}

TEST(ProcessKillTreeTest, ReachesTheGroupAfterTheChildHasExited) {
  // The child exits at once; its background job stays in its group.
  SpawnOptions options;
  // Without a closing wait, bash exits right after the echo and leaves the sleep behind.
  options.argv = {"bash", "-c", "sleep 30 & echo $!"};
  options.group = GroupMode::NewGroup;
  auto child = spawn(options);
  auto line = child.expect("\n", test::kPatience);
  ASSERT_TRUE(line);
  pid_t leftover = first_pid(line.before);
  // This reaps the group's leader. The group lives on as long as the sleep is in it, so its id can
  // still be signalled.
  ASSERT_TRUE(child.wait(test::kPatience));
  child.kill_tree(20s);
  EXPECT_TRUE(ends_within(leftover, test::kPatience));
}

TEST(KillTreeByIdTest, EndsAProcessTreeItDoesNotOwn) {
  auto [child, grandchild] = with_grandchild("", GroupMode::NewGroup);
  auto result = kill_tree(child.pid(), 20s);
  EXPECT_THAT(result.terminated, Contains(grandchild));
  auto status = child.wait(test::kPatience);  // the owner still reaps it
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_TRUE(ends_within(grandchild, test::kPatience));
}

TEST(KillTreeByIdTest, RefusesMissingProcessesAndThisProgram) {
  SpawnOptions options;
  options.argv = {"true"};
  auto child = spawn(options);
  ASSERT_TRUE(child.wait(test::kPatience));
  // The child has been reaped by now, so its id no longer names a process.
  EXPECT_THROW(kill_tree(child.pid(), 0ms), NoSuchProcessError);
  EXPECT_THROW(kill_tree(::getpid(), 0ms), core::InvalidValueError);
}

TEST(ProcessHandleTest, FollowsAProcessToItsEnd) {
  SpawnOptions options;
  options.argv = {"sleep", "30"};
  auto child = spawn(options);
  auto handle = ProcessHandle::open(child.pid());
  EXPECT_EQ(handle.pid(), child.pid());
  EXPECT_TRUE(handle.running());
  // An empty result means that the time ran out with the process still running.
  EXPECT_FALSE(handle.wait(10ms));
  EXPECT_TRUE(handle.terminate());
  EXPECT_TRUE(handle.wait(test::kPatience));
  EXPECT_FALSE(handle.running());  // ended, though its owner has not reaped it yet
  EXPECT_EQ(child.wait(0ms)->signal, SIGTERM);
  EXPECT_FALSE(handle.kill());  // gone: the id is not signalled again
}

TEST(ProcessHandleTest, MissingProcessIsReported) {
  SpawnOptions options;
  options.argv = {"true"};
  auto child = spawn(options);
  ASSERT_TRUE(child.wait(test::kPatience));
  EXPECT_THROW(ProcessHandle::open(child.pid()), NoSuchProcessError);
  EXPECT_THROW(ProcessHandle::open(0), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::process
