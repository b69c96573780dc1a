// The libgit2 layer's name rules and errors, and the settings every `git`
// child gets.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/git/git_program.hpp"
#include "support/git/libgit2.hpp"
#include "support/git/repository.hpp"
#include "support/process/process.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::git {
namespace {

using ::testing::HasSubstr;

// One name and the two verdicts it should get. Branch and remote are judged apart because the
// rules differ: "HEAD" is refused as a branch yet accepted as a remote.
struct NameCase {
  std::string name;
  bool branch_valid;
  bool remote_valid;
};

// gtest prints a failing parameter through this operator. The quotes keep the empty name and "with
// space" readable in the report.
std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << "'" << c.name << "'"; }

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, FollowGitsRules) {
  EXPECT_EQ(branch_name_is_valid(GetParam().name), GetParam().branch_valid);
  EXPECT_EQ(remote_name_is_valid(GetParam().name), GetParam().remote_valid);
}

// Among the refused names are ones git would read as something else: a leading dash looks like an
// option on a command line, "a..b" is a revision range, and "tilde~1" means a commit's parent.
INSTANTIATE_TEST_SUITE_P(Names, NameRules,
                         ::testing::Values(NameCase{"main", true, true}, NameCase{"feature/x-1", true, true},
                                           NameCase{"-upload-pack=evil", false, false},
                                           NameCase{"a..b", false, false}, NameCase{"HEAD", false, true},
                                           NameCase{"", false, false}, NameCase{"with space", false, false},
                                           NameCase{"tilde~1", false, false}));

TEST(Libgit2Layer, OpeningAPlainFolderFailsAsNotFound) {
  testing::TempDir tmp;
  try {
    // FAIL() returns from the test instead of throwing, so an open that succeeds is reported here
    // and does not reach the catch. An exception of another type is not caught either, and gtest
    // counts it as a failure.
    Repository::open(tmp.str());
    FAIL() << "no failure";
  } catch (const Libgit2Error& error) {
    EXPECT_TRUE(error.not_found());
    EXPECT_THAT(std::string(error.what()), HasSubstr("could not find repository"));
  }
}

// git's own view of its environment, input and session.
std::string through_git(const std::string& command) {
  // An alias whose value starts with "!" is run by git as a shell line, so the command sees just
  // what git hands to its children. The 30 seconds turn a command that waits for input into a
  // failed test instead of a hung one.
  auto result = run_git_program({.args = {"-c", "alias.probe=!" + command, "probe"}, .timeout = std::chrono::seconds(30)});
  EXPECT_TRUE(result.ok()) << result.stderr_text;
  return result.stdout_text;
}

// Three ways a prompt could block a worker are checked: git asking on the terminal, a program
// reading standard input, and a program opening the controlling terminal. LC_ALL=C also keeps
// git's messages untranslated, so their text can be matched.
TEST(GitProgram, NeverWaitsForAPerson) {
  EXPECT_EQ(through_git("printf '%s|%s' \"$GIT_TERMINAL_PROMPT\" \"$LC_ALL\""), "0|C");
  EXPECT_EQ(through_git("cat"), "");  // input is /dev/null
  // Field 6 of /proc/self/stat is the session id of the cut process itself. Splitting on single
  // spaces works because the program name in field 2, "(cut)", holds no space.
  const std::string session = through_git("cut -d' ' -f6 /proc/self/stat");
  // A session other than the test's own means the child was detached from the terminal the tests
  // were started from. If the probe printed nothing, std::stol throws and the test fails.
  EXPECT_NE(std::stol(session), static_cast<long>(::getsid(0)));
}

