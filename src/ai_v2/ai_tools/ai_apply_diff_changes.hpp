#pragma once
// A trial of letting a chat model apply a unified diff by calling a tool.
// The model ("gpt-4o-mini" on the OpenAI API; key and endpoint from
// OPENAI_API_KEY and OPENAI_BASE_URL, the key kept out of every log) is
// offered the tool "apply_file_changes" with one text parameter,
// "unified_diff_format", and asked to change the title of a sample page.
//
// apply_file_changes(diff, out)
//   prints a line announcing the diff and the diff as received, then applies
//   it to APPLY_CHANGES_REPO_DIR with apply_patch_to_file_with_patch_set; it
//   gives nothing back
//
// apply_changes(http, out)
//   one model call with the system, page and request messages; then each tool
//   call of the reply in the reply's order, chosen by its lower-cased name
//   ("Apply_File_Changes" runs the tool); then "end" on a line of its own
//     model call fails              -> its error; no tool runs
//     a call of another name (a
//     trailing blank included)      -> core::KeyError naming it; the calls
//                                      before it stay applied, "end" is not
//                                      printed
//     a call without a text
//     "unified_diff_format"         -> core::InvalidValueError
//     the applier fails             -> its error, as above
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace rirorer::http {
class HttpClient;
}
namespace rirorer::chat {
struct ToolCall;
struct ToolSpec;
}  // namespace rirorer::chat

namespace rirorer::ai_v2::ai_tools {

// The folder the tool applies every diff to, below the current folder. The
// folder is not created: a diff for a file in it fails while it is missing.
inline constexpr std::string_view APPLY_CHANGES_REPO_DIR = "tmp/test_apply_changes";

// The conversation's three messages: the instructions with their diff
// examples (57 lines), the sample page as it stands, and the request.
extern const std::string_view APPLY_CHANGES_SYSTEM_MESSAGE;
extern const std::string_view APPLY_CHANGES_PAGE_MESSAGE;
extern const std::string_view APPLY_CHANGES_REQUEST_MESSAGE;

chat::ToolSpec apply_file_changes_tool();
void apply_file_changes(const std::string& unified_diff_format, std::ostream& out);
// Runs the tool with a tool call's arguments.
void invoke_apply_file_changes(const chat::ToolCall& call, std::ostream& out);

void apply_changes(std::shared_ptr<http::HttpClient> http, std::ostream& out);

}  // namespace rirorer::ai_v2::ai_tools
