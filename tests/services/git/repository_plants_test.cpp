// What the customer's code can write into its clone's .git (a container
// mounts the clone whole), and the worker's own git commands meeting it:
// the program planted there never runs, and the command still does its
// work. The operator's own programs (global configuration, environment)
// still run, and no git child sees the platform's token or a model key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "services/git/git_command_error.hpp"
#include "services/git/git_test_support.hpp"
#include "support/git/libgit2.hpp"

namespace rirorer::services::git {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::git;
using testing::TEST_TOKEN;

constexpr const char* kSuiteToken = "suite-Secr3tValue";
constexpr const char* kModelKey = "model-Secr3tValue";

class Plants : public testing::ServiceSandbox {
 public:
  Plants() {
    fs::create_directories(path("marks"));
    fs::create_directories(path("plants"));
  }

  // A program that records its environment in marks/<name> and then runs
  // `then` (a shell line; by default it succeeds saying nothing).
  std::string script(const std::string& name, const std::string& then) const {
    return "#!/bin/sh\nenv > '" + mark(name) + "'\n" + then + "\n";
  }
  std::string program(const std::string& name, const std::string& then = "exit 0") {
    const std::string at = path("plants/" + name);
    std::ofstream(at) << script(name, then);
    fs::permissions(at, fs::perms::owner_all);
    return at;
  }
  std::string mark(const std::string& name) const { return path("marks/" + name); }
  bool ran(const std::string& name) const { return fs::exists(mark(name)); }
  std::string seen_environment(const std::string& name) const {
    return ran(name) ? read(path("marks"), name) : std::string();
  }

  // Written as the customer's code writes its clone's configuration.
  void plant_config(const std::string& key, const std::string& value) { git(clone_, {"config", key, value}); }
  void plant_file(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(clone_ + "/" + relative).parent_path());
    std::ofstream(clone_ + "/" + relative) << text;
  }
  // The hook `hook` in the clone's `folder`, as the program "planted".
  void plant_hook(const std::string& hook, const std::string& folder = ".git/hooks") {
    plant_file(folder + "/" + hook, script("planted", "exit 0"));
    fs::permissions(clone_ + "/" + folder + "/" + hook, fs::perms::owner_all);
  }
  // The operator's own global configuration.
  void operator_config(const std::string& key, const std::string& value) {
    git(tmp_.str(), {"config", "--global", key, value});
  }

  // A commit on a new branch, for the pushes.
  void commit_branch() {
    git(clone_, {"checkout", "-q", "-b", "fix-1"});
    write(clone_, "parser.txt", "parser repaired\n");
    commit_all(clone_, "Repair the parser");
  }
  bool on_remote(const std::string& branch) { return rev_parse_quiet_exists(bare_, "refs/heads/" + branch); }
  // The remote becomes the loopback server, which asks for the token.
  void push_to_server() { git(clone_, {"remote", "set-url", "origin", server_.url("origin.git")}); }
  void operator_variable(const char* name, const std::string& value) { operator_env_.emplace(name, value.c_str()); }

  rirorer::testing::ScopedEnv suite_token_{"QUORVELTA_AUTH_TOKEN", kSuiteToken};
  rirorer::testing::ScopedEnv model_key_{"ANTHROPIC_API_KEY", kModelKey};
  rirorer::testing::ScopedEnv other_model_key_{"OPENAI_API_KEY", kModelKey};
  std::string bare_ = bare_remote("served/origin.git");
  testing::SmartHttpServer server_{path("served"), TEST_TOKEN};
  // A clone by path of the served repository.
  std::string clone_ = clone_of(bare_);
  std::optional<rirorer::testing::ScopedEnv> operator_env_;
};

void expect_push_refused(Plants& t, GitServiceLocal& service, const std::string& words) {
  try {
    service.push_branch(t.clone_, "fix-1", "origin");
    FAIL() << "the push went through";
  } catch (const std::exception& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr(words));
  }
}

