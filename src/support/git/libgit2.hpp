#pragma once
// The thin owning layer over libgit2: the library is started once, every
// object it hands out is owned by a handle that frees it, and a failing call
// becomes a Libgit2Error carrying libgit2's own words. Only the git service
// includes this header; no other header names a libgit2 type.
#include <git2.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/core/errors.hpp"

namespace rirorer::git {

// A failed libgit2 call. Not a core::RuntimeError: callers that sort
// failures of the git program (which are) tell the two apart.
class Libgit2Error : public core::Error {
 public:
  Libgit2Error(int code, const std::string& message) : core::Error(message), code_(code) {}
  const char* kind() const noexcept override { return "Libgit2Error"; }
  // libgit2's error code (GIT_ENOTFOUND, GIT_EEXISTS, ...).
  int code() const noexcept { return code_; }
  bool not_found() const noexcept { return code_ == GIT_ENOTFOUND; }

 private:
  int code_;
};

// Starts libgit2 on first use (thread-safe); it stays started for the
// program's life.
void ensure_libgit2();

// Returns when `rc` is 0 or more; otherwise throws Libgit2Error with the
// message of libgit2's last error (or one naming `what` when it left none).
void check(int rc, std::string_view what);

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const noexcept { Free(object); }
};
template <class T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using RepositoryHandle = Handle<git_repository, git_repository_free>;
using ReferenceHandle = Handle<git_reference, git_reference_free>;
using ObjectHandle = Handle<git_object, git_object_free>;
using CommitHandle = Handle<git_commit, git_commit_free>;
using TreeHandle = Handle<git_tree, git_tree_free>;
using IndexHandle = Handle<git_index, git_index_free>;
using SignatureHandle = Handle<git_signature, git_signature_free>;
using DiffHandle = Handle<git_diff, git_diff_free>;
using RemoteHandle = Handle<git_remote, git_remote_free>;

// A libgit2 buffer that frees itself.
struct Buffer {
  git_buf buf = GIT_BUF_INIT;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { git_buf_dispose(&buf); }
  std::string text() const { return buf.ptr ? std::string(buf.ptr, buf.size) : std::string(); }
};

// The 40-digit hexadecimal form of an object id.
std::string oid_text(const git_oid& oid);

// libgit2's rule for a branch name (no leading "-", no "..", not "HEAD", ...).
bool branch_name_is_valid(std::string_view name);
// libgit2's rule for a remote name, and no leading "-".
bool remote_name_is_valid(std::string_view name);

}  // namespace rirorer::git
