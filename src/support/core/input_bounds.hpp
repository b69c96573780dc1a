#pragma once
// Bounds on what the worker takes in whole from outside. Each is set above
// what a peer rightly sends (a 100 MB text file, a 50 MB request line, a
// 200 MB task record, a compose file of a few hundred nodes) and well below
// what would exhaust the memory of a machine that builds on it, which costs
// several times its input (a NUL byte goes out as six, a JSON text is parsed
// into a tree, a YAML alias of a few bytes stands for all it names).
//
//   a request line longer than MAX_REQUEST_LINE_BYTES   dropped, read on to its end unkept; an invalid-request error
//   a file larger than MAX_SERVED_FILE_BYTES            its call fails, before it is read when its size at open
//                                                       tells, else once its read passes the bound
//   an HTTP answer whose body, content encodings        its request fails at the first byte past the bound,
//   undone, is longer than MAX_RESPONSE_BODY_BYTES      the transfer stopped there (http::ResponseTooLarge)
//   a YAML document whose value tree, every alias       yaml::load fails (InvalidValueError naming the bound)
//   and merged mapping copied where it stands, holds    before the node past the bound is built (a node past
//   more than MAX_YAML_NODES nodes or more than         MAX_YAML_NODES as its text is first read)
//   MAX_YAML_TEXT_BYTES bytes of scalar text
//   a YAML integer whose decimal form, in whatever     yaml::load fails (InvalidValueError naming the bound)
//   base it is written, has more than                  before converting more than the bound's worth of it
//   MAX_YAML_INT_DIGITS digits
//   a YAML document whose value tree nests deeper      yaml::load fails (InvalidValueError, "YAML document
//   than MAX_YAML_NESTING levels of sequences and      nested too deeply") before the node past the bound
//   mappings                                           is built
//   a YAML file of a repository (a compose file, the   its read fails (OSError naming the file and the bound),
//   run configuration) larger than                     before it is read when its size at open tells, else
//   MAX_YAML_FILE_BYTES                                once its read passes the bound; nothing is parsed
//   a JSON document nested deeper than                 core::parse_json fails while parsing (JsonNestingError
//   MAX_JSON_NESTING levels of arrays and objects      naming the bound), before anything walks the value
//
// The other bounds on outside input stay beside the one piece of code each
// bounds (most are a default of that code's own options, or local to the
// file of their one use); each is listed here by its file (below src/) and
// its name:
//
//   documents
//     workflow/node_action/repo/pr_comments_replies_helper.cpp  MAX_LINE_NESTING
//                                                        levels a line of the review-replies file may nest
//   lists read page by page from a hosting service
//     services/git/hosting/github/github_client.hpp  DEFAULT_MAX_LIST_PAGES
//                                                        pages of one GitHub list, unless its caller sets another
//     services/git/helper/github_client_commit_reader.cpp  COMMIT_HISTORY_MAX_PAGES
//                                                        pages of a branch's history
//     (Bitbucket's lists, and those read through the gh program, are read to
//     their first page only.)
//   the output of a program the worker started
//     support/process/process.hpp  MAX_CAPTURED_BYTES, MAX_LINE_BYTES
//                                                        a captured stream and a streamed line, by default
//     support/agent_sdk/claude_sdk_client.cpp  kDefaultMaxLine, kStderrLineBytes
//                                                        a line of the agent program's output and standard error
//     services/claudecode/detail/agent_options.hpp  DEFAULT_MAX_BUFFER_SIZE
//                                                        that line's bound as the worker sets it
//     support/mcp/stdio_client.cpp  kMaxAnswerLine, kMaxStderrLine
//                                                        a tool server's answer line and standard error line
//     helper/app_runner/compose_log_streams.cpp  kWaitingLineBytes
//                                                        log lines waiting to be passed on
//     services/devcontainer/helpers/devcontainer_cli.hpp  TAIL_LINES, TAIL_BYTES
//                                                        the tail kept of a streamed command's output
//     utils/paths.hpp  LOG_END_BYTES                     the end of a log file read back
//     workflow/node_action/devcontainer/detail/run_log_file.hpp  RUN_LOG_BYTES
//                                                        a run's output file read back
//   downloads
//     utils/constants.hpp  DOWNLOAD_MAX_BYTES            a download, in memory or on disk
//     workflow/node_action/fix_issue/screenshots_collector_detail.hpp
//       PAGE_SOURCE_MAX_EXTRACTED_BYTES, PAGE_SOURCE_MAX_ENTRIES
//                                                        what a page-source archive extracts
//   names
//     workflow/customer_project_manager/task_workspace_spec_resolver.cpp  kMaxFolderNameBytes
//                                                        a part of a repository name from the platform
#include <cstddef>

namespace rirorer::core {

inline constexpr std::size_t MAX_REQUEST_LINE_BYTES = std::size_t{128} << 20;
inline constexpr std::size_t MAX_SERVED_FILE_BYTES = std::size_t{128} << 20;
inline constexpr std::size_t MAX_RESPONSE_BODY_BYTES = std::size_t{256} << 20;
// A node of the value tree takes about 150 bytes, so a document at both
// bounds holds well under 50 MB.
inline constexpr std::size_t MAX_YAML_NODES = 100'000;
inline constexpr std::size_t MAX_YAML_TEXT_BYTES = std::size_t{16} << 20;
// A compose file or a run configuration is a few kilobytes, and a document
// within the node bound written out plainly (a node in 20 to 40 bytes) a
// few megabytes. A file's text is held whole before a node of it is
// counted, and yaml-cpp reads a flow collection begun in block context
// ("[1, 2, ...]") whole, at about 300 bytes a token, before its first node
// comes out (8 MiB of one took 300 MB and 1.8 s), so the text is bounded
// where it is read: 4 MiB, a thousand times a real file, costs at most
// about 150 MB and under a second.
inline constexpr std::size_t MAX_YAML_FILE_BYTES = std::size_t{4} << 20;
// Python's own bound on converting between an integer and its decimal text:
// the conversion costs time growing with the square of the number's length,
// so a longer integer is refused rather than converted.
inline constexpr std::size_t MAX_YAML_INT_DIGITS = 4'300;
// The most levels of arrays and objects a JSON document from outside may nest.
inline constexpr int MAX_JSON_NESTING = 512;
// The most levels of sequences and mappings a YAML document's value tree may
// nest.
inline constexpr int MAX_YAML_NESTING = 256;

}  // namespace rirorer::core
