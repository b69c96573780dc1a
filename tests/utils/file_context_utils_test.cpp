// The file-context record and the operations over lists of them.
#include "utils/file_context_utils.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rirorer::utils {
namespace {

// Sets only the name and the flag; the remaining fields keep their empty defaults.
FileContext file(std::string name, bool relevant) {
  return FileContext{.file_name = std::move(name), .is_relevant = relevant};
}

// The second check differs from the first in the flag alone, which shows that equality takes the
// flag into account.
TEST(FileContext, IsEmptyAndNotRelevantByDefault) {
  const FileContext context;
  EXPECT_EQ(context, (FileContext{"", "", "", false}));
  EXPECT_NE(context, (FileContext{"", "", "", true}));
}

// A list of records with the exact text expected for it.
struct ShowCase {
  std::string name;
  std::vector<FileContext> files;
  std::string shown;
};
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }

class ShowAiViewedFiles : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowAiViewedFiles, WritesOneLineARecord) { EXPECT_EQ(show_ai_viewed_files(GetParam().files), GetParam().shown); }

// Line feeds separate records and do not end them, so a single record has none. An empty list
// gives a fixed sentence instead of an empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, ShowAiViewedFiles,
    ::testing::Values(
        ShowCase{"NoFiles", {}, "No files viewed yet"},
        ShowCase{"OneFileHasNoLineFeed", {file("a.js", true)}, "File Name: a.js, Is Relevant? True"},
        ShowCase{"TwoFiles",
                 {file("a.js", true), file("b.js", false)},
                 "File Name: a.js, Is Relevant? True\nFile Name: b.js, Is Relevant? False"},
        ShowCase{"EmptyName", {file("", false)}, "File Name: , Is Relevant? False"}),
    [](const auto& info) { return info.param.name; });

// Two records share a name, so only comparing addresses can tell which was found. The result
// points into the caller's vector, and null means no match. Neither case nor a leading "./" is
// normalised.
TEST(FindFileByName, MatchesTheWholeNameExactlyAndTakesTheFirst) {
  std::vector<FileContext> none;
  EXPECT_EQ(find_file_by_name(none, "a.js"), nullptr);
  std::vector<FileContext> files{file("a.js", false), file("a.js", true)};
  EXPECT_EQ(find_file_by_name(files, "a.js"), &files[0]);
  EXPECT_EQ(find_file_by_name(files, "./a.js"), nullptr);
  EXPECT_EQ(find_file_by_name(files, "A.js"), nullptr);
}

// The result holds references, not copies: a note written through relevant[0] shows up in
// files[0]. They stay valid only as long as the vector's elements are not moved or destroyed.
TEST(FilterRelevant, KeepsTheRelevantRecordsThemselves) {
  std::vector<FileContext> unrelated{file("a", false)};
  EXPECT_TRUE(filter_relevant(unrelated).empty());
  std::vector<FileContext> files{file("a", true), file("b", false), file("c", true)};
  auto relevant = filter_relevant(files);
  ASSERT_EQ(relevant.size(), 2u);
  EXPECT_EQ(relevant[1].get().file_name, "c");
  relevant[0].get().ai_notes = "looked at";
  EXPECT_EQ(files[0].ai_notes, "looked at");
}

// The name "a" occurs twice and must come back twice, at its original positions.
TEST(MapFileNames, KeepsOrderAndDuplicates) {
  EXPECT_EQ(map_file_names({file("a", false), file("b", true), file("a", false)}),
            (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(map_file_names({}).empty());
}

}  // namespace
}  // namespace rirorer::utils
