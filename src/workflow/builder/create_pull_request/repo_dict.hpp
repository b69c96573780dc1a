#pragma once
// Per-repository values of a task's graph state: an insertion-ordered mapping
// keyed by repository name, and the immutable pull-request state of one
// repository.
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/record_text.hpp"
#include "support/core/errors.hpp"

// Records of the hosting-service layer, carried whole and never read here.
namespace rirorer::services::git {
struct PullRequestData;
}  // namespace rirorer::services::git
namespace rirorer::services::git::helper {
struct CommentReply;
}  // namespace rirorer::services::git::helper

namespace rirorer::data {

// A repository name as the task's customer project knows it.
using RepoName = std::string;

// A mapping from repository name to V that keeps the order in which names
// were first inserted: iteration, logs and the order in which pull requests
// are posted follow it. Replacing a value keeps its position. Few entries
// are expected (one per repository), so lookups are linear.
template <class V>
class RepoDict {
 public:
  using value_type = std::pair<RepoName, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  RepoDict() = default;
  RepoDict(std::initializer_list<value_type> entries) {
    for (const auto& [name, value] : entries) set(name, value);
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The value, or null when the name is not in the mapping.
  const V* find(std::string_view name) const {
    for (const auto& entry : entries_)
      if (entry.first == name) return &entry.second;
    return nullptr;
  }
  // The value, or `fallback` when the name is not in the mapping.
  V get(std::string_view name, V fallback) const {
    const V* value = find(name);
    return value ? *value : std::move(fallback);
  }
  std::optional<V> get(std::string_view name) const {
    const V* value = find(name);
    return value ? std::optional<V>(*value) : std::nullopt;
  }
  // The value; a KeyError when the name is not in the mapping.
  const V& at(std::string_view name) const {
    if (const V* value = find(name)) return *value;
    throw core::KeyError(repr(name));
  }

  // Inserts at the end, or replaces the value in its place.
  void set(RepoName name, V value) {
    for (auto& entry : entries_)
      if (entry.first == name) {
        entry.second = std::move(value);
        return;
      }
    entries_.emplace_back(std::move(name), std::move(value));
  }
  bool erase(std::string_view name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == name) {
        entries_.erase(it);
        return true;
      }
    return false;
  }

  std::vector<RepoName> names() const {
    std::vector<RepoName> out;
    for (const auto& entry : entries_) out.push_back(entry.first);
    return out;
  }
  std::vector<V> values() const {
    std::vector<V> out;
    for (const auto& entry : entries_) out.push_back(entry.second);
    return out;
  }

  bool operator==(const RepoDict&) const = default;

 private:
  std::vector<value_type> entries_;
};

// {'name': value, ...} in insertion order.
template <class V>
std::string repr(const RepoDict<V>& dict) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : dict) {
    if (!first) out += ", ";
    first = false;
    out += repr(name) + ": " + repr(value);
  }
  return out + "}";
}

// The commit text the coding agent wrote for one repository.
struct CommitDescriptionInfo {
  std::string commit_message;  // the commit's message; also a new pull request's title
  std::string description;     // handed to the pull-request body

  bool operator==(const CommitDescriptionInfo&) const = default;
};

std::string repr(const CommitDescriptionInfo& info);

using PullRequestDataPtr = std::shared_ptr<const services::git::PullRequestData>;
using CommentReplyPtr = std::shared_ptr<const services::git::helper::CommentReply>;

// The fields of a RepoPullRequestState, for building one by field name.
struct RepoPullRequestFields {
  std::optional<std::string> branch_name;
  bool has_commit_to_push = false;
  std::optional<std::string> pr_url;
  std::optional<std::string> pr_title;
  std::optional<std::int64_t> pr_number;
  std::vector<CommentReplyPtr> comment_replies;
  std::optional<CommitDescriptionInfo> commit_description_info;
  PullRequestDataPtr pull_request_data;  // null when absent
};

