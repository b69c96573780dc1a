#pragma once
// Whether this build targets Windows; fixed when the worker is compiled.

namespace rirorer::utils {

constexpr bool is_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace rirorer::utils
