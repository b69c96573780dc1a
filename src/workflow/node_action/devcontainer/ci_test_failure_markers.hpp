#pragma once
// Three questions about the text of a test command's log, each answered
// from a fixed list of markers: does it report failing tests, were the
// tests unable to start because of the environment (a missing command or
// module, a refused connection), were no tests collected at all. The step
// executor asks the last two when it classifies a step; the CI baseline
// verifier asks the first two of the runs with and without the change.
//
// Every marker is searched anywhere in the whole text, caseless, with `^`
// and `$` at every line; `.` never crosses a line end, `\s` does. Classes,
// word boundaries and caseless matching know ASCII only: the markers and the
// log lines they are written for are ASCII. The failure markers are anchored
// at a line start (text before them on the line prevents the match); the
// other two lists match anywhere inside a line and have no word boundaries,
// so "exit code 127" also finds "exit code 1270" and "0 test files" finds
// "10 test files". An empty text answers false to all three.
#include <string_view>

namespace rirorer::workflow::node_action {

bool log_indicates_test_failure(std::string_view log_text);
bool log_indicates_infra_startup_blocker(std::string_view log_text);
bool log_indicates_zero_tests_collected(std::string_view log_text);

}  // namespace rirorer::workflow::node_action
