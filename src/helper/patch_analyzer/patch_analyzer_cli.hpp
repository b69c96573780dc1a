#pragma once
// The patch analyzer's command line:
//   patch_diff_analyzer FILE1 FILE2 [--reviewed-files JSON] [-o|--output PATH] [--pretty]
//
//   usage error (no or one path, unknown option,      usage on `err`           2
//     an option without its value)
//   -h, --help                                         help on `out`            0
//   success                                            the report as JSON on    0
//                                                      `out` with a line end, or
//                                                      the file without one and
//                                                      a line naming PATH
//   failure to read, analyse or write                  the error's message on   1
//                                                      `out`, after "Error: "
// An empty --output value writes to `out`. The report is ASCII JSON on one
// line, indented by two spaces with --pretty.
#include <iosfwd>
#include <string>
#include <vector>

namespace rirorer::helper::patch_analyzer {

// `args` holds the program name first, as argv does.
int run_patch_analyzer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace rirorer::helper::patch_analyzer
