// The scoped clients of the file tool servers against the real server
// programs on temporary project folders: the tools each scope offers, what
// reaches the servers (the project path, the environment), the debug lines,
// and that no server outlives its scope on any way out.
#include "workflow/node_action/agent/mcp_nodes/utils.hpp"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fakes/support/process/recording_child_observer.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/program_location.hpp"
#include "utils/sanitizer_utils.hpp"

namespace rirorer::workflow::node_action {
namespace {

using core::Json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Keeps the order in which the scope offers its tools, so the tests can check that order as well
// as the names.
std::vector<std::string> tool_names(const McpClientScope& scope) {
  std::vector<std::string> names;
  for (const auto& tool : scope.get_tools()) names.push_back(tool.spec.name);
  return names;
}

// The result refers into the vector passed in, so that vector must stay alive while the tool is in
// use. An unknown name throws, which fails a test at once and avoids a call on nothing.
const graph_utils::AgentTool& tool_named(const std::vector<graph_utils::AgentTool>& tools, const std::string& name) {
  for (const auto& tool : tools)
    if (tool.spec.name == name) return tool;
  throw std::runtime_error("no tool " + name);
}

class FileToolClients : public ::testing::Test {
 protected:
  // project_ is derived from root_, so root_ has to stay declared before it. The file gives the
  // editor something to change.
  FileToolClients() : project_(root_.path() / "proj") { root_.write("proj/src/app.js", "const a = 1;\n"); }

  // Picks out the servers by the project folder they were given, which also keeps servers of other
  // folders out of the count.
  std::vector<std::string> servers_left() const { return rirorer::testing::processes_naming(project_); }

