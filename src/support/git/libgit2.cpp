/*
 * Bridges libgit2's C conventions to C++: negative statuses become exceptions, ids become strings,
 * and the name checks start the library themselves.
 */
#include "support/git/libgit2.hpp"

#include <mutex>

namespace rirorer::git {

void ensure_libgit2() {
  static std::once_flag started;
  std::call_once(started, [] { git_libgit2_init(); });
}

void check(int rc, std::string_view what) {
  if (rc >= 0) return;
  const git_error* last = git_error_last();
  std::string message = last && last->message ? last->message : std::string(what) + " failed";
  throw Libgit2Error(rc, message);
}

std::string oid_text(const git_oid& oid) {
  char text[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(text, sizeof text, &oid);
  return text;
}

bool branch_name_is_valid(std::string_view name) {
  ensure_libgit2();
  // The C call needs a terminated string, which a view does not promise.
  const std::string text(name);
  int valid = 0;
  return !text.empty() && git_branch_name_is_valid(&valid, text.c_str()) == 0 && valid != 0;
}

bool remote_name_is_valid(std::string_view name) {
  ensure_libgit2();
  const std::string text(name);
  int valid = 0;
  // The empty test must stay first, since front() on an empty string is undefined; a failed call
  // also counts as invalid.
  return !text.empty() && text.front() != '-' && git_remote_name_is_valid(&valid, text.c_str()) == 0 && valid != 0;
}

}  // namespace rirorer::git
