// The worker's record of the branches it fetched and pushed, in its file: what
// one record writes, another made on the same file later reads (a new
// process); a fetch moves the lease and leaves the pushed commit; what is
// not an entry of the record's form is skipped; a file that is no regular
// file fails the read without blocking on it.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/branch_record.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::git {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace branch_record_file {

constexpr const char* kRemote = "https://github.com/team/app.git";
constexpr const char* kOurs = "1111111111111111111111111111111111111111";
constexpr const char* kTheirs = "2222222222222222222222222222222222222222";

struct RecordCase {
  std::string name;
  // Writes through `first` (and the file) what the row needs.
  std::function<void(BranchRecord& first, const std::string& file)> arrange;
  BranchRecordEntry feature;  // what a record made afterwards on the file holds of "feature"
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class BranchRecordFile : public ::testing::TestWithParam<RecordCase> {};

TEST_P(BranchRecordFile, HoldsWhatTheWorkerFetchedAndPushed) {
  const rirorer::testing::TempDir dir;
  const std::string file = BranchRecord::file_in(dir.str());
  BranchRecord first(file);
  GetParam().arrange(first, file);
  EXPECT_EQ(BranchRecord(file).entry(kRemote, "feature"), GetParam().feature);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BranchRecordFile,
    ::testing::Values(
        RecordCase{"APushOutlivesTheRecordThatMadeIt",
                   [](BranchRecord& record, const std::string&) { record.pushed(kRemote, "feature", kOurs); },
                   {kOurs, kOurs}},
        RecordCase{"AFetchMovesTheLeaseAndKeepsThePushedCommit",
                   [](BranchRecord& record, const std::string&) {
                     record.pushed(kRemote, "feature", kOurs);
                     record.fetched(kRemote, "feature", kTheirs);
                     record.fetched(kRemote, "main", kOurs);
                     record.fetched("https://github.com/team/other.git", "feature", kOurs);
                   },
                   {kTheirs, kOurs}},
        RecordCase{"LinesOfAnotherFormAreSkipped",
                   [](BranchRecord& record, const std::string& file) {
                     record.fetched(kRemote, "main", kOurs);
                     std::FILE* out = std::fopen(file.c_str(), "a");
                     std::fputs((std::string(kRemote) + "\tfeature\n").c_str(), out);
                     std::fputs((std::string(kRemote) + "\tfeature\t" + kTheirs + "\t-\tmore\n").c_str(), out);
                     std::fputs(("\tfeature\t" + std::string(kTheirs) + "\t-\n").c_str(), out);
                     std::fclose(out);
                   },
                   {}},
        RecordCase{"ABranchWithALineFeedIsNeverRecorded",
                   [](BranchRecord& record, const std::string&) {
                     record.pushed(kRemote, std::string("feature\n") + kRemote + "\tfeature", kTheirs);
                   },
                   {}}),
    [](const auto& info) { return info.param.name; });

TEST(BranchRecordFile, APipeInItsPlaceFailsTheReadWithoutBlocking) {
  const rirorer::testing::TempDir dir;
  const std::string file = BranchRecord::file_in(dir.str());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_THROW(BranchRecord(file).entry(kRemote, "feature"), core::OSError);
}

TEST(BranchRecordFile, ARemoteIsNamedByItsNameAndTheClonesFolderInItsNormalForm) {
  EXPECT_EQ(BranchRecord::remote_of("/w/./app/", "origin"), "origin /w/app");
  EXPECT_EQ(BranchRecord::remote_of("/w/app", "origin"), BranchRecord::remote_of("/w/app/", "origin"));
  EXPECT_NE(BranchRecord::remote_of("/w/app", "origin"), BranchRecord::remote_of("/w/app", "upstream"));
}

TEST(BranchRecordFile, WithoutAWorkDirectoryItIsKeptInMemory) {
  EXPECT_EQ(BranchRecord::file_in(""), "");
  BranchRecord record(BranchRecord::file_in(""));
  record.pushed(kRemote, "feature", kOurs);
  EXPECT_EQ(record.entry(kRemote, "feature"), (BranchRecordEntry{kOurs, kOurs}));
}

}  // namespace branch_record_file
}  // namespace
}  // namespace rirorer::services::git
