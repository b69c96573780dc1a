#pragma once
// A bound on the memory a program under test may take in one allocation:
// past it, its operator new throws std::bad_alloc (programs/bounded_new.cpp,
// preloaded). It works alike in the sanitized build, where an address-space
// bound cannot be used and the sanitizer's own operator new never throws.
//
//   process::run({.argv = {program}, .env = allocation_bound_env(32 << 20)}, ...)
#include <cstddef>
#include <map>
#include <string>

namespace rirorer::testing {

// The variables that put the bound on a child, on top of this program's
// environment.
std::map<std::string, std::string> allocation_bound_env(std::size_t bytes);

}  // namespace rirorer::testing