struct PlantCase {
  std::string name;
  // Writes the plant; the program it names is called "planted".
  std::function<void(Plants&)> plant;
  // The worker's command, and what it must have done.
  std::function<void(Plants&)> command;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedPrograms : public Plants, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedPrograms, NeverRunAndTheCommandDoesItsWork) {
  commit_branch();
  GetParam().plant(*this);
  GetParam().command(*this);
  EXPECT_FALSE(ran("planted")) << seen_environment("planted");
}

// The token road's push to the served repository.
void pushes_with_the_token(Plants& t) {
  t.pat_.push_branch(t.clone_, "fix-1", "origin");
  EXPECT_TRUE(t.on_remote("fix-1"));
}

void stages_a_new_file(Plants& t) {
  t.write(t.clone_, "new.txt", "new\n");
  t.pat_.pre_stage_all(t.clone_, {});
  t.pat_.reset_index(t.clone_);
  EXPECT_THAT(t.pat_.get_modified_files(t.clone_), ::testing::Contains("new.txt"));
}

// An edit that keeps the file's size: git reads the content to tell it.
void lists_an_edit_in_place(Plants& t) {
  t.write(t.clone_, "base.txt", "BASE\n");
  EXPECT_THAT(t.pat_.get_modified_files(t.clone_), ::testing::Contains("base.txt"));
}

// The branch's commit with its patch, as the related-commit search shows it.
void shows_the_commit(Plants& t) {
  const std::vector<RelatedCommit> found = t.pat_.find_related_commits_by_text(t.clone_, "parser repair", 10, 5);
  ASSERT_FALSE(found.empty());
  EXPECT_THAT(found.front().diff.value_or(""), HasSubstr("+parser repaired"));
}

// The branch's edit of one line rebased onto main's edit of another line
// of the same file: git's own merge takes both.
void rebases_with_gits_own_merge(Plants& t) {
  t.commit_on_remote(t.bare_, "main", "notes.txt", "a\nb\nc\nd\ne\n");
  git(t.clone_, {"fetch", "-q", "origin"});
  git(t.clone_, {"checkout", "-q", "-B", "fix-2", "origin/main"});
  t.write(t.clone_, "notes.txt", "a\nB\nc\nd\ne\n");
  t.commit_all(t.clone_, "the branch's line");
  t.commit_on_remote(t.bare_, "main", "notes.txt", "a\nb\nc\nd\nE\n");
  ASSERT_TRUE(t.host_.rebase_onto_branch(t.clone_, "main", "origin"));
  EXPECT_EQ(t.read(t.clone_, "notes.txt"), "a\nB\nc\nd\nE\n");
}

// A submodule "lib" of the clone, committed and checked out, whose own git
// folder (.git/modules/lib) the customer's code can write as well.
void add_submodule(Plants& t) {
  const std::string library = t.bare_remote("lib.git");
  git(t.clone_, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "lib"});
  git(t.clone_, {"-c", "user.name=a", "-c", "user.email=b", "commit", "-q", "-m", "Add the library"});
}

// An edit inside the submodule of the same size: status, diff and add
// recurse into it, and git reads the content there.
void lists_the_submodules_edit(Plants& t) {
  t.write(t.clone_, "lib/base.txt", "BASE\n");
  EXPECT_THAT(t.pat_.get_modified_files(t.clone_), ::testing::Contains("lib"));
  t.pat_.pre_stage_all(t.clone_, {});
  t.pat_.reset_index(t.clone_);
}

