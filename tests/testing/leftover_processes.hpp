#pragma once
// What a run left behind: the processes of this machine whose command line
// names a folder of the run (a zombie's command line is empty, so an ended
// child that is not reaped yet does not count).
//
//   EXPECT_THAT(testing::processes_naming(workdir), ::testing::IsEmpty());
#include <filesystem>
#include <string>
#include <vector>

namespace rirorer::testing {

// The command lines (arguments joined by NUL bytes) that hold `folder`.
std::vector<std::string> processes_naming(const std::filesystem::path& folder);

// The environments (NAME=value entries) of those processes, one list each.
std::vector<std::vector<std::string>> environments_of_processes_naming(const std::filesystem::path& folder);

}  // namespace rirorer::testing
