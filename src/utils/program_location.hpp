#pragma once
// Where the running program lives, and the data installed beside it.
//
//   <prefix>/bin/<program>            the applications (the build's bin/ too)
//   <prefix>/share/rirorer/<folder>   data read at run time: the skills
//                                     plugin, the sub-agent texts
//
// The build copies the data into <build>/share/rirorer and the install step
// into <install prefix>/share/rirorer, so both trees look alike.
#include <filesystem>

namespace rirorer::utils {

// The folder above the one that holds the running executable
// (/proc/self/exe, links followed). Throws OSError when it cannot be read.
std::filesystem::path program_prefix();

// program_prefix() / "share" / "rirorer".
std::filesystem::path program_data_dir();

}  // namespace rirorer::utils
