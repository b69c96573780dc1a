#pragma once
// Path-string rules shared by the run-folder code: joining and the folder
// part of a path, applied to the text as it is (no normalisation).
#include <string>
#include <string_view>

namespace rirorer::workflow::detail {

// "a" + "b" -> "a/b": one "/" between the parts (none added after a trailing
// "/"), an empty first part gives the second, and an absolute second part
// replaces the first.
inline std::string join_path(std::string_view first, std::string_view second) {
  if (first.empty() || (!second.empty() && second.front() == '/')) return std::string(second);
  std::string out(first);
  if (out.back() != '/') out += '/';
  out += second;
  return out;
}

// Everything before the last "/", without trailing slashes unless it is all
// slashes: "/w/logs/run.log" -> "/w/logs", "run.log" -> "", "/run.log" -> "/".
inline std::string dirname(std::string_view path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) return "";
  std::string head(path.substr(0, cut + 1));
  if (head.find_first_not_of('/') != std::string::npos)
    while (!head.empty() && head.back() == '/') head.pop_back();
  return head;
}

// The last component that is neither empty nor ".": "a/b/" -> "b",
// "a/./" -> "a", "/" -> "".
inline std::string last_component(std::string_view path) {
  while (!path.empty()) {
    std::size_t cut = path.rfind('/');
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (!name.empty() && name != ".") return std::string(name);
    if (cut == std::string_view::npos) return "";
    path = path.substr(0, cut);
  }
  return "";
}

}  // namespace rirorer::workflow::detail