// The branch's commit given a signature header, as a signed commit has one.
void sign_the_branch(Plants& t) {
  std::string text = git(t.clone_, {"cat-file", "commit", "HEAD"});
  const auto committer_end = text.find('\n', text.find("\ncommitter ") + 1);
  text.insert(committer_end + 1,
              "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n");
  std::ofstream(t.path("signed-commit")) << text;
  const std::string signed_id =
      git(t.clone_, {"hash-object", "-t", "commit", "-w", "--literally", t.path("signed-commit")});
  git(t.clone_, {"update-ref", "refs/heads/fix-1", signed_id.substr(0, signed_id.find('\n'))});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlantedPrograms,
    ::testing::Values(
        PlantCase{"PrePushHook",
                  [](Plants& t) {
                    t.push_to_server();
                    t.plant_hook("pre-push");
                  },
                  pushes_with_the_token},
        PlantCase{"ReferenceTransactionHookAtAPushAndAReset",
                  [](Plants& t) {
                    t.push_to_server();
                    t.plant_hook("reference-transaction");
                  },
                  [](Plants& t) {
                    pushes_with_the_token(t);
                    t.pat_.reset_index(t.clone_);
                  }},
        PlantCase{"PostIndexChangeHookAtStaging", [](Plants& t) { t.plant_hook("post-index-change"); },
                  stages_a_new_file},
        PlantCase{"PlantedHooksPath",
                  [](Plants& t) {
                    t.plant_hook("post-index-change", ".git/elsewhere");
                    t.plant_config("core.hooksPath", t.clone_ + "/.git/elsewhere");
                  },
                  stages_a_new_file},
        PlantCase{"Fsmonitor", [](Plants& t) { t.plant_config("core.fsmonitor", t.program("planted")); },
                  stages_a_new_file},
        PlantCase{"FsmonitorThroughAnInclude",
                  [](Plants& t) {
                    t.plant_file(".git/more.cfg", "[core]\n\tfsmonitor = " + t.program("planted") + "\n");
                    t.plant_config("include.path", "more.cfg");
                  },
                  stages_a_new_file},
        PlantCase{"RequiredCleanFilterThroughInfoAttributes",
                  [](Plants& t) {
                    t.plant_file(".git/info/attributes", "* filter=planted\n");
                    t.plant_config("filter.planted.clean", t.program("planted", "cat"));
                    t.plant_config("filter.planted.required", "true");
                  },
                  [](Plants& t) {
                    lists_an_edit_in_place(t);
                    stages_a_new_file(t);
                  }},
        PlantCase{"ProcessFilterInTheWorktreeScope",
                  [](Plants& t) {
                    t.plant_file(".git/info/attributes", "* filter=planted\n");
                    t.plant_config("extensions.worktreeConfig", "true");
                    git(t.clone_, {"config", "--worktree", "filter.planted.process", t.program("planted")});
                  },
                  lists_an_edit_in_place},
        PlantCase{"ExtPushUrlWithTheProtocolAllowed",
                  [](Plants& t) {
                    t.plant_config("protocol.ext.allow", "always");
                    t.plant_config("remote.origin.pushurl", "ext::" + t.program("planted"));
                  },
                  // Taken as the remote at the folder's first transfer, the
                  // planted address is refused by its scheme before git runs.
                  [](Plants& t) { expect_push_refused(t, t.host_, "uses 'ext', which no transfer of this road may use"); }},
        PlantCase{"AskpassAtAServerThatAsks",
                  [](Plants& t) { t.plant_config("core.askPass", t.program("planted")); },
                  [](Plants& t) {
                    t.push_to_server();
                    expect_push_refused(t, t.host_, "could not read Username");
                  }},
        PlantCase{"CredentialHelperOnTheHostRoad",
                  [](Plants& t) { t.plant_config("credential.helper", "!" + t.program("planted")); },
                  [](Plants& t) {
                    t.push_to_server();
                    expect_push_refused(t, t.host_, "could not read Username");
                  }},
        PlantCase{"SshCommandAtAnSshRemote",
                  [](Plants& t) {
                    t.plant_config("core.sshCommand", t.program("planted"));
                    t.plant_config("remote.origin.pushurl", "git@127.0.0.1:origin.git");
                  },
                  [](Plants& t) { expect_push_refused(t, t.host_, "Could not read from remote repository"); }},
        PlantCase{"UploadPackOfALocalRemote",
                  [](Plants& t) { t.plant_config("remote.origin.uploadpack", t.program("planted")); },
                  [](Plants& t) {
                    const std::string moved = t.commit_on_remote(t.bare_, "main", "later.txt", "later\n");
                    t.host_.reset_to_origin_main(t.clone_, "origin", "main");
                    EXPECT_EQ(t.head_of(t.clone_), moved);
                  }},
        PlantCase{"ReceivePackOfALocalRemote",
                  [](Plants& t) { t.plant_config("remote.origin.receivepack", t.program("planted")); },
                  [](Plants& t) {
                    t.host_.push_branch(t.clone_, "fix-1", "origin");
                    EXPECT_TRUE(t.on_remote("fix-1"));
                  }},
        PlantCase{"MergeDriverAtARebase",
                  [](Plants& t) {
                    t.plant_file(".git/info/attributes", "* merge=planted\n");
                    t.plant_config("merge.planted.driver", t.program("planted"));
                  },
                  rebases_with_gits_own_merge},
        PlantCase{"TextconvDriver",
                  [](Plants& t) {
                    t.plant_file(".git/info/attributes", "*.txt diff=planted\n");
                    t.plant_config("diff.planted.textconv", t.program("planted", "cat \"$1\""));
                  },
                  shows_the_commit},
        PlantCase{"CleanFilterOfASubmodulesOwnGitFolder",
                  [](Plants& t) {
                    add_submodule(t);
                    t.plant_file(".git/modules/lib/info/attributes", "* filter=planted\n");
                    git(t.clone_ + "/lib", {"config", "filter.planted.clean", t.program("planted", "cat")});
                    git(t.clone_ + "/lib", {"config", "filter.planted.required", "true"});
                  },
                  lists_the_submodules_edit},
        PlantCase{"AlternateRefsCommandAtAFetch",
                  [](Plants& t) {
                    // A relative path, from the clone's object folder.
                    t.plant_file(".git/objects/info/alternates", "../../../served/origin.git/objects\n");
                    t.plant_config("core.alternateRefsCommand", t.program("planted"));
                  },
                  [](Plants& t) {
                    const std::string moved = t.commit_on_remote(t.bare_, "main", "later.txt", "later\n");
                    t.host_.reset_to_origin_main(t.clone_, "origin", "main");
                    EXPECT_EQ(t.head_of(t.clone_), moved);
                  }},
        PlantCase{"SignatureProgramOfLogAndShow",
                  [](Plants& t) {
                    sign_the_branch(t);
                    t.plant_config("log.showSignature", "true");
                    t.plant_config("gpg.program", t.program("planted"));
                  },
                  shows_the_commit},
        PlantCase{"SignatureProgramOfTheCommitBeforeADate",
                  [](Plants& t) {
                    sign_the_branch(t);
                    t.plant_config("log.showSignature", "true");
                    t.plant_config("gpg.program", t.program("planted"));
                  },
                  [](Plants& t) {
                    EXPECT_EQ(t.pat_.get_commit_before_date(t.clone_, "2090-01-01T00:00:00Z"),
                              t.head_of(t.clone_));
                  }}),
    [](const auto& info) { return info.param.name; });