TEST(GitProgram, TimeLimitKillsTheChild) {
  // The cat reads an endless source and would not finish by itself, so the 200 ms limit is what
  // ends the run. Its output goes to /dev/null, which keeps the captured text from growing.
  auto result = run_git_program({.args = {"-c", "alias.hang=!cat /dev/zero > /dev/null", "hang"},
                                 .timeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.ok());
}


// What git sees of its environment and command scope, with a private
// operator's set-up (HOME, no system configuration, no proxy variables).
class GitEnvironment : public ::testing::Test {
 public:
  // Members are initialised before this body runs, so HOME already names the folder created here.
  // repo_ is left uncreated; the tests that need it make it themselves.
  GitEnvironment() { std::filesystem::create_directories(home_); }
  // The output of a shell line that git runs (as one of its aliases).
  std::string seen(GitInvocation invocation, const std::string& command) {
    // Replaces the arguments the caller may have set. What a row tests is the rest of the
    // invocation: its repository, address, environment entries and credential choice. The
    // parameter is a copy, so the caller's invocation keeps its own arguments.
    invocation.args = {"-c", "alias.probe=!" + command, "probe"};
    auto result = run_git_program(std::move(invocation));
    EXPECT_TRUE(result.ok()) << result.stderr_text;
    return result.stdout_text;
  }
  // The ScopedEnv is held by the fixture rather than by this call, so the variable is still set
  // when the test later runs git.
  void set(const char* name, const std::string& value) {
    variables_.push_back(std::make_unique<testing::ScopedEnv>(name, value.c_str()));
  }
  // Runs git directly, not through run_git_program, so the value is written as the operator would
  // write it, with none of the settings that run_git_program adds. With HOME set by the fixture,
  // it lands in home_/.gitconfig.
  void global_config(const std::string& key, const std::string& value) {
    EXPECT_TRUE(process::run({.argv = {"git", "config", "--global", key, value}}).ok());
  }

  // Declaration order matters from here on: home_ and repo_ are built from tmp_, and
  // home_variable_ reads home_, so moving a member above its source would read an object not yet
  // constructed.
  testing::TempDir tmp_;
  std::string home_ = tmp_.str() + "/home";
  std::string repo_ = tmp_.str() + "/repo";
  std::vector<std::unique_ptr<testing::ScopedEnv>> variables_;
  testing::ScopedEnv home_variable_{"HOME", home_.c_str()};
  // Makes git skip the machine-wide configuration, so an askpass or helper set there cannot change
  // what the rows expect.
  testing::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  // A null value leaves the variable unset. Git then finds the global files by itself, .gitconfig
  // in HOME and, with XDG_CONFIG_HOME unset too, .config/git/config below it.
  testing::ScopedEnv no_global_file_{"GIT_CONFIG_GLOBAL", nullptr};
  testing::ScopedEnv no_xdg_{"XDG_CONFIG_HOME", nullptr};
  // Git prefers GIT_ASKPASS to core.askPass, and falls back to SSH_ASKPASS after it. A value
  // inherited from the machine running the tests would decide the askpass rows, so both start
  // unset.
  testing::ScopedEnv no_askpass_{"GIT_ASKPASS", nullptr};
  testing::ScopedEnv no_ssh_askpass_{"SSH_ASKPASS", nullptr};
  testing::ScopedEnv no_ssh_command_{"GIT_SSH_COMMAND", nullptr};
  testing::ScopedEnv no_ssh_{"GIT_SSH", nullptr};
  testing::ScopedEnv no_config_count_{"GIT_CONFIG_COUNT", nullptr};
  // Built by a lambda because a vector of unique_ptr cannot be filled from a braced list, whose
  // elements would have to be copied. The proxy rows count on these names being unset, not merely
  // empty, since an empty variable has a meaning of its own.
  std::vector<std::unique_ptr<testing::ScopedEnv>> no_proxies_ = [] {
    std::vector<std::unique_ptr<testing::ScopedEnv>> unset;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unset.push_back(std::make_unique<testing::ScopedEnv>(name, nullptr));
    return unset;
  }();
};

// The set-up and the expected text are functions of the fixture because the paths in them lie in a
// temporary folder that differs per test, while the rows are built before any fixture exists.
struct EnvironmentCase {
  std::string name;
  // Sets the operator's side up and gives the invocation.
  std::function<GitInvocation(GitEnvironment&)> invocation;
  std::string command;
  std::function<std::string(GitEnvironment&)> expected;
};

// gtest picks this up by argument-dependent lookup. Without it, a failing row would be shown as
// the raw bytes of the struct.
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface, since GitEnvironment already derives from
// ::testing::Test and TestWithParam would bring in a second Test base.
class GitSees : public GitEnvironment, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(GitSees, WhatTheInvocationAndTheOperatorSay) {
  // Has to come before the probe: calling the row's function also sets variables and writes
  // configuration or repositories, which git must find in place when it starts.
  const GitInvocation invocation = GetParam().invocation(*this);
  EXPECT_EQ(seen(invocation, GetParam().command), GetParam().expected(*this));
}

GitInvocation plain(GitEnvironment&) { return {}; }
// A helper that answers, and git asking its helpers for a credential.
constexpr const char* kOwnHelper = "!f() { echo username=me; echo password=own; }; f";
// The blank line ends the request to git credential fill. The pipeline's status is grep's, so when
// no password comes back "echo none" runs, which gives the row a text to compare and the zero exit
// status that seen() expects.
constexpr const char* kFill =
    "printf 'protocol=https\\nhost=example.com\\n\\n' | git credential fill 2>/dev/null | grep password || echo none";
// Wraps a fixed text as an expectation that ignores the fixture. The value is captured by copy
// because the parameter is gone by the time the row runs.
std::function<std::string(GitEnvironment&)> text(std::string value) {
  return [value](GitEnvironment&) { return value; };
}
// A transfer's address, and the proxy git takes for it.
constexpr const char* kAddress = "https://git.example/team/app.git";
// --get-urlmatch weighs http.proxy against the http.<url>.proxy entries and prints the one that
// fits the address best, as git itself chooses for a transfer.
const std::string kProxyOfTheAddress = std::string("git config --get-urlmatch http.proxy ") + kAddress;
GitInvocation transfer(GitEnvironment&) { return {.url = kAddress}; }

INSTANTIATE_TEST_SUITE_P(
    Rows, GitSees,
    ::testing::Values(
        EnvironmentCase{"DefaultProtocols", plain, "printf %s \"$GIT_ALLOW_PROTOCOL\"", text("https:http:ssh:file")},
        EnvironmentCase{"ExtAndFdNeverAllowed",
                        [](GitEnvironment&) {
                          // Two of the four are dropped although the caller asked for them, and
                          // the rest keep their order: https, ext, fd, file becomes "https:file".
                          // The ext transport runs a command named in the address.
                          return GitInvocation{.allowed_protocols = {"https", "ext", "fd", "file"}};
                        },
                        "printf %s \"$GIT_ALLOW_PROTOCOL\"", text("https:file")},
        EnvironmentCase{"ALinkedWorktreesGitFolder",
                        [](GitEnvironment& t) {
                          EXPECT_TRUE(run_git_program({.args = {"init", "-q", t.repo_}}).ok());
                          // The empty commit gives the worktree below something to check out. The
                          // identity comes with -c because the private HOME has none configured.
                          EXPECT_TRUE(run_git_program({.args = {"-c", "user.name=a", "-c", "user.email=b", "commit",
                                                                "-q", "--allow-empty", "-m", "first"},
                                                       .repository = t.repo_})
                                          .ok());
                          EXPECT_TRUE(run_git_program({.args = {"worktree", "add", "-q", t.tmp_.str() + "/linked"},
                                                       .repository = t.repo_})
                                          .ok());
                          return GitInvocation{.repository = t.tmp_.str() + "/linked"};
                        },
                        "printf '%s|%s' \"$GIT_DIR\" \"$GIT_WORK_TREE\"",
                        [](GitEnvironment& t) {
                          // Git keeps a linked worktree's own data inside the main repository,
                          // under the name of the worktree's folder. So GIT_DIR points into repo_,
                          // while GIT_WORK_TREE stays the linked folder.
                          return t.repo_ + "/.git/worktrees/linked|" + t.tmp_.str() + "/linked";
                        }},
        EnvironmentCase{"WithoutTheWorkersSecretsAndInheritedRepositoryPlaces",
                        [](GitEnvironment& t) {
                          t.set("QUORVELTA_AUTH_TOKEN", "suite");
                          t.set("ANTHROPIC_API_KEY", "model");
                          t.set("GH_TOKEN", "signed-in-gh");
                          // An inherited index path would make git work on another repository's
                          // index. The expected "||signed-in-gh|" reads as two emptied variables,
                          // GH_TOKEN passed through, and this one emptied.
                          t.set("GIT_INDEX_FILE", t.tmp_.str() + "/elsewhere");
                          return GitInvocation{};
                        },
                        "printf '%s|%s|%s|%s' \"$QUORVELTA_AUTH_TOKEN\" \"$ANTHROPIC_API_KEY\" \"$GH_TOKEN\" "
                        "\"$GIT_INDEX_FILE\"",
                        text("||signed-in-gh|")},
        EnvironmentCase{"AnAskpassThatAnswersNothingWithoutTheOperatorsOwn", plain, "git config core.askPass",
                        text("/bin/false\n")},
        EnvironmentCase{"TheOperatorsConfiguredAskpass",
                        [](GitEnvironment& t) {
                          // Follows git's own order, where core.askPass comes before SSH_ASKPASS.
                          // Different paths in the two places show which one was taken.
                          t.global_config("core.askPass", "/opt/ask");
                          t.set("SSH_ASKPASS", "/opt/ssh-ask");
                          return GitInvocation{};
                        },
                        "git config core.askPass", text("/opt/ask\n")},
        EnvironmentCase{"TheOperatorsSshProgramQuoted",
                        [](GitEnvironment& t) {
                          // GIT_SSH names a program, but GIT_SSH_COMMAND is parsed by a shell.
                          // Without the quotes, the space in the path would split it into a
                          // program and an argument.
                          t.set("GIT_SSH", t.home_ + "/my ssh");
                          return GitInvocation{};
                        },
                        "printf %s \"$GIT_SSH_COMMAND\"", [](GitEnvironment& t) { return "'" + t.home_ + "/my ssh'"; }},
        EnvironmentCase{"TheOperatorsSshCommandBeforeTheirSshProgram",
                        [](GitEnvironment& t) {
                          // This value is already a shell line, so it passes on unquoted with its
                          // -F option. Git also prefers core.sshCommand to GIT_SSH.
                          t.global_config("core.sshCommand", "ssh -F /opt/ssh_config");
                          t.set("GIT_SSH", "/opt/other-ssh");
                          return GitInvocation{};
                        },
                        "printf %s \"$GIT_SSH_COMMAND\"", text("ssh -F /opt/ssh_config")},
        EnvironmentCase{"TheOperatorsCommandScopeAndTheCallersBoth",
                        [](GitEnvironment& t) {
                          t.set("GIT_CONFIG_COUNT", "1");
                          t.set("GIT_CONFIG_KEY_0", "user.name");
                          t.set("GIT_CONFIG_VALUE_0", "Operator");
                          GitInvocation invocation;
                          // The operator's entry already holds number 0. Both lines come out only
                          // if the caller's entry is added beside it instead of taking its place.
                          add_config(invocation.env, "user.email", "worker@example.com");
                          return invocation;
                        },
                        "git config user.name && git config user.email", text("Operator\nworker@example.com\n")},
        EnvironmentCase{"NoHelperOfTheOperatorsUnlessAsked",
                        [](GitEnvironment& t) {
                          // The helper would answer "password=own" for this host, so "none" shows
                          // that git did not consult it.
                          t.global_config("credential.https://example.com.helper", kOwnHelper);
                          return GitInvocation{};
                        },
                        kFill, text("none\n")},
        EnvironmentCase{"TheOperatorsHelpersGivenAgain",
                        [](GitEnvironment& t) {
                          t.global_config("credential.https://example.com.helper", kOwnHelper);
                          return GitInvocation{.host_credentials = true};
                        },
                        kFill, text("password=own\n")},
        EnvironmentCase{"TheOperatorsXdgFileBesideTheirGitconfig",
                        [](GitEnvironment& t) {
                          // Git reads both global files. This one exists but sets no askpass, so a
                          // lookup that stopped at it would end with /bin/false. The temporary
                          // streams close at the end of their statements, so both files are
                          // complete before git starts.
                          std::ofstream(t.home_ + "/.gitconfig") << "[user]\n\tname = Operator\n";
                          std::filesystem::create_directories(t.home_ + "/.config/git");
                          std::ofstream(t.home_ + "/.config/git/config") << "[core]\n\taskPass = /opt/xdg-ask\n";
                          return GitInvocation{};
                        },
                        "git config core.askPass", text("/opt/xdg-ask\n")},
        EnvironmentCase{"NoProgramForAlternateRefsOrSignatures", plain,
                        "git config core.alternateRefsCommand && git config log.showSignature", text("true\nfalse\n")},
        EnvironmentCase{"AllProxyAloneIsTheTransfersProxy",
                        [](GitEnvironment& t) {
                          t.set("ALL_PROXY", "http://127.0.0.1:3128");
                          return transfer(t);
                        },
                        kProxyOfTheAddress, text("http://127.0.0.1:3128\n")},
        EnvironmentCase{"LowerCaseAllProxyFirst",
                        [](GitEnvironment& t) {
                          t.set("all_proxy", "http://127.0.0.1:3128");
                          // The ports differ so that the output tells which variable won: 3128 is
                          // the lower-case one.
                          t.set("ALL_PROXY", "http://127.0.0.1:3129");
                          return transfer(t);
                        },
                        kProxyOfTheAddress, text("http://127.0.0.1:3128\n")},
        EnvironmentCase{"AnEmptySchemeVariableMeansNoProxy",
                        [](GitEnvironment& t) {
                          // Set but empty is not the same as unset: it settles the matter for
                          // https, and ALL_PROXY is not used. Git prints the empty value as a bare
                          // newline.
                          t.set("https_proxy", "");
                          t.set("ALL_PROXY", "http://127.0.0.1:3129");
                          return transfer(t);
                        },
                        kProxyOfTheAddress, text("\n")},
        EnvironmentCase{"APlantedProxyLosesToTheOperatorsNone",
                        [](GitEnvironment& t) {
                          EXPECT_TRUE(run_git_program({.args = {"init", "-q", t.repo_}}).ok());
                          // Covers the general key, one bound to the address and one bound to the
                          // remote, since a more specific key would beat a plain empty http.proxy.
                          // The expected "\n\ntrue\n" is an empty proxy for the address, an empty
                          // proxy for the remote, and certificate checks still on.
                          for (const auto& [key, value] :
                               {std::pair<std::string, std::string>{"http.proxy", "http://127.0.0.1:1"},
                                {"http.https://git.example/.proxy", "http://127.0.0.1:2"},
                                {"remote.origin.proxy", "http://127.0.0.1:3"},
                                {"http.sslVerify", "false"}})
                            EXPECT_TRUE(run_git_program({.args = {"config", key, value}, .repository = t.repo_}).ok());
                          return GitInvocation{.repository = t.repo_, .url = kAddress};
                        },
                        kProxyOfTheAddress + " && git config remote.origin.proxy && git config --get-urlmatch "
                                             "http.sslVerify " + kAddress,
                        text("\n\ntrue\n")}),
    [](const auto& info) { return info.param.name; });

TEST_F(GitEnvironment, TheGitFolderOfAWorkFolder) {
  std::filesystem::create_directories(repo_ + "/.git");
  EXPECT_EQ(git_folder_of(repo_), repo_ + "/.git");
  // A linked worktree's .git file, its path absolute or relative to the folder.
  std::filesystem::create_directories(tmp_.str() + "/linked");
  // The folder named here is not created, so the answer has to come from the text of the .git
  // file.
  std::ofstream(tmp_.str() + "/linked/.git") << "gitdir: " << repo_ << "/.git/worktrees/linked\n";
  EXPECT_EQ(git_folder_of(tmp_.str() + "/linked"), repo_ + "/.git/worktrees/linked");
  // Opening the stream again replaces the absolute line. Taken from the linked folder, "../repo"
  // leads to repo_, and the expected path has no ".." left in it.
  std::ofstream(tmp_.str() + "/linked/.git") << "gitdir: ../repo/.git/worktrees/linked\n";
  EXPECT_EQ(git_folder_of(tmp_.str() + "/linked"), repo_ + "/.git/worktrees/linked");
}

// libgit2's repository works on the folder opened, whatever the repository's
// configuration names as its work tree.
struct OpenCase {
  std::string name;
  std::function<std::string(GitEnvironment&)> opened;  // after the repository is set up
  std::string work_tree;                               // below the temporary folder; "" when refused
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// Each test starts from a fresh repository with one empty commit, made before the row's function
// runs, so a row can add a worktree or change the configuration.
class RepositoryOpens : public GitEnvironment, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RepositoryOpens, OnTheFolderOpened) {
  ASSERT_TRUE(run_git_program({.args = {"init", "-q", repo_}}).ok());
  ASSERT_TRUE(run_git_program({.args = {"-c", "user.name=a", "-c", "user.email=b", "commit", "-q", "--allow-empty",
                                        "-m", "first"},
                               .repository = repo_})
                  .ok());
  const std::string opened = GetParam().opened(*this);
  // An empty work_tree marks a row whose open must be refused. The message has to name both the
  // repository and the folder its configuration points to, so that the operator can find the
  // setting.
  if (GetParam().work_tree.empty()) {
    try {
      Repository::open(opened);
      FAIL() << "opened";
    } catch (const Libgit2Error& error) {
      EXPECT_THAT(std::string(error.what()), HasSubstr(repo_));
      EXPECT_THAT(std::string(error.what()), HasSubstr(tmp_.str() + "/.ssh"));
    }
  } else {
    // The path from workdir() ends in a slash. Opening repo/.git is therefore expected to give the
    // temporary folder plus "/repo/", the same as opening repo.
    EXPECT_EQ(Repository::open(opened).workdir(), tmp_.str() + "/" + GetParam().work_tree + "/");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepositoryOpens,
    ::testing::Values(OpenCase{"ItsWorkFolder", [](GitEnvironment& t) { return t.repo_; }, "repo"},
                      OpenCase{"ItsGitFolder", [](GitEnvironment& t) { return t.repo_ + "/.git"; }, "repo"},
                      OpenCase{"ALinkedWorktree",
                               [](GitEnvironment& t) {
                                 EXPECT_TRUE(run_git_program({.args = {"worktree", "add", "-q", t.tmp_.str() + "/linked"},
                                                              .repository = t.repo_})
                                                 .ok());
                                 return t.tmp_.str() + "/linked";
                               },
                               "linked"},
                      OpenCase{"AWorkTreeConfiguredElsewhere",
                               [](GitEnvironment& t) {
                                 // The folder really exists, so the refusal cannot be put down to
                                 // a missing work tree.
                                 std::filesystem::create_directories(t.tmp_.str() + "/.ssh");
                                 // Git takes a relative core.worktree from the .git folder: from
                                 // repo/.git, "../../.ssh" climbs to the temporary folder and ends
                                 // at its .ssh.
                                 EXPECT_TRUE(run_git_program({.args = {"config", "core.worktree", "../../.ssh"},
                                                              .repository = t.repo_})
                                                 .ok());
                                 return t.repo_;
                               },
                               ""}),
    [](const auto& info) { return info.param.name; });

// The operator's values are read again once their set-up changes.
TEST_F(GitEnvironment, TheOperatorsAskpassFollowsTheirSetUp) {
  // Reads once before anything is configured, so a value remembered from this call would show up
  // as /bin/false in the second check.
  EXPECT_EQ(seen({}, "git config core.askPass"), "/bin/false\n");
  global_config("core.askPass", "/opt/ask");
  set("GIT_CONFIG_GLOBAL", home_ + "/.gitconfig");
  EXPECT_EQ(seen({}, "git config core.askPass"), "/opt/ask\n");
}

// An edit of the operator's global file, or one made where there was none,
// is seen at the next command, the variables unchanged.
TEST_F(GitEnvironment, TheOperatorsAskpassFollowsAnEditOfTheirFile) {
  // No variable changes in this test, so the new answer can come only from noticing the file
  // itself, first when it appears and then when it is edited.
  EXPECT_EQ(seen({}, "git config core.askPass"), "/bin/false\n");
  global_config("core.askPass", "/opt/ask");
  EXPECT_EQ(seen({}, "git config core.askPass"), "/opt/ask\n");
  global_config("core.askPass", "/opt/other-ask");
  EXPECT_EQ(seen({}, "git config core.askPass"), "/opt/other-ask\n");
}

}  // namespace
}  // namespace rirorer::git
