#pragma once
// The operator's own rewrites of remote addresses (url.<base>.insteadOf and
// url.<base>.pushInsteadOf of their system and global configuration), read
// as git's own commands read them, with every include followed.
//
//   operator_rewrites_at(folder)   as they hold for a repository at `folder`:
//                                  a condition on the git folder's path
//                                  (includeIf "gitdir:") is judged for
//                                  <folder>/.git, the place a clone there has
//   operator_rewrites_outside()    outside every repository: the conditional
//                                  ones drop out
//   rewrite_key(...)               the key that led an address to another,
//                                  for messages
//   rewrites_off_http_warnings()   the start-up lines on rewrites of a
//                                  hosting service's address to one that is
//                                  not HTTP(S)
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace rirorer::services::git {

struct AddressRewrite {
  std::string base;    // what the address begins with after the rewrite
  std::string prefix;  // what it began with before
  bool push = false;   // pushInsteadOf
  // "url.<base>.insteadOf" or "url.<base>.pushInsteadOf".
  std::string key() const;
  bool operator==(const AddressRewrite&) const = default;
};

// Where `folder` holds no repository yet, a scratch git folder of the
// worker's is made at <folder>/.git for the read and removed again (the
// folder too when the read made it). An "onbranch:" condition sees no
// branch checked out there. GitCommandError when git cannot be run.
std::vector<AddressRewrite> operator_rewrites_at(const std::string& folder, std::chrono::nanoseconds time_limit);
std::vector<AddressRewrite> operator_rewrites_outside(std::chrono::nanoseconds time_limit);

// The variables of a git command that reads no configuration file and
// takes `rewrites` alone, in their order, from its command scope.
std::map<std::string, std::string> only_these_rewrites(const std::vector<AddressRewrite>& rewrites);

// The key of the rewrite among `rewrites` that git applies to `address`
// (the longest prefix; pushInsteadOf ones for a push, falling back to
// insteadOf ones as git does), when it leads to `result`; "" otherwise.
std::string rewrite_key(const std::vector<AddressRewrite>& rewrites, const std::string& address,
                        const std::string& result, bool push);

// One line for each insteadOf rewrite of an address of github.com or
// bitbucket.org (a prefix that begins with "https://github.com/" or
// "https://bitbucket.org/", or that is the beginning of one) to an address
// that is not HTTP(S): the token road, which a task takes unless its
// repository asks for host mode, clones from it and then refuses every
// fetch. Each line names the key and host mode.
std::vector<std::string> rewrites_off_http_warnings(const std::vector<AddressRewrite>& rewrites);

}  // namespace rirorer::services::git
