#pragma once
// What steers the worker's own git in the operator's git configuration stays,
// during a run, as it stood when the run started. The agent, the start
// script and the test runner of the host roads run as the worker's own user
// and can write those files (a mirror that takes the token elsewhere, a
// filter driver that runs their program); the run puts back what they
// changed of it before each host git command and at its end.
//
// The family of keys: url.*, http.*, remote.*, credential.*, filter.*,
// diff.*, merge.*, gpg.*, include.*, includeIf.*, and core.askPass,
// core.sshCommand, core.fsmonitor, core.hooksPath, core.attributesFile,
// core.alternateRefsCommand, init.templateDir, uploadpack.packObjectsHook.
// Everything else (safe.directory, user.*, aliases) stays as anyone writes
// it. The files are git::operator_git_files(); an attributes file holds no
// keys and counts as a whole.
//
// The note of those files is shared by every run of every worker of this
// user that reads the same files (~/.rirorer/git-config-notes/<key>): a run
// takes it anew when no other run holds it, and joins it otherwise (each run
// holds a shared lock of its hold file while it lasts; taking or joining
// happens under an exclusive lock of its guard file). Each run reads the
// note once and puts back that copy.
//
//   the file, before a command             what happens
//   as the note holds it                   nothing (the fast road: one read)
//   changed outside the family             nothing
//   the family changed                     the file as found copied beside it
//                                          (<file>.changed-during-run-<time>),
//                                          the family put back as git config
//                                          writes (through the target of a
//                                          link, under <target>.lock made with
//                                          O_EXCL, compared again under it);
//                                          a warning names the entries, both
//                                          files and how to apply the change
//   absent at the note, the family added   the family taken out; the file
//                                          removed when nothing else is left
//   its lock held past the wait            a warning; the note is marked
//                                          unfinished, and this and every
//                                          later command of the run fails
//                                          (OperatorConfigError naming the
//                                          file, its lock and the entries)
//
// An unfinished note is not taken anew: the next run that takes or joins
// it puts its values back first, or refuses its commands while the lock
// stands.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rirorer::git {

class OperatorConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OperatorConfigRun {
 public:
  // Takes or joins the note and makes this the run the git runner asks
  // before each command; one run at a time in a process. Without HOME, or
  // where the note's folder cannot be made, a warning and no guard.
  static std::unique_ptr<OperatorConfigRun> begin();
  // Puts back once more, leaves the note and stops being asked.
  ~OperatorConfigRun();
  OperatorConfigRun(const OperatorConfigRun&) = delete;
  OperatorConfigRun& operator=(const OperatorConfigRun&) = delete;

  // Puts back what the family lost or gained since the note; throws
  // OperatorConfigError once it could not.
  void put_back();

  struct State;

 private:
  explicit OperatorConfigRun(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The folder of the notes, ~/.rirorer/git-config-notes (empty without
// HOME): the agent's edit tools are kept out of it as out of the files.
std::string operator_config_note_folder();

// The running run's put_back (nothing outside a run, and nothing inside a
// put-back's own git commands). The git runner calls it before each command.
void put_back_operator_config();

// How long a put-back waits for a lock that another writer holds, and the
// pause between its looks. Tests shorten it.
void set_operator_config_lock_wait(std::chrono::milliseconds total, std::chrono::milliseconds pause);

}  // namespace rirorer::git
