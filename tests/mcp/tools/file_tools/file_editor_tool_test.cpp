// The file editor through its real program: replacements left to right,
// answers for missing, outside and secret files with nothing written, and a
// write that cannot get its space leaving the file as it was.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/mcp/tools/file_tools/file_tool_programs.hpp"
#include "testing/temp_dir.hpp"
#include "testing/text_marks.hpp"

namespace rirorer::mcp::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using core::Json;
using rirorer::testing::file_editor_tool_path;
using rirorer::testing::call_text;
using rirorer::testing::file_tool_command;

struct EditCase {
  std::string name;
  std::string relative_path;  // {R}: the scratch folder
  std::string search;
  std::string replace;
  std::string answer;  // {B}: the base's normal form, {R}: the scratch folder
  bool is_error = false;
  std::string file = "x.txt";  // below the scratch folder: its content afterwards
  std::string content;         // empty: as before
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

const std::map<std::string, std::string> kFiles = {
    {"proj/x.txt", "one two one three one\n"},
    {"proj/aaa.txt", "aaa"},
    {"proj/crlf.txt", "a\r\nb\r\n"},
    {"proj/bad.txt", "one\xFF"},
    {"proj/.env.pelverin", "TOKEN=one"},
    {"proj/app/.env.pelverin", "TOKEN=one"},
    {"proj/.ssh/id_rsa", "one"},
    {"outside.txt", "one"},
};

class FileEditorCalls : public ::testing::TestWithParam<EditCase> {
 protected:
  void SetUp() override {
    for (const auto& [path, content] : kFiles) root_.write(path, content);
    fs::create_directories(root_.path() / "proj" / "src");
    fs::create_symlink("../outside.txt", root_.path() / "proj" / "out_link");
    fs::create_directory_symlink(".ssh", root_.path() / "proj" / "keys");
    ASSERT_EQ(::mkfifo((root_.path() / "proj" / "pipe").c_str(), 0600), 0);
  }
  std::string fill(std::string text) const {
    return rirorer::testing::fill_marks(std::move(text), {{"{B}", root_.str() + "/proj"}, {"{R}", root_.str()}});
  }
  rirorer::testing::TempDir root_;
};

TEST_P(FileEditorCalls, AnswerAndFile) {
  const EditCase& c = GetParam();
  McpStdioClient editor(file_tool_command(file_editor_tool_path(), {root_.str() + "/proj/"}));
  const Json result = editor.call_tool(
      "modify_file", {{"relative_path", fill(c.relative_path)}, {"search", c.search}, {"replace", c.replace}});
  EXPECT_EQ(result["content"].at(0)["text"], fill(c.answer));
  EXPECT_EQ(result.value("isError", false), c.is_error) << result.dump();
  const std::string file = c.file.starts_with("..") ? c.file.substr(3) : "proj/" + c.file;
  EXPECT_EQ(root_.read(file), c.content.empty() ? kFiles.at(file) : c.content);
  for (const auto& [path, content] : kFiles) {
    if (path == file) continue;
    EXPECT_EQ(root_.read(path), content) << path;
  }
}

const std::string kNotFound = "❌ File not found: ";

INSTANTIATE_TEST_SUITE_P(
    Table, FileEditorCalls,
    ::testing::Values(
        EditCase{"every_occurrence", "x.txt", "one", "1", "✅ Replaced all occurrences of 'one' with '1' in x.txt.", false,
                 "x.txt", "1 two 1 three 1\n"},
        EditCase{"left_to_right_without_rescanning", "./aaa.txt", "aa", "b",
                 "✅ Replaced all occurrences of 'aa' with 'b' in ./aaa.txt.", false, "aaa.txt", "ba"},
        EditCase{"the_same_text_rewrites_with_lf", "crlf.txt", "a", "a",
                 "✅ Replaced all occurrences of 'a' with 'a' in crlf.txt.", false, "crlf.txt", "a\nb\n"},
        EditCase{"a_search_with_cr_is_never_found", "crlf.txt", "a\r\n", "z",
                 "🔍 'a\r\n' not found in crlf.txt. No changes made.", false, "crlf.txt"},
        EditCase{"not_found", "x.txt", "zzz", "z", "🔍 'zzz' not found in x.txt. No changes made."},
        EditCase{"not_utf8", "bad.txt", "one", "1", "File '{B}/bad.txt' is not valid UTF-8 text", true, "bad.txt"},
        EditCase{"an_empty_search", "x.txt", "", "1", "search text must not be empty", true},
        EditCase{"an_empty_path", "", "one", "1", kNotFound + "{B}"},
        EditCase{"a_folder", "src", "one", "1", kNotFound + "{B}/src"},
        EditCase{"above_the_base", "../outside.txt", "one", "1", kNotFound + "{B}/../outside.txt", false, "../outside.txt"},
        EditCase{"an_absolute_path_outside", "{R}/outside.txt", "one", "1", kNotFound + "{R}/outside.txt", false,
                 "../outside.txt"},
        EditCase{"a_link_leading_out", "out_link", "one", "1", kNotFound + "{B}/out_link", false, "../outside.txt"},
        EditCase{"the_environment_file", ".env.pelverin", "one", "1", kNotFound + "{B}/.env.pelverin", false,
                 ".env.pelverin"},
        EditCase{"an_environment_file_deeper", "app/.env.pelverin", "one", "1", kNotFound + "{B}/app/.env.pelverin",
                 false, "app/.env.pelverin"},
        EditCase{"a_key", ".ssh/id_rsa", "one", "1", kNotFound + "{B}/.ssh/id_rsa", false, ".ssh/id_rsa"},
        EditCase{"a_key_through_a_link", "keys/id_rsa", "one", "1", kNotFound + "{B}/keys/id_rsa", false,
                 ".ssh/id_rsa"},
        // The system would cut a path at its NUL byte, to a file the check never saw.
        EditCase{"a_nul_cutting_to_the_environment_file", ".env.pelverin\0"s, "one", "1",
                 kNotFound + "{B}/.env.pelverin\0"s, false, ".env.pelverin"},
        EditCase{"a_nul_cutting_to_a_file_outside", "../outside.txt\0/../proj/x.txt"s, "one", "1",
                 kNotFound + "{B}/../outside.txt\0/../proj/x.txt"s, false, "../outside.txt"},
        EditCase{"a_named_pipe", "pipe", "one", "1", kNotFound + "{B}/pipe"}),
    [](const auto& info) { return info.param.name; });

TEST(FileEditor, AWriteKeepsTheFilesInodeOwnerAndMode) {
  rirorer::testing::TempDir root;
  const fs::path file = root.write("x.txt", "short");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  McpStdioClient editor(file_tool_command(file_editor_tool_path(), {root.str()}));
  EXPECT_EQ(call_text(editor.call_tool("modify_file", {{"relative_path", "x.txt"}, {"search", "short"}, {"replace", "longer text"}})),
            "✅ Replaced all occurrences of 'short' with 'longer text' in x.txt.");
  EXPECT_EQ(call_text(editor.call_tool("modify_file", {{"relative_path", "x.txt"}, {"search", "longer text"}, {"replace", "s"}})),
            "✅ Replaced all occurrences of 'longer text' with 's' in x.txt.");
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(root.read("x.txt"), "s");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST(FileEditor, AWriteRefusedForSpaceFailsTheCallAndLeavesTheFileByteForByte) {
  rirorer::testing::TempDir root;
  const std::string original(600, 'a');
  root.write("x.txt", original + "\n");
  // A file-size limit of one block (1024 bytes) on the program alone.
  McpStdioClient editor(file_tool_command(file_editor_tool_path(), {root.str()}, {"bash", "-c", "ulimit -f 1 && exec \"$0\" \"$@\""}));
  const Json result =
      editor.call_tool("modify_file", {{"relative_path", "x.txt"}, {"search", "a"}, {"replace", "bbbb"}});
  EXPECT_EQ(result.value("isError", false), true) << result.dump();
  EXPECT_NE(result["content"][0]["text"].get<std::string>().find("File too large"), std::string::npos) << result.dump();
  EXPECT_EQ(root.read("x.txt"), original + "\n");
  // The server goes on serving.
  EXPECT_EQ(call_text(editor.call_tool("modify_file", {{"relative_path", "x.txt"}, {"search", "\n"}, {"replace", ""}})),
            "✅ Replaced all occurrences of '\n' with '' in x.txt.");
  EXPECT_EQ(root.read("x.txt"), original);
  EXPECT_EQ(editor.close()->code, 0);
}

TEST(FileEditor, ALinkSwappedInWhileEditingNeverLeadsAnEditOutsideTheBaseOrToASecret) {
  rirorer::testing::TempDir root;
  root.write("outside.txt", "one");
  root.write("proj/.env.pelverin", "one");
  root.write("proj/racy.txt", "one");
  const fs::path base = root.path() / "proj";
  // Another process changing the served tree: racy.txt turns, by rename,
  // into a link leading out, a fresh file, a link to the secret, a fresh file...
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    const fs::path racy = base / "racy.txt";
    const fs::path next = base / "next";
    for (int round = 0; !stop; ++round) {
      std::error_code ignored;
      fs::remove(next, ignored);
      if (round % 2 == 0) {
        fs::create_symlink(round % 4 == 0 ? "../outside.txt" : ".env.pelverin", next, ignored);
      } else {
        std::ofstream(next) << "one";
      }
      fs::rename(next, racy, ignored);
      // Where the machine has a core to spare this costs nothing; where it
      // has none the swapper is mostly held here, between whole states,
      // rather than in the middle of writing the next fresh file, which
      // left racy.txt a link while every edit ran.
      std::this_thread::yield();
    }
  });
  McpStdioClient editor(file_tool_command(file_editor_tool_path(), {base.string()}));
  // At least kEdits edits, and on until both kinds were met: on a loaded
  // machine the swapper may hold one state for hundreds of edits in a row.
  constexpr int kEdits = 400;
  constexpr int kMostEdits = 40000;
  int edits = 0;
  int replaced = 0;
  int refused = 0;
  while (edits < kMostEdits && (edits < kEdits || replaced == 0 || refused == 0)) {
    const Json result = editor.call_tool("modify_file", {{"relative_path", "racy.txt"}, {"search", "one"}, {"replace", "two"}});
    const std::string text = call_text(result);
    if (text.starts_with("✅")) ++replaced;
    if (text.starts_with("❌ File not found: ")) ++refused;
    ++edits;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(root.read("outside.txt"), "one");
  EXPECT_EQ(root.read("proj/.env.pelverin"), "one");
  // Fresh files were edited and links refused meanwhile: the race was run, not avoided.
  EXPECT_GT(replaced, 0) << "in " << edits << " edits";
  EXPECT_GT(refused, 0) << "in " << edits << " edits";
}

}  // namespace
}  // namespace rirorer::mcp::tools
