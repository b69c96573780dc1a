// The file reader through its real program: listings in the folder's own
// order, reads with unified line ends, paths outside the base and the
// worker's secrets answered as missing; the JSON tree byte for byte.
#include "mcp/tools/file_tools/file_reader_tool.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/core/pytext.hpp"
#include "support/process/process.hpp"
#include "testing/mcp/tools/file_tools/file_tool_programs.hpp"
#include "testing/temp_dir.hpp"
#include "testing/text_marks.hpp"

namespace rirorer::mcp::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using core::Json;
using rirorer::testing::file_reader_tool_path;
using rirorer::testing::call_line;
using rirorer::testing::call_text;
using rirorer::testing::file_tool_command;

// root/proj is the base; root/outside.txt and root/elsewhere/ lie outside it.
class ReaderProject {
 public:
  // Link targets are relative, so the system resolves them from the link's own folder, wherever
  // the scratch folder lies. The files come first because they put proj in place before links and
  // the pipe are made in it.
  ReaderProject() {
    root_.write("outside.txt", "secret\n");
    fs::create_directories(root_.path() / "elsewhere");
    root_.write("proj/src/a.js", "let a;\n");
    // One CRLF and one lone CR, so three lines once both are read as a line feed.
    root_.write("proj/crlf.txt", "a\r\nb\rc");
    // The byte 0xFF occurs nowhere in valid UTF-8, so the file cannot be decoded.
    root_.write("proj/bad.txt", "ok\xFF");
    root_.write("proj/.hidden", "");
    root_.write("proj/.ssh/id_rsa", "KEY");
    root_.write("proj/.env.pelverin", "TOKEN=x");
    root_.write("proj/app/.env.pelverin", "TOKEN=y");
    fs::create_directories(base() / "node_modules");
    // Differs from the folder above by case alone and must stay in the listing, so the name left
    // out is matched exactly. This needs a file system that tells case apart.
    fs::create_directories(base() / "Node_modules");
    fs::create_directory_symlink("src", base() / "to_src");
    // Creating a link does not look at its target, so this one points at nothing.
    fs::create_symlink("missing", base() / "dangling");
    fs::create_symlink("../outside.txt", base() / "out_link");
    // A harmless name for the secret folder: a check of the requested name alone would let
    // keys/id_rsa through.
    fs::create_directory_symlink(".ssh", base() / "keys");
    // The standard library has no call that makes a pipe. A failure throws, since the pipe rows
    // would otherwise meet a missing file.
    if (::mkfifo((base() / "pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  fs::path base() const { return root_.path() / "proj"; }

 private:
  rirorer::testing::TempDir root_;
};

// The defaults stand for a successful answer compared in full, so a row that ends at its text
// expects success, and one that sets the last field has to state the error flag too.
struct ReaderCase {
  // Becomes part of the googletest name, so it may hold only letters, digits and underscores and
  // must be unique in the table.
  std::string name;
  std::string tool;
  Json arguments;
  std::string text;  // {B}: the base's normal form, {G}: the base as given
  bool is_error = false;
  bool whole = true;  // false: `text` is the answer's start
};

// Googletest finds this through the argument's namespace, so it has to stay beside ReaderCase;
// without it a failing row is printed as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Googletest builds a new fixture for each row, so no row sees another's project.
class FileReaderCalls : public ::testing::TestWithParam<ReaderCase> {
 protected:
  ReaderProject project_;
};

// The two tools name a path differently. With the base given as /tmp/r//proj, a failed listing of
// nope reports /tmp/r/proj/nope, while a failed read of nope.txt reports /tmp/r//proj/nope.txt.
TEST_P(FileReaderCalls, AnswerOrFail) {
  const ReaderCase& c = GetParam();
  // The base as an operator might give it: with a doubled separator.
  const std::string base = project_.base().parent_path().string() + "//proj";
  McpStdioClient reader(file_tool_command(file_reader_tool_path(), {base}));
  const Json result = reader.call_tool(c.tool, c.arguments);
  // The marks are filled here because the scratch folder's path is not known when the table is
  // built.
  const std::string expected = rirorer::testing::fill_marks(c.text, {{"{B}", project_.base().string()}, {"{G}", base}});
  const std::string text = result["content"].at(0)["text"];
  // Only the row with invalid UTF-8 compares just the start; its message may go on after the words
  // given.
  if (c.whole) {
    EXPECT_EQ(text, expected);
  } else {
    EXPECT_TRUE(text.starts_with(expected)) << text;
  }
  // A missing flag counts as success, so an answer may leave it out.
  EXPECT_EQ(result.value("isError", false), c.is_error) << result.dump();
}

// An existing path outside the base gets the same words as an absent one: compare ../elsewhere
// with ../x. The NUL rows need the s suffix, or the string would end at the NUL. In the row with
// outside.txt, resolving the dots by text alone leads back to proj, while the system would stop at
// the NUL and open ../outside.txt.
INSTANTIATE_TEST_SUITE_P(
    Table, FileReaderCalls,
    ::testing::Values(
        ReaderCase{"a_folder", "list_directory", {{"path", "src"}}, "[FILE] a.js"},
        ReaderCase{"a_link_to_a_folder", "list_directory", {{"path", "to_src/"}}, "[FILE] a.js"},
        ReaderCase{"an_empty_folder", "list_directory", {{"path", "node_modules"}}, ""},
        ReaderCase{"a_file", "list_directory", {{"path", "crlf.txt"}}, "Path '{B}/crlf.txt' is not a directory.", true},
        ReaderCase{"a_missing_path", "list_directory", {{"path", "nope"}}, "Path '{B}/nope' does not exist.", true},
        ReaderCase{"above_the_base", "list_directory", {{"path", "../x"}}, "Path '{B}/../x' does not exist.", true},
        ReaderCase{"an_existing_folder_above_the_base", "list_directory", {{"path", "../elsewhere"}},
                   "Path '{B}/../elsewhere' does not exist.", true},
        ReaderCase{"the_ssh_folder", "list_directory", {{"path", ".ssh"}}, "Path '{B}/.ssh' does not exist.", true},
        ReaderCase{"a_link_to_the_ssh_folder", "list_directory", {{"path", "keys"}}, "Path '{B}/keys' does not exist.",
                   true},
        ReaderCase{"crlf_and_cr_read_as_lf", "get_file_content", {{"relative_path", "crlf.txt"}}, "a\nb\nc"},
        ReaderCase{"the_base_itself", "get_file_content", {{"relative_path", ""}}, "'{G}/': Is a directory", true},
        ReaderCase{"not_utf8", "get_file_content", {{"relative_path", "bad.txt"}}, "File '{G}/bad.txt' is not valid UTF-8",
                   true, false},
        ReaderCase{"a_missing_file", "get_file_content", {{"relative_path", "nope.txt"}},
                   "'{G}/nope.txt': No such file or directory", true},
        ReaderCase{"a_link_leading_out", "get_file_content", {{"relative_path", "out_link"}},
                   "'{G}/out_link': No such file or directory", true},
        ReaderCase{"above_the_base_by_dots", "get_file_content", {{"relative_path", "../outside.txt"}},
                   "'{G}/../outside.txt': No such file or directory", true},
        ReaderCase{"a_key", "get_file_content", {{"relative_path", ".ssh/id_rsa"}},
                   "'{G}/.ssh/id_rsa': No such file or directory", true},
        ReaderCase{"a_key_through_a_link", "get_file_content", {{"relative_path", "keys/id_rsa"}},
                   "'{G}/keys/id_rsa': No such file or directory", true},
        ReaderCase{"the_environment_file", "get_file_content", {{"relative_path", ".env.pelverin"}},
                   "'{G}/.env.pelverin': No such file or directory", true},
        ReaderCase{"an_environment_file_deeper", "get_file_content", {{"relative_path", "app/.env.pelverin"}},
                   "'{G}/app/.env.pelverin': No such file or directory", true},
        ReaderCase{"a_hidden_file_is_served", "get_file_content", {{"relative_path", ".hidden"}}, ""},
        // The system would cut a path at its NUL byte, to a file the check never saw.
        ReaderCase{"a_nul_cutting_to_the_environment_file", "get_file_content", {{"relative_path", ".env.pelverin\0"s}},
                   "'{G}/.env.pelverin\\x00': No such file or directory", true},
        ReaderCase{"a_nul_cutting_to_a_file_outside", "get_file_content",
                   {{"relative_path", "../outside.txt\0/../proj"s}},
                   "'{G}/../outside.txt\\x00/../proj': No such file or directory", true},
        ReaderCase{"a_nul_cutting_to_the_ssh_folder", "list_directory", {{"path", ".ssh\0"s}},
                   "Path '{B}/.ssh\\x00' does not exist.", true},
        ReaderCase{"a_nul_cutting_to_the_folder_above", "list_directory", {{"path", "..\0/proj"s}},
                   "Path '{B}/..\\x00/proj' does not exist.", true},
        ReaderCase{"a_named_pipe_fails_without_blocking", "get_file_content", {{"relative_path", "pipe"}},
                   "'{G}/pipe': Not a regular file", true}),
    [](const auto& info) { return info.param.name; });

// The expected text is built from a second walk of the same unchanged folder, because the order of
// entries belongs to the file system and cannot be written down here.
TEST(FileReader, ListsTheBaseInItsOwnOrderWithoutNodeModulesOrSecrets) {
  ReaderProject project;
  std::string expected;
  for (const auto& entry : fs::directory_iterator(project.base())) {
    const std::string name = entry.path().filename().string();
    // The link keys is left out for where it leads, not for its name; out_link stays listed
    // although reading it is refused.
    if (name == "node_modules" || name == ".ssh" || name == "keys" || name == ".env.pelverin") continue;
    if (!expected.empty()) expected += "\n";
    // The check follows links, so to_src counts as a folder, while dangling, whose target is
    // missing, and the pipe count as files.
    expected += (fs::is_directory(entry.path()) ? "[DIR] " : "[FILE] ") + name;
  }
  // As the expected text is computed, these make sure that the telling entries are really in it
  // before it is compared.
  ASSERT_NE(expected.find("[DIR] Node_modules"), std::string::npos);
  ASSERT_NE(expected.find("[FILE] dangling"), std::string::npos);
  ASSERT_NE(expected.find("[DIR] to_src"), std::string::npos);

  McpStdioClient reader(file_tool_command(file_reader_tool_path(), {project.base().string()}));
  // Leaving the path out and giving an empty one both mean the base itself.
  EXPECT_EQ(call_text(reader.call_tool("list_directory", Json::object())), expected);
  EXPECT_EQ(call_text(reader.call_tool("list_directory", {{"path", ""}})), expected);
}

// Calls the tree function directly, with no server between. Sorting by raw bytes would put B and
// Zeta ahead of alpha.txt. Unlike the listing, the tree does show node_modules; the environment
// file is missing from both.
TEST(FileReader, TreeIsIndentedJsonSortedByLowerCaseNameWithAnAncestorLinkLeftEmpty) {
  rirorer::testing::TempDir root;
  const fs::path base = root.path() / "t";
  root.write("t/b", "");
  root.write("t/B", "");
  root.write("t/alpha.txt", "");
  root.write("t/\xC3\xA9.txt", "");
  // Outside the 16-bit range, so the JSON has to write this one character as a surrogate pair.
  root.write("t/\xF0\x9F\x98\x80", "");
  root.write("t/.env.pelverin", "");
  fs::create_directories(base / "Zeta");
  fs::create_directories(base / "node_modules");
  // Leads from Zeta back to t, so a walk that followed it would never end; the tree shows it as a
  // folder without children.
  fs::create_directory_symlink("..", base / "Zeta" / "up");
  // The two names equal in lower case keep the folder's own order.
  std::string ties;
  // Collects b and B as the folder yields them; the sort must leave equal keys in that order.
  for (const auto& entry : fs::directory_iterator(base)) {
    const std::string name = entry.path().filename().string();
    if (name == "b" || name == "B")
      ties += "    {\n      \"name\": \"" + name + "\",\n      \"type\": \"file\"\n    },\n";
  }

  // The trailing slash is deliberate: the last component of such a path is empty, yet the root
  // must still be named t.
  const Json result = directory_tree(ProjectFolder(base.string() + "/"), "");
  // Compared as text, since parsing would hide the two-space indent, the member order and the
  // escapes.
  EXPECT_EQ(result["content"][0]["text"].get<std::string>(),
            "{\n  \"name\": \"t\",\n  \"type\": \"directory\",\n  \"children\": [\n"
            "    {\n      \"name\": \"alpha.txt\",\n      \"type\": \"file\"\n    },\n" +
                ties +
                "    {\n      \"name\": \"node_modules\",\n      \"type\": \"directory\",\n      \"children\": []\n    },\n"
                "    {\n      \"name\": \"Zeta\",\n      \"type\": \"directory\",\n      \"children\": [\n"
                "        {\n          \"name\": \"up\",\n          \"type\": \"directory\",\n"
                "          \"children\": []\n        }\n      ]\n    },\n"
                "    {\n      \"name\": \"\\u00e9.txt\",\n      \"type\": \"file\"\n    },\n"
                "    {\n      \"name\": \"\\ud83d\\ude00\",\n      \"type\": \"file\"\n    }\n  ]\n}");
  // A file and a folder outside the base both throw here instead of returning an error result.
  EXPECT_THROW(directory_tree(ProjectFolder(base.string()), "alpha.txt"), core::InvalidValueError);
  EXPECT_THROW(directory_tree(ProjectFolder(base.string()), "../"), core::InvalidValueError);
}

// Both requests are written before any answer is read, and the deadline turns a server stuck on
// the pipe into a failure.
TEST(FileReader, APipeFailsItsCallAndTheServerGoesOnAnsweringAPing) {
  ReaderProject project;
  // Nobody writes to the pipe: a reader that opened it waiting would never answer.
  const process::RunResult run =
      process::run({.argv = {file_reader_tool_path(), project.base().string()},
                    .stdin_mode = process::StdinMode::Text,
                    .stdin_text = call_line(1, "get_file_content", {{"relative_path", "pipe"}}) +
                                  R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n"},
                   std::chrono::seconds(30));
  EXPECT_EQ(run.status.code, 0) << run.status.describe();
  const std::vector<std::string> lines = core::splitlines(run.stdout_text);
  // Fatal, because both lines are indexed below.
  ASSERT_EQ(lines.size(), 2u) << run.stdout_text;
  const Json failed = Json::parse(lines[0]);
  EXPECT_EQ(failed["result"]["isError"], true);
  EXPECT_EQ(failed["result"]["content"][0]["text"], "'" + project.base().string() + "/pipe': Not a regular file");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

// The path is 400,000 characters long. The ten-second limit on a request catches work that grows
// faster than the path does.
TEST(FileReader, APathOfTwoHundredThousandComponentsIsAnsweredAsMissingAtOnce) {
  ReaderProject project;
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "a/";
  // Far longer than the system takes: answered as a path outside the base.
  McpStdioClient reader(file_tool_command(file_reader_tool_path(), {project.base().string()}),
                        {.request = std::chrono::seconds(10)});
  const Json read = reader.call_tool("get_file_content", {{"relative_path", deep + "x"}});
  EXPECT_EQ(read.value("isError", false), true);
  // The message holds the whole path, so its end is compared and a failure prints 80 characters of
  // it.
  EXPECT_TRUE(call_text(read).ends_with("x': No such file or directory")) << call_text(read).substr(0, 80);
  const Json listed = reader.call_tool("list_directory", {{"path", deep}});
  // The listing reports the normal form, which drops the trailing slash: the path ends in a, not
  // a/.
  EXPECT_TRUE(call_text(listed).ends_with("a' does not exist.")) << call_text(listed).substr(0, 80);
  // The same server still answers an ordinary call after both refusals.
  EXPECT_EQ(call_text(reader.call_tool("list_directory", {{"path", "src"}})), "[FILE] a.js");
}

}  // namespace
}  // namespace rirorer::mcp::tools
