// Home-folder expansion for other accounts than the current one; a file
// read whole, as text or as the bytes it holds, or within a bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/core/errors.hpp"
#include "support/os_path/os_path.hpp"
#include "support/process/unique_fd.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::os_path {
namespace {

TEST(Expand, OtherUsersHomeFolder) {
  struct passwd* root = getpwnam("root");
  if (root == nullptr) GTEST_SKIP() << "no root account";
  std::string home = root->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  EXPECT_EQ(expanduser("~root/x"), (home == "/" ? "" : home) + "/x");
}

TEST(ReadFile, BytesAsTheyAreNothingWhenMissingAndTheKindNamedOnAFailure) {
  rirorer::testing::TempDir dir;
  const std::string bytes("line\r\n\xff\x00end", 11);
  std::ofstream(dir.path() / "log", std::ios::binary) << bytes;
  EXPECT_EQ(read_bytes_if_present((dir.path() / "log").string(), "log file"), bytes);
  EXPECT_EQ(read_bytes_if_present((dir.path() / "missing").string(), "log file"), std::nullopt);
  try {
    read_bytes_if_present(dir.str(), "log file");
    ADD_FAILURE() << "a folder was read";
  } catch (const core::OSError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Cannot read the log file '" + dir.str() + "'", 0), 0u) << error.what();
  }
  EXPECT_THROW(read_text_file((dir.path() / "log").string()), core::DecodeError);
  EXPECT_THROW(read_text_file((dir.path() / "missing").string()), core::OSError);
}

struct WithinCase {
  std::string name;
  std::uintmax_t size;  // of a sparse file of zeros
  std::size_t bound;
  bool whole;  // read whole, else nothing
};

void PrintTo(const WithinCase& c, std::ostream* os) { *os << c.name; }

class ReadWithin : public ::testing::TestWithParam<WithinCase> {};

// Past the bound nothing is kept, and the read stops within one buffer of it:
// a file of a gigabyte costs no more than the bound.
TEST_P(ReadWithin, KeepsAtMostTheBoundAndStopsPastIt) {
  const WithinCase& c = GetParam();
  rirorer::testing::TempDir dir;
  const std::filesystem::path file = dir.write("zeros", "");
  std::filesystem::resize_file(file, c.size);
  const process::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const std::optional<std::string> read = read_descriptor_within(fd.get(), c.bound, "zeros");
  if (c.whole) {
    EXPECT_EQ(read, std::string(c.size, '\0'));
  } else {
    EXPECT_EQ(read, std::nullopt);
    EXPECT_LE(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(c.bound + 65536));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadWithin,
    ::testing::Values(WithinCase{"under_the_bound", 1000, 4096, true},
                      WithinCase{"at_the_bound", 200000, 200000, true},
                      WithinCase{"one_byte_over_the_bound", 200001, 200000, false},
                      WithinCase{"a_gigabyte_over_a_bound_of_a_megabyte", std::uintmax_t{1} << 30, 1 << 20, false},
                      WithinCase{"empty_within_a_bound_of_nothing", 0, 0, true},
                      WithinCase{"a_byte_over_a_bound_of_nothing", 1, 0, false}),
    [](const auto& info) { return info.param.name; });

// A file that reports no size and reads on far past it, as /proc's pagemap
// does: its reads must ask for whole records, and it is read no further.
TEST(ReadWithin, AFileThatReportsNoSizeStopsAtTheBound) {
  const process::UniqueFd fd(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  EXPECT_EQ(read_descriptor_within(fd.get(), 1 << 20, "pagemap"), std::nullopt);
  EXPECT_LE(::lseek(fd.get(), 0, SEEK_CUR), (1 << 20) + 65536);
}

// A text file read within a bound: whole up to it, refused whole past it
// with the file and the bound named, never cut (a bound that falls inside a
// character leaves no half of it behind); a file that says no size is
// refused as at least a byte past it.
struct TextWithinCase {
  const char* name;
  std::string text;
  std::size_t bound;
  std::optional<std::string> error;  // after the file's name; none: read whole
};
void PrintTo(const TextWithinCase& c, std::ostream* os) { *os << c.name; }

class ReadTextWithin : public ::testing::TestWithParam<TextWithinCase> {};

TEST_P(ReadTextWithin, ReadsWholeUpToTheBoundAndRefusesWholePastIt) {
  const TextWithinCase& c = GetParam();
  rirorer::testing::TempDir dir;
  const std::string file = dir.write("a.yml", c.text).string();
  if (!c.error) {
    EXPECT_EQ(read_text_file_within(file, c.bound), c.text);
    return;
  }
  try {
    read_text_file_within(file, c.bound);
    ADD_FAILURE() << "read past the bound";
  } catch (const core::OSError& error) {
    EXPECT_EQ(error.what(), "'" + file + "': " + *c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadTextWithin,
    ::testing::Values(
        TextWithinCase{"two_byte_character_ends_at_the_bound", "a: \xc3\xa9", 5},
        TextWithinCase{"four_byte_character_ends_at_the_bound", "\xf0\x9f\x98\x80", 4},
        TextWithinCase{"bound_inside_a_two_byte_character", "a: \xc3\xa9", 4,
                       "File of 5 bytes is larger than the bound of 4 bytes"},
        TextWithinCase{"bound_inside_a_four_byte_character", "x\xf0\x9f\x98\x80", 3,
                       "File of 5 bytes is larger than the bound of 3 bytes"},
        TextWithinCase{"a_megabyte_bound_inside_a_character", std::string((1 << 20) - 1, 'x') + "\xc3\xa9", 1 << 20,
                       "File of 1048577 bytes is larger than the bound of 1048576 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadTextWithin, AFileThatReportsNoSizeIsRefusedAtTheBound) {
  try {
    read_text_file_within("/proc/self/pagemap", 1 << 20);
    ADD_FAILURE() << "read past the bound";
  } catch (const core::OSError& error) {
    EXPECT_EQ(error.what(),
              std::string("'/proc/self/pagemap': File of at least 1048577 bytes is larger than the bound of 1048576 bytes"));
  }
  EXPECT_THROW(read_text_file_within("/nonexistent/a.yml", 1 << 20), core::FileNotFoundError);
}

}  // namespace
}  // namespace rirorer::os_path
