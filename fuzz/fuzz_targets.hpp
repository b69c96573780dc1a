#pragma once
// One entry per parser of outside input, shared by the libFuzzer programs
// (libfuzzer_main.cpp) and the corpus replay under the ordinary sanitized
// build (tests/fuzz/corpus_replay_test.cpp).
//
// Each function takes one input as raw bytes and returns 0. What the parser
// refuses on purpose (a core::Error) is an ordinary outcome and is swallowed;
// every other exception escapes, and a broken property of the parser ends
// the process with a message on stderr: both are findings.
//
//   target           reads the bytes as
//   task_record      a platform reply or a task file (the task and its nested records)
//   run_config       the run-configuration YAML file
//   workflow_config  the workflow configuration JSON file
//   project_paths    the project-paths file, as JSON and as JSON Lines
//   event_stream     a server-sent event stream, whole and in pieces
//   mcp_request      a line a client sends a tool server, over standard input and in process
//   served_path      a path from a model's tool call, judged against a project folder
#include <cstddef>
#include <cstdint>

namespace rirorer::fuzz {

int fuzz_task_record(const std::uint8_t* data, std::size_t size);
int fuzz_run_config(const std::uint8_t* data, std::size_t size);
int fuzz_workflow_config(const std::uint8_t* data, std::size_t size);
int fuzz_project_paths(const std::uint8_t* data, std::size_t size);
int fuzz_event_stream(const std::uint8_t* data, std::size_t size);
int fuzz_mcp_request(const std::uint8_t* data, std::size_t size);
int fuzz_served_path(const std::uint8_t* data, std::size_t size);

}  // namespace rirorer::fuzz
