#pragma once
// A program that holds credentials (the suite token, the git token, the
// model key, the text of the operator's SSH key) keeps its memory and its
// environment from the other processes of its own user: the coding agent
// and the customer's programs run as that user, and a dumpable process's
// /proc/<pid>/environ and /proc/<pid>/mem are open to every one of them.
// Called first thing in such a program's main, before it reads any of them.
//
// | after the call, for another process of the user | /proc/<pid>/...          |
// |-------------------------------------------------|--------------------------|
// | refused ("Permission denied")                   | environ, mem, maps, fd,  |
// |                                                 | exe, cwd; ptrace attach  |
// | still readable                                  | cmdline, status, stat    |
//
// The program itself still reads its own status, exe and fd entries, but no
// longer its own environ or mem; it writes no core dump. A program it
// starts is dumpable again (execve resets the flag), so git, the agent and
// the start scripts run as before. Root (CAP_SYS_PTRACE) reads it all the
// same. Throws core::OSError when the kernel refuses the change.
namespace rirorer::process {

void make_non_dumpable();

}  // namespace rirorer::process
