#pragma once
// Runs a part of a test in a forked child. as_unprivileged_user: the part
// that must meet file permissions as an ordinary user would, so that the
// test program itself never gives up its rights (it goes on removing its
// temporary folders, reading the build tree and running other tests as
// before).
//
//   process::testing::as_unprivileged_user([&] {
//     EXPECT_EQ(validate_documentation(dir.str()), ...);  // reported in this test
//   });
//
// | this program runs as | the body runs, in the child, as                  |
// |----------------------|--------------------------------------------------|
// | root (CI does)       | UNPRIVILEGED_ID as user and group, no other      |
// |                      | groups: permissions bind it                      |
// | any other user       | that user: permissions bind it already           |
//
// | the child                                  | in this test                |
// |--------------------------------------------|-----------------------------|
// | a failed EXPECT_* / ASSERT_* / ADD_FAILURE | a failure at the same file  |
// | (in the body or a thread it starts)        | and line, with its message  |
// | an exception out of the body               | a failure with its text     |
// | ends before the body returns (exit, _exit, | what it reported, and a     |
// | a signal)                                  | failure saying how it ended |
// | a failed drop of privileges                | a failure saying why        |
//
// What the body changes in memory stays in the child; what it changes on
// disk is there for the test to see afterwards. The body may only read
// what that user may read: what it needs from the build or the source tree
// (which may lie below a folder closed to others, under /root or a
// `mktemp -d` folder) is read, or copied into the test's own temporary
// folder, before the call. The child ends with _exit once the body has
// returned: no destructor, exit handler or leak check runs for its copy of
// the program. Only the calling thread goes on in the child, so the body
// keeps to simple work: no threads that the test started before the call;
// the threads it starts itself report here, and it joins them before it
// returns.
//
// in_child_with_heap_bound runs the body in the same kind of child, as this
// program's user, for a part whose memory is to be measured: it answers
// the child's peak resident set as wait4 reports it and this program's own
// at the fork (the child starts with the pages it shares). The child's
// heap is bound, so that a body that would fill the machine's memory ends
// early (a failure naming the bound): under AddressSanitizer, whose shadow
// rules out an address-space bound, through the allocator's hooks, which
// end the child once the bytes allocated and not released pass the bound;
// otherwise by an address-space bound that much above its size at the
// fork.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace rirorer::process::testing {

// The user and group "nobody".
inline constexpr uid_t UNPRIVILEGED_ID = 65534;

void as_unprivileged_user(const std::function<void()>& body);

struct ChildMemory {
  std::uint64_t at_fork_kib = 0;  // this program's resident set at the fork
  std::uint64_t peak_kib = 0;     // the child's peak resident set
};

ChildMemory in_child_with_heap_bound(const std::function<void()>& body, std::size_t heap_bound);

}  // namespace rirorer::process::testing
