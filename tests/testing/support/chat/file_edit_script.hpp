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

}  // namespace rirorer::chat::testing