struct OperatorCase {
  std::string name;
  // Sets the operator's own program up; it is called "own".
  std::function<void(Plants&)> set_up;
  std::function<void(Plants&)> command;
};

void PrintTo(const OperatorCase& c, std::ostream* os) { *os << c.name; }

class OperatorsPrograms : public Plants, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(OperatorsPrograms, StillRunWithoutTheWorkersSecrets) {
  commit_branch();
  GetParam().set_up(*this);
  GetParam().command(*this);
  ASSERT_TRUE(ran("own"));
  const std::string environment = seen_environment("own");
  for (const char* secret : {kSuiteToken, kModelKey}) EXPECT_THAT(environment, Not(HasSubstr(secret)));
}

// Answers git's questions with the token, as the operator's helper or
// askpass would.
constexpr const char* kAnswersWithTheToken =
    "case \"$1\" in get) printf 'username=git\\npassword=%s\\n' \"$TOKEN\";; Username*) echo git;; "
    "Password*) echo \"$TOKEN\";; esac";

void host_push_to_server(Plants& t) {
  t.push_to_server();
  t.host_.push_branch(t.clone_, "fix-1", "origin");
  // The push went to the served repository, as a branch of its own.
  EXPECT_TRUE(t.on_remote("fix-1"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OperatorsPrograms,
    ::testing::Values(
        OperatorCase{"GlobalFilterDriver",
                     [](Plants& t) {
                       t.plant_file(".git/info/attributes", "* filter=own\n");
                       t.operator_config("filter.own.clean", t.program("own", "cat"));
                       t.operator_config("filter.own.required", "true");
                     },
                     lists_an_edit_in_place},
        OperatorCase{"GlobalCredentialHelper",
                     [](Plants& t) {
                       t.operator_config("credential.helper", "!TOKEN=" + std::string(TEST_TOKEN) + " " +
                                                                 t.program("own", kAnswersWithTheToken));
                     },
                     host_push_to_server},
        OperatorCase{"GlobalAskpass",
                     [](Plants& t) {
                       t.operator_config("core.askPass", t.program("own", std::string("TOKEN=") + TEST_TOKEN + "\n" +
                                                                              kAnswersWithTheToken));
                     },
                     host_push_to_server},
        OperatorCase{"GlobalSshCommand",
                     [](Plants& t) {
                       t.operator_config("core.sshCommand", t.program("own", "exit 1"));
                       t.plant_config("remote.origin.pushurl", "git@127.0.0.1:origin.git");
                     },
                     [](Plants& t) { expect_push_refused(t, t.host_, "Could not read from remote repository"); }},
        OperatorCase{"SshProgramOfTheEnvironment",
                     [](Plants& t) {
                       t.operator_variable("GIT_SSH", t.program("own", "exit 1"));
                       t.plant_config("core.sshCommand", "false");
                       t.plant_config("remote.origin.pushurl", "git@127.0.0.1:origin.git");
                     },
                     [](Plants& t) { expect_push_refused(t, t.host_, "Could not read from remote repository"); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Plants, ALocalPathRemoteStillClonesAndPushes) {
  const std::string fresh = path("fresh");
  host_.clone_repository(fresh, bare_, "main");
  git(fresh, {"checkout", "-q", "-b", "fix-2"});
  write(fresh, "fix.txt", "fix\n");
  commit_all(fresh, "fix");
  host_.push_branch(fresh, "fix-2", "origin");
  EXPECT_TRUE(on_remote("fix-2"));
}

// core.worktree written as the container writes it, at the work folder's
// copy of the operator's .ssh beside the clone.
TEST_F(Plants, AWorkTreeNamedElsewhereIsRefusedBeforeStaging) {
  fs::create_directories(path(".ssh"));
  std::ofstream(path(".ssh/id_probe")) << "PRIVATE KEY TEXT\n";
  plant_config("core.worktree", "../../.ssh");
  try {
    pat_.stage_all(clone_, {});
    FAIL() << "staged";
  } catch (const std::exception& error) {
    EXPECT_THAT(std::string(error.what()), HasSubstr(fs::canonical(clone_).string()));
    EXPECT_THAT(std::string(error.what()), HasSubstr(fs::canonical(path(".ssh")).string()));
  }
  // The worker's own git commands see the clone's files, not the key.
  EXPECT_THAT(pat_.get_modified_files(clone_), ::testing::IsEmpty());
  EXPECT_EQ(git(clone_, {"ls-files", "--stage"}).find("id_probe"), std::string::npos);
}

}  // namespace
}  // namespace rirorer::services::git
