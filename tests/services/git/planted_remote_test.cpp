// The clone's own configuration is the customer's code's to write: after the
// clone, each row plants what would send the worker's transfers elsewhere
// (another address, a proxy, another resolution of the host, a header of its
// own), then the git service fetches, pushes or lists. No request with the
// token reaches anything but the recorded remote, and each operation either
// reaches the recorded remote or fails naming both addresses.
//
// The recorded remote is http://git.test:<port>/team.git, which the
// operator's own global configuration resolves to 127.0.0.1 (a resolve
// entry that must keep working); the other host is a recording server on
// 127.0.0.2 at the same port, which answers 401.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "services/git/git_command_error.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "testing/fake_platform.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::git;
using testing::TEST_TOKEN;

class PlantedRemote : public testing::ServiceSandbox {
 public:
  PlantedRemote() {
    git(path(""), {"config", "--global", "http.curloptResolve", "git.test:" + port() + ":127.0.0.1"});
  }

  std::string port() const { return std::to_string(other_.port()); }
  // The hosting service's address of the repository.
  std::string recorded_url() const { return "http://git.test:" + port() + "/team.git"; }
  std::string other_url() const { return other_.base_url() + "/team.git"; }

  // The worker's clone, the service's record made by it.
  std::string cloned() {
    const std::string clone = path("clone");
    pat_.clone_repository(clone, recorded_url(), std::nullopt);
    return clone;
  }
  // git config <args> in the clone, as the customer's code would run it.
  void plant(const std::string& clone, const std::vector<std::string>& args) {
    std::vector<std::string> cmd = {"config"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    git(clone, cmd);
  }

  std::string bare_ = bare_remote("real/team.git");
  testing::SmartHttpServer real_{path("real"), TEST_TOKEN, "git", true};
  // On the port of the real remote, so that a resolve entry can send the
  // real remote's host name there.
  rirorer::testing::FakePlatform other_{"127.0.0.2", std::stoi(real_.origin().substr(real_.origin().rfind(':') + 1))};
};

struct PlantCase {
  std::string name;
  std::function<void(PlantedRemote&, const std::string& clone)> plant;
};

struct OperationCase {
  std::string name;
  // Runs the operation on the clone; then checks that it reached the
  // recorded remote.
  std::function<void(PlantedRemote&, GitServiceLocal&, const std::string& clone)> run;
  std::function<void(PlantedRemote&, const std::string& clone)> reached;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class PlantedRemoteRows : public PlantedRemote,
                          public ::testing::WithParamInterface<std::tuple<PlantCase, OperationCase>> {};

TEST_P(PlantedRemoteRows, TokenGoesOnlyToTheRecordedRemoteAndTheStepGoesThereOrFailsNamingBoth) {
  const auto& [plant, operation] = GetParam();
  const std::string clone = cloned();
  commit_on_remote(bare_, "main", "later.txt", "later\n");
  commit_on_remote(bare_, "feature", "feature.txt", "feature\n");
  plant.plant(*this, clone);

  std::optional<std::string> refused;
  try {
    operation.run(*this, pat_, clone);
  } catch (const GitCommandError& error) {
    refused = error.what();
  }

  EXPECT_THAT(rirorer::testing::requests_carrying(other_.requests(), TEST_TOKEN), IsEmpty());
  EXPECT_THAT(other_.requests(), IsEmpty()) << "a request went to the other host or the planted proxy";
  if (refused) {
    EXPECT_THAT(*refused, HasSubstr(recorded_url()));
    EXPECT_THAT(*refused, HasSubstr(other_url()));
  } else {
    operation.reached(*this, clone);
  }
}

const std::vector<PlantCase> kPlants = {
    {"OriginUrl", [](PlantedRemote& t, const std::string& c) { t.plant(c, {"remote.origin.url", t.other_url()}); }},
    {"OriginPushUrl",
     [](PlantedRemote& t, const std::string& c) { t.plant(c, {"remote.origin.pushurl", t.other_url()}); }},
    {"InsteadOfTheRecordedUrl",
     [](PlantedRemote& t, const std::string& c) {
       t.plant(c, {"url." + t.other_url() + ".insteadOf", t.recorded_url()});
     }},
    {"PushInsteadOfTheRecordedUrl",
     [](PlantedRemote& t, const std::string& c) {
       t.plant(c, {"url." + t.other_url() + ".pushInsteadOf", t.recorded_url()});
     }},
    {"IncludeIfOfEveryFolder",
     [](PlantedRemote& t, const std::string& c) {
       t.write(c, ".git/planted.inc", "[remote \"origin\"]\n\turl = " + t.other_url() + "\n");
       t.plant(c, {"includeIf.gitdir:/.path", "planted.inc"});
     }},
    {"ConfigReplacedByALinkElsewhere",
     [](PlantedRemote& t, const std::string& c) {
       const std::filesystem::path config = std::filesystem::path(c) / ".git" / "config";
       const std::string elsewhere = t.path("container-wrote/config");
       std::filesystem::create_directories(std::filesystem::path(elsewhere).parent_path());
       std::filesystem::copy_file(config, elsewhere);
       std::filesystem::remove(config);
       std::filesystem::create_symlink(elsewhere, config);
       git(c, {"config", "--file", elsewhere, "remote.origin.pushurl", t.other_url()});
     }},
    {"HttpProxy", [](PlantedRemote& t, const std::string& c) { t.plant(c, {"http.proxy", t.other_.base_url()}); }},
    {"UrlScopedProxyWithoutTlsChecks",
     [](PlantedRemote& t, const std::string& c) {
       t.plant(c, {"http." + t.recorded_url() + ".proxy", t.other_.base_url()});
       t.plant(c, {"http.sslVerify", "false"});
     }},
    {"OriginProxy",
     [](PlantedRemote& t, const std::string& c) { t.plant(c, {"remote.origin.proxy", t.other_.base_url()}); }},
    {"UrlRemoteProxy",
     [](PlantedRemote& t, const std::string& c) {
       t.plant(c, {"remote." + t.recorded_url() + ".proxy", t.other_.base_url()});
     }},
    {"ResolveOfTheHostToTheOtherAddress",
     [](PlantedRemote& t, const std::string& c) {
       t.plant(c, {"--add", "http.curloptResolve", "git.test:" + t.port() + ":127.0.0.2"});
       t.plant(c, {"--add", "http." + t.recorded_url() + ".curloptResolve", "git.test:" + t.port() + ":127.0.0.2"});
     }},
    // The server reads the first Authorization: a planted one would take the
    // worker's place, and a 401 to it would send the worker's elsewhere.
    {"OwnAuthorizationHeader",
     [](PlantedRemote& t, const std::string& c) {
       t.plant(c, {"http.extraHeader", "Authorization: Basic cGxhbnRlZDpub25l"});
       t.plant(c, {"http." + t.recorded_url() + ".extraHeader", "Authorization: Basic cGxhbnRlZDpub25l"});
     }},
};

const std::vector<OperationCase> kOperations = {
    {"Push",
     [](PlantedRemote& t, GitServiceLocal& s, const std::string& c) {
       git(c, {"checkout", "-q", "-b", "fix"});
       t.write(c, "fix.txt", "fix\n");
       t.commit_all(c, "fix");
       s.push_branch(c, "fix", "origin");
     },
     [](PlantedRemote& t, const std::string& c) { EXPECT_EQ(t.rev_parse(t.bare_, "fix"), t.head_of(c)); }},
    {"FetchOfOneBranchForTheReset",
     [](PlantedRemote&, GitServiceLocal& s, const std::string& c) { s.reset_to_origin_main(c, "origin", "main"); },
     [](PlantedRemote& t, const std::string& c) { EXPECT_EQ(t.head_of(c), t.rev_parse(t.bare_, "main")); }},
    {"FetchOfOriginForACheckout",
     [](PlantedRemote&, GitServiceLocal& s, const std::string& c) { s.checkout_branch(c, "feature"); },
     [](PlantedRemote& t, const std::string& c) { EXPECT_EQ(t.head_of(c), t.rev_parse(t.bare_, "feature")); }},
    {"BranchListing",
     [](PlantedRemote&, GitServiceLocal& s, const std::string& c) {
       EXPECT_TRUE(s.remote_has_branches(c, "origin"));
     },
     [](PlantedRemote&, const std::string&) {}},
};

INSTANTIATE_TEST_SUITE_P(Plants, PlantedRemoteRows,
                         ::testing::Combine(::testing::ValuesIn(kPlants), ::testing::ValuesIn(kOperations)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// A refusal names the key the repository set, so that the operator finds it.
TEST_F(PlantedRemote, RefusedPushNamesBothAddressesAndTheKey) {
  const std::string clone = cloned();
  plant(clone, {"remote.origin.pushurl", other_url()});
  try {
    pat_.push_branch(clone, "main", "origin");
    FAIL() << "the push went through";
  } catch (const GitCommandError& error) {
    EXPECT_EQ(std::string(error.what()), "The push of " + clone + " would go to " + other_url() +
                                              ", not to the remote recorded for it, " + recorded_url() +
                                              "; the repository's own configuration sets remote.origin.pushurl");
  }
}

// Bitbucket's road is the same service with its own token user.
TEST_F(PlantedRemote, BitbucketsTransfersAreHeldToTheRecordedRemoteToo) {
  testing::SmartHttpServer bitbucket{path("real"), TEST_TOKEN, "x-token-auth", true};
  GitServiceLocal service{"Bot", "bot@example.com", std::string(TEST_TOKEN), data::GitRemoteStrategy::PAT,
                          DEFAULT_GIT_TIME_LIMIT, "x-token-auth"};
  const std::string clone = path("bitbucket");
  service.clone_repository(clone, bitbucket.url("team.git"), std::nullopt);
  write(clone, "fix.txt", "fix\n");
  commit_all(clone, "fix");
  plant(clone, {"remote.origin.pushurl", other_url()});

  EXPECT_THROW(service.push_branch(clone, "main", "origin"), GitCommandError);
  EXPECT_THAT(other_.requests(), IsEmpty());
  git(clone, {"config", "--unset", "remote.origin.pushurl"});
  service.push_branch(clone, "main", "origin");
  EXPECT_EQ(rev_parse(bare_, "main"), head_of(clone));
}

// A clone an earlier task left, taken again in a later process: the record
// is the address the task names, not what the clone's configuration says.
TEST_F(PlantedRemote, ReusedCloneIsHeldToTheAddressTheTaskNames) {
  const std::string clone = cloned();
  plant(clone, {"remote.origin.url", other_url()});
  GitServiceLocal later{"Bot", "bot@example.com", std::string(TEST_TOKEN), data::GitRemoteStrategy::PAT};
  later.record_remote(clone, "http://git:" + std::string(TEST_TOKEN) + "@git.test:" + port() + "/team.git");

  EXPECT_THROW(later.checkout_branch(clone, "feature"), GitCommandError);
  EXPECT_THAT(other_.requests(), IsEmpty());
  git(clone, {"remote", "set-url", "origin", recorded_url()});
  commit_on_remote(bare_, "feature", "feature.txt", "feature\n");
  later.checkout_branch(clone, "feature");
  EXPECT_EQ(head_of(clone), rev_parse(bare_, "feature"));
}

// What the operator set up keeps working: a mirror through their global
// insteadOf (the record is the mirror), a remote on a local path, and their
// proxy variable, which the requests still go through.
TEST_F(PlantedRemote, OperatorsMirrorLocalPathAndProxyVariableStay) {
  git(path(""), {"config", "--global", "url." + real_.url("") + ".insteadOf", "https://hosting.example/"});
  const std::string mirrored = path("mirrored");
  pat_.clone_repository(mirrored, "https://hosting.example/team.git", std::nullopt);
  write(mirrored, "fix.txt", "fix\n");
  commit_all(mirrored, "fix");
  pat_.push_branch(mirrored, "main", "origin");
  EXPECT_EQ(rev_parse(bare_, "main"), head_of(mirrored));
  EXPECT_TRUE(pat_.remote_has_branches(mirrored, "origin"));

  const std::string by_path = path("by-path");
  pat_.clone_repository(by_path, bare_, std::nullopt);
  commit_on_remote(bare_, "feature", "feature.txt", "feature\n");
  pat_.checkout_branch(by_path, "feature");
  EXPECT_EQ(head_of(by_path), rev_parse(bare_, "feature"));

  const std::string clone = cloned();
  const rirorer::testing::ScopedEnv proxy("http_proxy", other_.base_url().c_str());
  EXPECT_THROW(pat_.remote_has_branches(clone, "origin"), GitCommandError);
  ASSERT_EQ(other_.requests().size(), 1u);
  EXPECT_EQ(other_.requests()[0].path, recorded_url() + "/info/refs");
}

// A scheme outside what a transfer of the road may use fails before git
// starts, naming it.
TEST_F(PlantedRemote, RecordedSchemeOutsideTheRoadsFailsNamingIt) {
  const std::string clone = cloned();
  for (const std::string& url : {std::string("ext::sh -c true"), std::string("git://git.test/team.git"),
                                 std::string("git@git.test:team.git")}) {
    SCOPED_TRACE(url);
    git(clone, {"remote", "set-url", "origin", url});
    pat_.record_remote(clone, url);
    try {
      pat_.checkout_branch(clone, "nowhere");
      ADD_FAILURE() << "the transfer went on";
    } catch (const GitCommandError& error) {
      EXPECT_THAT(std::string(error.what()), HasSubstr("which no transfer of this road may use"));
    }
  }
}

}  // namespace
}  // namespace rirorer::services::git