// The fields to change in RepoPullRequestState::with_update(). Each setter
// names one field; a field not named keeps its value. Passing std::nullopt or
// nullptr clears an optional field.
class RepoPullRequestChanges {
 public:
  RepoPullRequestChanges& branch_name(std::optional<std::string> value) {
    return put(&RepoPullRequestFields::branch_name, std::move(value), kBranchName);
  }
  RepoPullRequestChanges& has_commit_to_push(bool value) {
    return put(&RepoPullRequestFields::has_commit_to_push, value, kHasCommitToPush);
  }
  RepoPullRequestChanges& pr_url(std::optional<std::string> value) {
    return put(&RepoPullRequestFields::pr_url, std::move(value), kPrUrl);
  }
  RepoPullRequestChanges& pr_title(std::optional<std::string> value) {
    return put(&RepoPullRequestFields::pr_title, std::move(value), kPrTitle);
  }
  RepoPullRequestChanges& pr_number(std::optional<std::int64_t> value) {
    return put(&RepoPullRequestFields::pr_number, value, kPrNumber);
  }
  RepoPullRequestChanges& comment_replies(std::vector<CommentReplyPtr> value) {
    return put(&RepoPullRequestFields::comment_replies, std::move(value), kCommentReplies);
  }
  RepoPullRequestChanges& commit_description_info(std::optional<CommitDescriptionInfo> value) {
    return put(&RepoPullRequestFields::commit_description_info, std::move(value), kCommitDescriptionInfo);
  }
  RepoPullRequestChanges& pull_request_data(PullRequestDataPtr value) {
    return put(&RepoPullRequestFields::pull_request_data, std::move(value), kPullRequestData);
  }

  // `base` with the named fields replaced.
  RepoPullRequestFields apply_to(RepoPullRequestFields base) const;

 private:
  enum : unsigned {
    kBranchName = 1u << 0,
    kHasCommitToPush = 1u << 1,
    kPrUrl = 1u << 2,
    kPrTitle = 1u << 3,
    kPrNumber = 1u << 4,
    kCommentReplies = 1u << 5,
    kCommitDescriptionInfo = 1u << 6,
    kPullRequestData = 1u << 7,
  };
  template <class T>
  RepoPullRequestChanges& put(T RepoPullRequestFields::*field, T value, unsigned bit) {
    values_.*field = std::move(value);
    named_ |= bit;
    return *this;
  }
  RepoPullRequestFields values_;
  unsigned named_ = 0;
};

// One repository's branch, commit and pull-request state in a task's run.
// Immutable: a change is a new record made with with_update(), and a node
// that changes an entry returns the whole RepoDict.
class RepoPullRequestState {
 public:
  using Fields = RepoPullRequestFields;
  using Changes = RepoPullRequestChanges;

  // A repository nothing has happened to yet.
  RepoPullRequestState() = default;
  // By field name: RepoPullRequestState({.branch_name = "b", .has_commit_to_push = true}).
  explicit RepoPullRequestState(Fields fields) : f_(std::move(fields)) {}

  const std::optional<std::string>& branch_name() const { return f_.branch_name; }
  bool has_commit_to_push() const { return f_.has_commit_to_push; }
  const std::optional<std::string>& pr_url() const { return f_.pr_url; }
  const std::optional<std::string>& pr_title() const { return f_.pr_title; }
  const std::optional<std::int64_t>& pr_number() const { return f_.pr_number; }
  const std::vector<CommentReplyPtr>& comment_replies() const { return f_.comment_replies; }
  const std::optional<CommitDescriptionInfo>& commit_description_info() const { return f_.commit_description_info; }
  const PullRequestDataPtr& pull_request_data() const { return f_.pull_request_data; }

  // A new record equal to this one except for the fields named in `changes`
  // (an equal copy without changes); this record is not changed.
  RepoPullRequestState with_update(const Changes& changes) const {
    return RepoPullRequestState(changes.apply_to(f_));
  }
  RepoPullRequestState with_update() const { return *this; }

  // Field by field; the hosting-service records compare by identity, since
  // this layer cannot see inside them.
  bool operator==(const RepoPullRequestState& other) const;

 private:
  Fields f_;
};

std::string repr(const RepoPullRequestState& state);
std::ostream& operator<<(std::ostream& os, const RepoPullRequestState& state);

}  // namespace rirorer::data
