#pragma once
// A unified diff (PatchSet's reading, patch_set.hpp) applied to the files of
// one folder, `repo_dir`. A diff's path is taken below the folder with every
// leading "/" removed; a path that leads outside the folder, after "..", and
// symbolic links are resolved, is refused with a core::Error naming the path
// before its file is read. Since a name may lead elsewhere a moment after it
// was judged (a link swapped in), each file is opened once and refused the
// same way when the opened file lies outside; it is read and written through
// that descriptor. A file that does not exist is created, when it is
// written, in its folder opened and judged likewise, never through a link
// standing at its own name:
//   not a regular file (a pipe, a device)   -> core::OSError
//   something at the name of a new file by
//   the time it is written (a link too)     -> core::FileExistsError
//
// apply_patch_to_file_with_patch_set: each patched file in turn is read
// (UTF-8, CR LF and a lone CR as LF; no lines when it does not exist), its
// hunks are applied to its lines, and it is written back (no folder is
// created). A hunk is placed by its source start, moved by the number of
// lines the file's earlier hunks added or took away. Its source lines must
// equal the lines at that place with white space at either end of every
// line ignored; removals are taken out from the last up (a line beyond the
// file's end is skipped), then additions put in at their target line (past
// the end: at the end; before the first line: at the top).
//   hunk without source lines on a file with lines
//                      -> core::Error: the new file exists
//   lines at the hunk's place unequal
//                      -> core::Error naming <repo_dir>/<path>
// The first error ends the call: files of earlier sections stay written, the
// file at hand keeps its old text, later ones are not touched.
//
// apply_patch_to_file_with_patch_applier: the same diff applied strictly:
// each hunk's source lines must stand exactly, line endings included, at
// the line its header states, in order, with no offset and no fuzz. Every
// file is worked out before the first is written, so a failure leaves every
// file as it was:
//   a hunk that does not fit
//                      -> core::Error naming the hunk's header and
//                         <repo_dir>/<path>
//   a "--- /dev/null" section on a file that holds lines
//                      -> core::Error naming <repo_dir>/<path> as existing
//
// Errors of the parser, of the file system and of UTF-8 decoding pass through.
#include <string>
#include <string_view>

namespace rirorer::ai_v2::ai_tools {

void apply_patch_to_file_with_patch_set(std::string_view diff_str, const std::string& repo_dir);
void apply_patch_to_file_with_patch_applier(std::string_view diff_str, const std::string& repo_dir);

// A trial by hand: prints the sample diff as the parser reads it back.
void apply_changes();

// The sample diff of apply_changes: one file, one hunk, made for a text of
// four lines; it adds a line after the first and takes away the last.
extern const std::string_view SAMPLE_DIFF_STR;

}  // namespace rirorer::ai_v2::ai_tools
