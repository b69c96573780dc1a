#pragma once
// The files of the operator's own git set-up, which steer every git command
// the worker starts on this machine (its mirrors, proxies, credential
// helpers, drivers): the processes the worker starts as its own user can
// write them, so the worker keeps them out of its agent's edit tools and
// shell.
//
// | file                                   | listed when                                   |
// |----------------------------------------|-----------------------------------------------|
// | GIT_CONFIG_GLOBAL's file               | it is set (git then reads no other global one) |
// | ~/.gitconfig, $XDG_CONFIG_HOME/git/     | GIT_CONFIG_GLOBAL is unset; absent ones too   |
// | config (else ~/.config/git/config)     | (making one is enough to steer git)           |
// | $XDG_CONFIG_HOME/git/attributes (else  | always (git's default core.attributesFile)    |
// | ~/.config/git/attributes), and the     |                                               |
// | operator's core.attributesFile         |                                               |
// | GIT_CONFIG_SYSTEM's file, else         | this user may write it (or make it), and      |
// | /etc/gitconfig                         | GIT_CONFIG_NOSYSTEM is not set                |
// | every file those include (include.path | always, whether or not a condition holds now  |
// | and includeIf.*.path), absent ones too | or the file exists                            |
//
// Paths are absolute, "~/" expanded, in this order without repeats; what
// cannot be read (no git, no HOME) leaves its rows out.
#include <string>
#include <vector>

namespace rirorer::git {

std::vector<std::string> operator_git_files();

}  // namespace rirorer::git
