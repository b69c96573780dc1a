#pragma once
// The model's side of a small coding session with the real agent program:
// the agent reads one file, replaces a text in it with its Edit tool and
// ends with a summary. Each turn follows from the tool results the agent
// sent back, so one script serves any number of sessions.
//
//   api.respond_with(file_edit_responder({"/w/app.py", "\"visitor\"", "\"name\"", "Fixed."}));
//
//   request                                 answer
//   without tools (titles, side questions)  the summary as plain text
//   no result of the read yet               Read of `file_path`
//   no result of the edit yet               Edit of `file_path`: `old_text` -> `new_text`
//   both results there                      the summary, ending the turn
#include <string>

#include "testing/support/chat/fake_model_api.hpp"

namespace rirorer::chat::testing {

struct FileEditScript {
  std::string file_path;  // absolute, as the agent's tools want it
  std::string old_text;
  std::string new_text;
  std::string summary;
};

// The ids of the two scripted tool calls, by which their results are found.
inline constexpr const char* SCRIPT_READ_ID = "toolu_script_read";
inline constexpr const char* SCRIPT_EDIT_ID = "toolu_script_edit";

Responder file_edit_responder(FileEditScript script);

// The model's side of the runner's set-up with the real agent program. In
// the detection run (its prompt names `result_file`) the agent first tries
// to write the runner's compose file, which the protected agent folder
// refuses, then writes the result file with its Write tool; in any other
// run it writes the compose file.
//
//   request                                        answer
//   without tools                                  the summary as plain text
//   no result of the compose file's read yet       Read of `compose_file`
//   detection, no result of the compose attempt    Write of `compose_file`
//   detection, no result of the result write       Write of `result_file`: the found
//                                                    marker, then `markdown`
//   other run, no result of the compose write      Write of `compose_file`: `compose`
//   otherwise                                      the summary, ending the turn
struct RunnerSetupScript {
  std::string result_file;   // absolute, as the prompt names it
  std::string compose_file;  // absolute
  std::string markdown;
  std::string compose;
  std::string summary;
};

inline constexpr const char* SCRIPT_COMPOSE_READ_ID = "toolu_script_compose_read";
inline constexpr const char* SCRIPT_COMPOSE_ATTEMPT_ID = "toolu_script_compose_attempt";
inline constexpr const char* SCRIPT_RESULT_WRITE_ID = "toolu_script_result_write";
inline constexpr const char* SCRIPT_COMPOSE_WRITE_ID = "toolu_script_compose_write";

Responder runner_setup_responder(RunnerSetupScript script);

// The model's side of the checks an agent makes of its own output with the
// validators' tools, before `next` (another script) goes on. The agent
// program offers a tool server's tools on request only, so the model first
// loads both validators with ToolSearch; a run that does not offer them
// goes straight on to `next`.
//
//   request                                          answer
//   without tools                                    left to `next`
//   no result of the search yet                      ToolSearch selecting both validators
//   the validators not among the request's tools     left to `next`
//   no first check of the replies yet                validate_pr_comments_replies
//   no result of the replies file's write yet        Write of `replies_file`: `replies`
//   no second check of the replies yet               validate_pr_comments_replies
//   no check of the documentation yet                validate_documentation_files
//   all checks there                                 left to `next`
struct ValidatorChecksScript {
  std::string replies_file;  // absolute: <workdir>/.pelverin/pr_comments_replies.jsonl
  std::string replies;       // what the agent writes there
};

inline constexpr const char* PR_COMMENTS_VALIDATOR_TOOL = "mcp__pr_comments_validator__validate_pr_comments_replies";
inline constexpr const char* DOCUMENTATION_VALIDATOR_TOOL =
    "mcp__documentation_validator__validate_documentation_files";
inline constexpr const char* SCRIPT_TOOL_SEARCH_ID = "toolu_script_tool_search";
inline constexpr const char* SCRIPT_REPLIES_CHECK_ID = "toolu_script_replies_check";
inline constexpr const char* SCRIPT_REPLIES_WRITE_ID = "toolu_script_replies_write";
inline constexpr const char* SCRIPT_REPLIES_RECHECK_ID = "toolu_script_replies_recheck";
inline constexpr const char* SCRIPT_DOCUMENTATION_CHECK_ID = "toolu_script_documentation_check";

Responder validator_checks_responder(ValidatorChecksScript script, Responder next);

// The model's side of pre-build validation's discovery run (its prompt opens
// with DISCOVERY_PROMPT_HEADING): the agent records the commands it found
// with its Write tool; every other run is left to `next`.
//
//   request                                   answer
//   without the heading                       left to `next`
//   without tools                             the summary as plain text
//   no result of the write yet                Write of `toolchain_file`: `markdown`
//   otherwise                                 the summary, ending the turn
struct ToolchainDiscoveryScript {
  std::string toolchain_file;  // absolute: <workdir>/.pelverin/toolchain.md
  std::string markdown;
  std::string summary;
};

inline constexpr const char* DISCOVERY_PROMPT_HEADING = "# Discover how each repository is built, tested and linted";
inline constexpr const char* SCRIPT_TOOLCHAIN_WRITE_ID = "toolu_script_toolchain_write";

Responder toolchain_discovery_responder(ToolchainDiscoveryScript script, Responder next);

// The same for any agent run whose prompt holds `heading`: the agent writes
// `content` to `file` with its Write tool, the call's id `write_id`, then
// sums up; every other run is left to `next`.
struct PromptWriteScript {
  std::string heading;
  std::string file;  // absolute
  std::string content;
  std::string summary;
  std::string write_id;
};

// The heading of pre-build validation's prompt that fixes a failing test step.
inline constexpr const char* TEST_FIX_PROMPT_HEADING = "# Fix the failing test step";

Responder prompt_write_responder(PromptWriteScript script, Responder next);

}  // namespace rirorer::chat::testing
