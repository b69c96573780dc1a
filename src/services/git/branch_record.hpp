#pragma once
// The worker's own record of the branches it fetches and pushes, one entry
// per remote of a clone (remote_of: the remote's name and the clone's
// folder, which the host's service and a container's name alike) and
// branch:
//
// | field  | set by                                   | read by                                  |
// |--------|------------------------------------------|------------------------------------------|
// | lease  | the worker's fetch of the branch (what   | the push's lease: the commit the branch  |
// |        | it saw), the worker's push (what went)   | must still be at on the host             |
// | pushed | the worker's push, once git reports the  | the check that the host no longer holds  |
// |        | branch updated                           | the worker's last pushed commit          |
//
// A fetch anyone makes in a clone writes its remote-tracking references
// (the agent's `git fetch`, a customer tool's `git pull`, a container's git
// through the mount), so they say nothing of what the worker saw. The
// record lives outside every clone: in the file BRANCH_RECORD_FILE of the
// work directory, beside the clones, so that it outlives the process. Each
// change is written to a temporary beside the file (BRANCH_RECORD_TEMPORARIES)
// and renamed over it, so a kill leaves the old or the new record whole.
// Without a file (an empty path) the record is kept in memory only.
//
// The file holds one line per entry, its fields apart by a tab:
//   <remote>\t<branch>\t<lease commit or "-">\t<pushed commit or "-">
// A line of another form is skipped. A remote or branch with a tab or a
// line feed is never recorded (its lookups answer nothing).
//
// Reads and writes of every record in the process go one at a time. File
// failures are the file system's errors (a record past RECORD_BOUND bytes,
// or not a regular file, is one).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rirorer::services::git {

inline constexpr std::string_view BRANCH_RECORD_FILE = ".pelverin_branches";
// The temporaries a write makes beside the file (mkstemp's six characters).
inline constexpr std::string_view BRANCH_RECORD_TEMPORARIES = ".pelverin_branches.??????";

struct BranchRecordEntry {
  std::optional<std::string> lease;
  std::optional<std::string> pushed;
  bool operator==(const BranchRecordEntry&) const = default;
};

class BranchRecord {
 public:
  static constexpr std::size_t RECORD_BOUND = 4 * 1024 * 1024;

  // The record in `file`; an empty path keeps it in memory only.
  explicit BranchRecord(std::string file = "");

  // "<work directory>/.pelverin_branches"; "" (in memory) for no work directory.
  static std::string file_in(const std::string& workdir);

  // The record's name of remote `remote_name` of the clone in `folder`:
  // "<remote name> <absolute folder>" (a remote's name holds no space).
  static std::string remote_of(const std::string& folder, const std::string& remote_name);

  const std::string& file() const { return file_; }
  // The entry as it stands; empty fields when there is none.
  BranchRecordEntry entry(const std::string& remote, const std::string& branch) const;
  // The worker's own fetch of the branch saw `commit` there.
  void fetched(const std::string& remote, const std::string& branch, const std::string& commit);
  // git reported the branch updated to `commit` by the worker's push.
  void pushed(const std::string& remote, const std::string& branch, const std::string& commit);

 private:
  using Entries = std::map<std::pair<std::string, std::string>, BranchRecordEntry>;
  Entries read() const;
  void write(const Entries& entries);

  std::string file_;
  Entries memory_;  // the record when there is no file
};

}  // namespace rirorer::services::git
