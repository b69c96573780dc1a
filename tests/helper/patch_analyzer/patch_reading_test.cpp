// Reading the patch files and the reviewed-files document, and building the analyzer.
#include "helper/patch_analyzer/detail/patch_parsing.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "helper/patch_analyzer/patch_diff_analyzer.hpp"
#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

// What both damaged files below should come to, with LF line ends and a two-byte é that must
// survive.
constexpr const char* CLEAN_PATCH = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-é\n+b\n";

TEST(PatchReading, CarriageReturnsAndInvalidBytesReadLikeTheCleanFile) {
  testing::TempDir dir;
  // CR LF becomes one line feed and a lone CR becomes one as well, so "--- a/f\r--- a/f\n" reads
  // as two lines.
  const auto crlf = dir.write("crlf.patch", "diff --git a/f b/f\r\n--- a/f\r--- a/f\n+++ b/f\r\n@@ -1 +1 @@\r\n-é\r\n+b\r\n");
  // Two faults: \xff, which UTF-8 never uses, and a \xc3 whose second byte is missing before the
  // line feed. Both bytes vanish, while the complete \xc3\xa9 before them stays as é.
  const auto invalid = dir.write("bad.patch", "diff --git a/f b/f\n--- a/f\n+++ b/f\xff\n@@ -1 +1 @@\n-\xc3\xa9\xc3\n+b\n");
  EXPECT_EQ(_read_file(crlf), "diff --git a/f b/f\n--- a/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-é\n+b\n");
  EXPECT_EQ(_read_file(invalid), CLEAN_PATCH);
  // The byte-order mark is valid UTF-8 and stays in the text.
  EXPECT_EQ(_read_file(dir.write("bom.patch", "\xEF\xBB\xBF+x")), "\xEF\xBB\xBF+x");
}

TEST(PatchReading, AFileThatCannotBeReadNamesThePathAndTheSystemsReason) {
  testing::TempDir dir;
  const std::string missing = dir.str() + "/missing.patch";
  // A directory must fail like a missing file, with the system's own reason in the message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing, "Error reading " + missing + ": No such file or directory"},
      {dir.str(), "Error reading " + dir.str() + ": Is a directory"},
  };
  for (const auto& [path, message] : cases) {
    // Caught by hand because the message is compared as well; the ADD_FAILURE after the call
    // reports a read that did not throw.
    try {
      _read_file(path);
      ADD_FAILURE() << path;
    } catch (const core::OSError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// `files` is the returned list, which is empty in each case that warns.
struct ReviewedCase {
  const char* name;
  std::string document;
  std::vector<std::string> files;
  std::string output;  // what reaches standard output
};

TEST(PatchReading, ReviewedFilesComeFromTheObjectsMemberOrAWarningLine) {
  const std::string warning = "Warning: Error loading reviewed files JSON: ";
  // A missing or null member is a plain empty list without a warning. A wrong document gives an
  // empty list and one warning line, and nothing is thrown. One bad entry discards the whole list:
  // ["a", 3] does not yield "a".
  const std::vector<ReviewedCase> cases = {
      {"two paths in order", R"({"other": 1, "reviewed_files": ["src/b.py", "a.py"]})", {"src/b.py", "a.py"}, ""},
      {"an empty object", "{}", {}, ""},
      {"a null member", R"({"reviewed_files": null})", {}, ""},
      {"a top-level array", R"(["a.py"])", {}, warning + "the top level of the document is not an object\n"},
      {"a byte-order mark", "\xEF\xBB\xBF{}", {}, warning + "the document begins with a byte-order mark\n"},
      {"an invalid byte", "{\"reviewed_files\": [\"\xff\"]}", {}, warning + "the document is not valid UTF-8\n"},
      {"a number member", R"({"reviewed_files": 3})", {}, warning + "reviewed_files must be a list of strings\n"},
      {"a number entry", R"({"reviewed_files": ["a", 3]})", {}, warning + "reviewed_files must be a list of strings\n"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // A new stream for each case keeps earlier warnings out of the comparison.
    std::ostringstream out;
    EXPECT_EQ(_load_reviewed_files(dir.write("reviewed.json", c.document), out), c.files) << c.name;
    EXPECT_EQ(out.str(), c.output) << c.name;
  }
  std::ostringstream out;
  EXPECT_EQ(_load_reviewed_files(dir.write("empty.json", ""), out), std::vector<std::string>{});
  // Just the start is compared, since the rest of the message is the JSON library's own wording.
  EXPECT_TRUE(out.str().starts_with(warning + "[json.exception.parse_error")) << out.str();
}

TEST(PatchReading, TheAnalyzerReadsBothPatchesAndAnOptionalDocument) {
  testing::TempDir dir;
  const auto first = dir.write("a.patch", "+a\r\n").string();
  const auto second = dir.write("b.patch", "+b").string();
  const auto reviewed = dir.write("r.json", R"({"reviewed_files": ["x"]})").string();
  // The three analyzers below share this stream, so the last check covers them all.
  std::ostringstream out;
  const PatchDiffAnalyzer with_document(first, second, reviewed, out);
  // The CR LF written above arrives as a line feed, so the constructor reads through the same
  // cleaning as _read_file.
  EXPECT_EQ(with_document.original_content(), "+a\n");
  EXPECT_EQ(with_document.rirorer_content(), "+b");
  EXPECT_EQ(with_document.reviewed_files(), std::vector<std::string>{"x"});
  EXPECT_EQ(with_document.reviewed_files_path(), std::filesystem::path(reviewed));

  // "" stands for no document; a path that names nothing gives an empty list without a message.
  for (const std::string& none : {std::string(), dir.str() + "/absent.json"}) {
    const PatchDiffAnalyzer analyzer(first, second, none, out);
    EXPECT_TRUE(analyzer.reviewed_files().empty()) << none;
    // A path to a file that does not exist is still remembered, while the empty string leaves the
    // optional without a value.
    EXPECT_EQ(analyzer.reviewed_files_path().has_value(), !none.empty()) << none;
  }
  EXPECT_EQ(out.str(), "");
}

TEST(PatchReading, TheFirstMissingPatchFailsTheConstructionEvenWhenBothAre) {
  testing::TempDir dir;
  // Neither file is created, so the path in the message shows which of the two was read first.
  const std::string first = dir.str() + "/one.patch";
  std::ostringstream out;
  try {
    PatchDiffAnalyzer(first, dir.str() + "/two.patch", "", out);
    ADD_FAILURE();
  } catch (const core::OSError& error) {
    EXPECT_EQ(std::string(error.what()), "Error reading " + first + ": No such file or directory");
  }
}

}  // namespace
}  // namespace rirorer::helper::patch_analyzer
