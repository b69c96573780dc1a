// A non-dumpable program, as an ordinary user: what another process of the
// same user (a program it starts, which execve makes dumpable again) may
// read of it in /proc, and what it still reads of its own.
#include "support/process/non_dumpable.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process/open_descriptors.hpp"
#include "support/process/process.hpp"
#include "testing/support/process/unprivileged_child.hpp"

namespace rirorer::process {
namespace {

// The child's change of user made it non-dumpable already; a program the
// user starts begins dumpable, as execve leaves it.
void as_a_program_starts() { ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0); }

//   row       another process of its user runs    and gets
//   environ   cat /proc/<pid>/environ             refused
//   mem       cat /proc/<pid>/mem                 refused
//   fd        ls /proc/<pid>/fd                   refused
//   cmdline   cat /proc/<pid>/cmdline             it
//   status    cat /proc/<pid>/status              it
struct ReadCase {
  std::string name;
  std::vector<std::string> command;  // the path's leaf appended
  bool refused;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class NonDumpable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(NonDumpable, AnotherProcessOfItsUserReadsOnlyWhatStaysOpen) {
  const ReadCase& c = GetParam();
  testing::as_unprivileged_user([&] {
    as_a_program_starts();
    make_non_dumpable();
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    std::vector<std::string> argv = c.command;
    argv.back() = "/proc/" + std::to_string(::getpid()) + "/" + argv.back();
    const RunResult result = run(SpawnOptions{.argv = argv}, std::chrono::seconds(30));
    if (c.refused) {
      EXPECT_NE(result.status.code, 0) << result.stdout_text;
      EXPECT_NE(result.stderr_text.find("Permission denied"), std::string::npos) << result.stderr_text;
    } else {
      EXPECT_EQ(result.status.code, 0) << result.stderr_text;
      EXPECT_FALSE(result.stdout_text.empty());
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Reads, NonDumpable,
                         ::testing::Values(ReadCase{"environ", {"cat", "environ"}, true},
                                           ReadCase{"mem", {"cat", "mem"}, true},
                                           ReadCase{"fd", {"ls", "fd"}, true},
                                           ReadCase{"cmdline", {"cat", "cmdline"}, false},
                                           ReadCase{"status", {"cat", "status"}, false}),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(NonDumpableItself, StillCountsItsOwnOpenDescriptors) {
  testing::as_unprivileged_user([] {
    as_a_program_starts();
    make_non_dumpable();
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    const std::optional<std::size_t> before = count_open_descriptors();
    ASSERT_TRUE(before.has_value());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(count_open_descriptors(), *before + 2);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(count_open_descriptors(), before);
  });
}

}  // namespace
}  // namespace rirorer::process