  rirorer::testing::TempDir root_;
  std::filesystem::path project_;
  rirorer::testing::LogCapture log_{"root", logging::DEBUG};
};

TEST_F(FileToolClients, TheServersLieInTheProgramsToolFolder) {
  // The expected paths are worked out from the program's own data folder, so they do not depend on
  // the directory in which the test is run.
  const auto tools = utils::program_data_dir() / "mcp" / "tools";
  EXPECT_EQ(file_reader_tool_path(), (tools / "file_reader_tool").string());
  EXPECT_EQ(file_editor_tool_path(), (tools / "file_editor_tool").string());
  EXPECT_TRUE(std::filesystem::path(file_reader_tool_path()).is_absolute());
}

TEST_F(FileToolClients, TheReaderScopeOffersTheReadersToolsAndNamesItsServer) {
  {
    // The inner block sets the lifetime: the server runs as long as the scope object lives, and
    // the checks after the block see the state once it has been destroyed.
    const McpClientScope scope = file_reader_mcp_client(project_.string());
    EXPECT_THAT(tool_names(scope), ElementsAre("list_directory", "get_file_content"));
    EXPECT_THAT(servers_left(), SizeIs(1));
  }
  EXPECT_THAT(log_.lines_of("root"), ElementsAre("DEBUG FILE_READER_TOOL PATH: " + file_reader_tool_path() +
                                                 ", PROJECT_PATH: " + project_.string()));
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(FileToolClients, TheReaderAndWriterScopeAddsModifyFileAndNamesOnlyTheEditor) {
  {
    // Two servers run behind this one scope. Their tools come as one list, the reader's two first
    // and the editor's after them.
    const McpClientScope scope = file_reader_and_writer_mcp_client(project_.string());
    EXPECT_THAT(tool_names(scope), ElementsAre("list_directory", "get_file_content", "modify_file"));
    // The list is held in a local because modify refers to an element of it.
    const auto tools = scope.get_tools();
    const auto& modify = tool_named(tools, "modify_file");
    // Comparing the dumped text also fixes the order of the required names.
    EXPECT_EQ(modify.spec.parameters.at("required").dump(), R"(["relative_path","search","replace"])");
    EXPECT_EQ(modify.call({{"relative_path", "src/app.js"}, {"search", "1"}, {"replace", "2"}}),
              "✅ Replaced all occurrences of '1' with '2' in src/app.js.");
    EXPECT_THAT(servers_left(), SizeIs(2));
  }
  // Read from disk after the scope has closed, so the edit was made by the server in the project
  // folder and not just reported.
  EXPECT_EQ(root_.read("proj/src/app.js"), "const a = 2;\n");
  // The single line names the editor, although the reader was started too.
  EXPECT_THAT(log_.lines_of("root"), ElementsAre("DEBUG FILE_EDITOR_TOOL PATH: " + file_editor_tool_path() +
                                                 ", PROJECT_PATH: " + project_.string()));
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(FileToolClients, AProjectPathWithBlanksAndQuotesReachesTheServerIntact) {
  // Blanks, both kinds of quotes, a dollar sign and a semicolon are characters that a shell would
  // split on or expand. If the path went through a shell line unquoted, the server would get a
  // different folder.
  const std::string odd = "a \"double\" and 'single' quoted $HOME; folder";
  root_.write(odd + "/x.js", "x\n");
  // The file in lib shows that a path relative to the project still works below such a folder:
  // listing lib gives y.js and not x.js.
  root_.write(odd + "/lib/y.js", "y\n");
  const McpClientScope scope = file_reader_mcp_client((root_.path() / odd).string());
  const auto tools = scope.get_tools();
  EXPECT_EQ(tool_named(tools, "list_directory").call({{"path", "lib"}}), "[FILE] y.js");
  EXPECT_EQ(tool_named(tools, "get_file_content").call({{"relative_path", "x.js"}}), "x\n");
}

TEST_F(FileToolClients, AnErrorResultThrowsItsTextAndAToolOfAClosedScopeRefuses) {
  // Declared outside the block so that the tools outlive their scope. They can still be called
  // after that and must then refuse.
  std::vector<graph_utils::AgentTool> tools;
  {
    const McpClientScope scope = file_reader_mcp_client(project_.string());
    tools = scope.get_tools();
    // The server answered, but with an error, so the exception is a RuntimeError with the server's
    // own text. A closed scope, tested below, gives a ConnectionError, and a caller can tell the
    // two apart.
    EXPECT_THAT([&] { tool_named(tools, "get_file_content").call({{"relative_path", "nope.js"}}); },
                ::testing::ThrowsMessage<core::RuntimeError>("'" + project_.string() +
                                                             "/nope.js': No such file or directory"));
  }
  EXPECT_THROW(tool_named(tools, "list_directory").call(Json::object()), core::ConnectionError);
}

TEST_F(FileToolClients, AFailureInsideTheScopeLeavesNoServer) {
  // The exception is thrown while both servers run. Unwinding destroys the scope, and that has to
  // end them before the exception reaches the check.
  EXPECT_THROW(
      {
        const McpClientScope scope = file_reader_and_writer_mcp_client(project_.string());
        EXPECT_THAT(servers_left(), SizeIs(2));
        throw std::runtime_error("the model failed");
      },
      std::runtime_error);
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(FileToolClients, APathThatIsNoFolderFailsTheOpeningBeforeTheScopeRuns) {
  // The path exists but is a file, so the refusal comes from the server itself after it has
  // started.
  const std::string file = (project_ / "src" / "app.js").string();
  // Stays false, because the client function throws before it returns a scope.
  bool entered = false;
  try {
    const McpClientScope scope = file_reader_and_writer_mcp_client(file);
    entered = true;
    FAIL() << "opened";
  } catch (const core::ConnectionError& error) {
    // The reader fails first, so the message names it and not the editor. It also passes on the
    // exit code and the server's last error output, which holds the real cause.
    EXPECT_THAT(error.what(), HasSubstr("The tool server file_reader_tool ended (exit code 1) before it answered "
                                        "initialize; its last error output:\n" +
                                        file + " is not a valid directory."));
  }
  EXPECT_FALSE(entered);
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(FileToolClients, AnAbsentProjectPathFailsBeforeAnyServerStarts) {
  EXPECT_THROW(file_reader_mcp_client(std::nullopt), core::InvalidValueError);
  EXPECT_THROW(file_reader_and_writer_mcp_client(std::nullopt), core::InvalidValueError);
  // The path is logged before it is checked, so both lines appear, with None in place of a path.
  EXPECT_THAT(log_.lines_of("root"),
              ElementsAre("DEBUG FILE_READER_TOOL PATH: " + file_reader_tool_path() + ", PROJECT_PATH: None",
                          "DEBUG FILE_EDITOR_TOOL PATH: " + file_editor_tool_path() + ", PROJECT_PATH: None"));
  // The process logger has no lines at all, which shows that the check came before any start.
  EXPECT_THAT(log_.lines_of("rirorer.process"), IsEmpty());
}

TEST_F(FileToolClients, TheRegistrysCleanUpOnASignalEndsTheServersOfAnOpenScope) {
  // The observer must exist before the scope opens, or it would miss the start of the servers.
  rirorer::testing::RecordingChildObserver observer;
  const McpClientScope scope = file_reader_and_writer_mcp_client(project_.string());
  const std::vector<pid_t> servers = observer.started();
  ASSERT_THAT(servers, SizeIs(2));
  // A negative process id addresses the whole process group, so this works only if each server
  // leads a group of its own.
  for (const pid_t server : servers) ASSERT_EQ(::kill(-server, SIGTERM), 0);
  const auto tools = scope.get_tools();
  // The next call finds the server gone and reports how it ended. Signal 15 in the text shows that
  // the cause was read from the process and not guessed.
  EXPECT_THAT([&] { tool_named(tools, "list_directory").call(Json::object()); },
              ::testing::ThrowsMessage<core::ConnectionError>(HasSubstr("(signal 15 (SIGTERM))")));
  EXPECT_THAT([&] { tool_named(tools, "modify_file").call(Json::object()); },
              ::testing::Throws<core::ConnectionError>());
  EXPECT_THAT(servers_left(), IsEmpty());
}

TEST_F(FileToolClients, TheServersGetNoSecret) {
  const std::string canary = "canary-4f1d-secret-value";
  utils::register_secret(canary);
  // The registered value sits inside a longer one, under a name that gives no hint of it. A filter
  // that looked at names, or at whole values, would let it through.
  rirorer::testing::ScopedEnv holder("SOME_SETTING", ("url-with-" + canary).c_str());
  // This value is not registered here, so the variable has to be held back because of its name.
  rirorer::testing::ScopedEnv token("GITHUB_TOKEN", "ghp_file_tool_client_test");
  // An ordinary variable must still arrive. Without this check, an empty environment would pass
  // the other two.
  rirorer::testing::ScopedEnv plain("FILE_TOOL_CLIENT_MARK", "plain");
  // Opened after the variables are set, because a child process gets its environment when it
  // starts.
  const McpClientScope scope = file_reader_and_writer_mcp_client(project_.string());
  // Reads the environments of running processes, so the scope has to stay open until this is done.
  const auto environments = rirorer::testing::environments_of_processes_naming(project_);
  ASSERT_THAT(environments, SizeIs(2));
  for (const auto& environment : environments) {
    EXPECT_THAT(environment, Contains("FILE_TOOL_CLIENT_MARK=plain"));
    EXPECT_THAT(environment, Each(Not(HasSubstr(canary))));
    EXPECT_THAT(environment, Each(Not(HasSubstr("GITHUB_TOKEN"))));
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action
