/*
 * Runs the patch comparison as a command: it parses the arguments, has PatchDiffAnalyzer produce a
 * report, and prints the report or saves it to a file. run_patch_analyzer() turns every outcome it
 * handles into an exit status: 0 for success or help, 1 for a failed analysis or write, 2 for
 * wrong usage. The steps below it signal failure by throwing.
 */
#include "helper/patch_analyzer/patch_analyzer_cli.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include <CLI/CLI.hpp>

#include "helper/patch_analyzer/patch_diff_analyzer.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

constexpr int EXIT_SUCCESS_STATUS = 0;
constexpr int EXIT_ERROR_STATUS = 1;
constexpr int EXIT_USAGE_STATUS = 2;

struct AnalyzerArguments {
  std::string file1;
  std::string file2;
  // An empty text here or in `output` means the option was not given.
  std::string reviewed_files;
  std::string output;
  bool pretty = false;
};

// The options hold references to the fields of `arguments`, which parse() fills in later, so the
// struct must outlive the parse.
void declare_arguments(CLI::App& app, AnalyzerArguments& arguments) {
  app.add_option("file1", arguments.file1, "Path to first patch/diff file (real changes)")->required();
  app.add_option("file2", arguments.file2, "Path to second patch/diff file (LLM generated changes)")->required();
  app.add_option("--reviewed-files", arguments.reviewed_files, "Path to JSON file containing reviewed files");
  app.add_option("-o,--output", arguments.output, "Output JSON file path (default: stdout)");
  app.add_flag("--pretty", arguments.pretty, "Pretty print JSON output");
}

// Creates or replaces the file with exactly `text`.
void write_output_file(const std::string& path, const std::string& text) {
  const auto fail = [&path](int error) {
    throw core::OSError("Error writing " + path + ": " + std::strerror(error));
  };
  // An existing file is emptied at once, so a write that fails later leaves a partial file. The
  // process's umask narrows the mode 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    // write() may accept only part of the bytes. If 4096 of 10000 are taken, the next round starts
    // at offset 4096 and asks for the remaining 5904.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may overwrite errno.
      const int error = errno;
      ::close(fd);
      fail(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on closing, so this result decides too whether
  // the file counts as saved.
  if (::close(fd) != 0) fail(errno);
}

// Reads, analyses and writes; errors pass to the caller.
void analyze_and_write(const AnalyzerArguments& arguments, std::ostream& out) {
  const PatchDiffAnalyzer analyzer(arguments.file1, arguments.file2, arguments.reviewed_files, out);
  const core::Json report = analyzer.analyze();
  core::DumpsOptions options;
  if (arguments.pretty) options.indent = 2;
  // The complete text exists before the output file is opened, so a failed analysis leaves an
  // earlier report untouched.
  const std::string text = core::json_dumps(report, options);
  if (arguments.output.empty()) {
    out << text << "\n";
    return;
  }
  write_output_file(arguments.output, text);
  out << "Results saved to " << arguments.output << "\n";
}

}  // namespace

int run_patch_analyzer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Analyze similarity between patch/diff files", "patch_diff_analyzer"};
  app.failure_message(CLI::FailureMessage::help);
  AnalyzerArguments arguments;
  declare_arguments(app, arguments);
  // The parser takes the arguments last first, without the program's own
  // path: the usage names the program, wherever it was started from.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // After the reversal the program's path is last: {"tool", "p1", "p2"} becomes {"p2", "p1"}. The
  // test guards an empty list, on which pop_back() is undefined.
  if (!reversed.empty()) reversed.pop_back();
  try {
    // Help is reported as an exception derived from ParseError, so its handler has to come first
    // or a request for help would end with status 2. The value app.exit() returns is ignored in
    // favour of the statuses above.
    app.parse(reversed);
  } catch (const CLI::CallForHelp& help) {
    app.exit(help, out, err);
    return EXIT_SUCCESS_STATUS;
  } catch (const CLI::ParseError& error) {
    app.exit(error, out, err);
    return EXIT_USAGE_STATUS;
  }
  try {
    analyze_and_write(arguments, out);
  } catch (const std::exception& error) {
    // Failures after parsing go to `out`, the stream that also carries the report; a caller tells
    // them apart by the status.
    out << "Error: " << error.what() << "\n";
    return EXIT_ERROR_STATUS;
  }
  return EXIT_SUCCESS_STATUS;
}

}  // namespace rirorer::helper::patch_analyzer
