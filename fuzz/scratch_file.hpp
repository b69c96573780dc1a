#pragma once
// The parsers of configuration files read a path, not bytes: the fuzz
// targets write each input into one folder of their own, made under the
// system's temporary folder on first use and removed when the process ends.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rirorer::fuzz {

// The folder itself, for a target that lays out a tree of its own in it.
std::string scratch_folder();

// Writes the bytes to <the folder>/<name> (replacing what was there) and
// returns the file's path.
std::string write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// Ends the process with `what` on stderr: a property of a parser failed.
[[noreturn]] void property_failed(const std::string& what);

}  // namespace rirorer::fuzz
