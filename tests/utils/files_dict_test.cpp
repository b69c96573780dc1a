// The file map and its chat and log forms.
#include "utils/files_dict.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::utils {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(FilesDict, ChatFormShowsEveryFileWithNumberedLinesInOneFence) {
  FilesDict files;
  files.set("src/app.js", "const a = 1;\nexport default a;\n");
  files.set("README.md", "Hi");
  EXPECT_EQ(lines_of(files.to_chat()), (std::vector<std::string>{"```", "File: src/app.js", "1 const a = 1;",
                                                                  "2 export default a;", "3 ", "", "File: README.md",
                                                                  "1 Hi", "", "```"}));
  EXPECT_EQ(files.to_log(), "File: src/app.js\nconst a = 1;\nexport default a;\n\nFile: README.md\nHi\n");
}

TEST(FilesDict, EmptyMapAndEmptyFile) {
  FilesDict files;
  EXPECT_FALSE(files);
  EXPECT_EQ(files.to_chat(), "```\n```");
  EXPECT_EQ(files.to_log(), "");
  files.set("empty.js", "");
  EXPECT_TRUE(files);
  EXPECT_EQ(files.to_chat(), "```\nFile: empty.js\n1 \n\n```");
}

TEST(FilesDict, CarriageReturnsStayAndNumbersAreNotPadded) {
  FilesDict files;
  files.set("crlf.txt", "a\r\nb\r\n");
  EXPECT_EQ(files.to_chat(), "```\nFile: crlf.txt\n1 a\r\n2 b\r\n3 \n\n```");
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line" + std::to_string(i) + (i < 10 ? "\n" : "");
  FilesDict long_file;
  long_file.set("ten.txt", ten);
  const std::vector<std::string> lines = lines_of(long_file.to_chat());
  EXPECT_EQ(lines[10], "9 line9");
  EXPECT_EQ(lines[11], "10 line10");
}

TEST(FilesDict, TextAndPathKeysAreDistinctAndWrittenAlike) {
  FilesDict files;
  files.set("src/a.js", "text key");
  files.set(std::filesystem::path("src/a.js"), "path key");
  files.set(std::filesystem::path("./lib//b.js"), "normalised");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.get("src/a.js"), "text key");
  EXPECT_EQ(files.get(std::filesystem::path("src/a.js")), "path key");
  EXPECT_EQ(files.to_log(), "File: src/a.js\ntext key\nFile: src/a.js\npath key\nFile: lib/b.js\nnormalised\n");
  EXPECT_EQ(files.get("missing", "default"), "default");
  EXPECT_EQ(files.find("missing"), nullptr);
}

TEST(FilesDict, ReplacedTextKeepsItsPlace) {
  FilesDict files;
  files.set("a", "1");
  files.set("b", "2");
  files.set("a", "3");
  EXPECT_EQ(files.to_log(), "File: a\n3\nFile: b\n2\n");
  EXPECT_EQ(files.to_chat(), "```\nFile: a\n1 3\n\nFile: b\n1 2\n\n```");
  EXPECT_TRUE(files.erase("a"));
  EXPECT_FALSE(files.erase("a"));
  files.set("c", "4");
  EXPECT_EQ(files.to_log(), "File: b\n2\nFile: c\n4\n");
}

TEST(FilesDict, EntriesAreTakenInTheirOrder) {
  const FilesDict files({{"b", "1"}, {std::filesystem::path("a"), "2"}, {"b", "3"}});
  EXPECT_EQ(files.to_log(), "File: b\n3\nFile: a\n2\n");
}

struct TypeErrorCase {
  std::string name;
  core::Json key;
  core::Json value;
  std::string message;
};
void PrintTo(const TypeErrorCase& c, std::ostream* os) { *os << c.name; }

class FilesDictTypeErrors : public ::testing::TestWithParam<TypeErrorCase> {};

TEST_P(FilesDictTypeErrors, LeaveTheMapUnchanged) {
  FilesDict files;
  files.set("kept", "text");
  try {
    files.set_item(GetParam().key, GetParam().value);
    FAIL() << "no type error";
  } catch (const core::TypeError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  EXPECT_EQ(files.to_log(), "File: kept\ntext\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilesDictTypeErrors,
    ::testing::Values(TypeErrorCase{"NumberKey", 1, "text", "Keys must be strings or Path's"},
                      TypeErrorCase{"NumberKeyAndValueNamesTheKey", 1, 2, "Keys must be strings or Path's"},
                      TypeErrorCase{"NullKey", nullptr, "text", "Keys must be strings or Path's"},
                      TypeErrorCase{"NumberValue", "kept", 2, "Values must be strings"},
                      TypeErrorCase{"NullValue", "new", nullptr, "Values must be strings"}),
    [](const auto& info) { return info.param.name; });

TEST(FilesDict, TextItemsFromJsonAreStored) {
  FilesDict files;
  files.set_item("a.js", "x();");
  EXPECT_EQ(files.get("a.js"), "x();");
}

struct LinesCase {
  std::string name;
  std::string text;
  std::map<int, std::string> lines;
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class FileToLinesDict : public ::testing::TestWithParam<LinesCase> {};

TEST_P(FileToLinesDict, CutsAtEveryLineFeedOnly) { EXPECT_EQ(file_to_lines_dict(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Table, FileToLinesDict,
                         ::testing::Values(LinesCase{"Empty", "", {{1, ""}}},
                                           LinesCase{"NoFinalLineFeed", "a\nb", {{1, "a"}, {2, "b"}}},
                                           LinesCase{"FinalLineFeed", "a\n", {{1, "a"}, {2, ""}}},
                                           LinesCase{"CarriageReturnsStay", "a\rb\r\n", {{1, "a\rb\r"}, {2, ""}}},
                                           LinesCase{"EmptyLines", "\n\n", {{1, ""}, {2, ""}, {3, ""}}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::utils
