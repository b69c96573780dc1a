#pragma once
// A stand-in for the outside program gpte: a bash script in a folder of its
// own that, per run, prints scripted questions, reads the answers, records
// what it was given and leaves a start script "run.sh" (mode 0755) in the
// project folder, or none. Its path is the generator's `program`.
//
//   testing::FakeGpte gpte({{.steps = {ask("Do you want to execute this code? "), pause(0.5)},
//                            .run_script = "#!/bin/bash\nexec sleep 60\n"}});
//   settings.program = gpte.program();
//   ... the generator runs it ...
//   gpte.calls()[0].args     // the arguments after the program, one element each
//
// Run n follows runs[n - 1]; runs beyond the list follow the last entry.
// Every process a run starts has the fake's path in its command line, so
// testing::processes_naming(gpte.folder()) finds what a run left behind.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

struct FakeGpteStep {
  std::string text;            // printed as it is (no line end added)
  bool reads_answer = false;   // then one line is read and recorded
  bool is_command = false;     // `text` is run instead, as bash code
  double pause_seconds = 0.0;  // a pause instead of text
};

// Prints `question`, then reads and records one line.
inline FakeGpteStep ask(std::string question) { return {std::move(question), true, false, 0.0}; }
// Prints `text`.
inline FakeGpteStep say(std::string text) { return {std::move(text), false, false, 0.0}; }
inline FakeGpteStep pause(double seconds) { return {{}, false, false, seconds}; }
// Runs bash code in the fake, which sees $project (the first argument) and
// $folder (the fake's folder); what it prints is gpte's output.
inline FakeGpteStep shell(std::string code) { return {std::move(code), false, true, 0.0}; }

struct FakeGpteRun {
  std::vector<FakeGpteStep> steps;
  // Written to <project>/run.sh (mode 0755) after the steps; none: no file.
  std::optional<std::string> run_script;
  // After the steps, keeps its output open with a sleeping child.
  bool hold_output = false;
  // After the steps, starts a sleeping child in the background, its output
  // elsewhere, and ends without waiting for it.
  bool leave_child = false;
};

struct FakeGpteCall {
  std::vector<std::string> args;
  std::optional<std::string> gpte_test_mode;  // GPTE_TEST_MODE, when set
  std::optional<std::string> prompt;          // <project>/prompt at the start, when there
  std::vector<std::string> answers;           // the lines read
};

class FakeGpte {
 public:
  explicit FakeGpte(std::vector<FakeGpteRun> runs);

  std::string program() const;
  const std::filesystem::path& folder() const { return dir_.path(); }
  // One per run so far, in order.
  std::vector<FakeGpteCall> calls() const;

 private:
  TempDir dir_;
};

}  // namespace rirorer::testing
