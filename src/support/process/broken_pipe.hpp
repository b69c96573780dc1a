#pragma once
// A program whose own output can lose its reader (a console pipe whose
// reader ends: a `| tee` that stops, an ssh session that drops, a log
// collector restarted; a tool server's client that has gone) must not be
// ended for it: the failed write then returns EPIPE to its caller, which
// loses only what it wrote. Called first thing in such a program's main.
// The children it starts get default signal handling back (process::spawn),
// so none of them inherits the ignored SIGPIPE.
namespace rirorer::process {

void ignore_broken_pipes();

}  // namespace rirorer::process
