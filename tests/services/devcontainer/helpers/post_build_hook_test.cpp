// The post-build hook and the workspace permissions, with the image's ids
// from the shared fake docker interface and `setfacl` and `chown` as the
// recording stand-in, whose argument vectors are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/devcontainer/helpers/post_build_hook.hpp"
#include "support/process/errors.hpp"
#include "support/process/process.hpp"
#include "testing/fake_program.hpp"
#include "testing/fakes/support/process/recording_child_observer.hpp"
#include "testing/fakes/utils/fake_docker_cli.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ContainerEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using utils::ComposeBuild;
using utils::ComposeService;
using Argv = std::vector<std::string>;
using Json = testing::FakeProgram::Json;

constexpr const char* kHookLogger = "rirorer.services.devcontainer.helpers";
// Elapsed times differ from run to run, so they are matched by shape: digits, a point, exactly two
// decimals and "s", as in "0.03s".
constexpr const char* kElapsed = "[0-9]+\\.[0-9][0-9]s";

// Which stand-ins the children find on their PATH.
enum class OnPath { both, chown_only, neither };

struct HookWorld {
  testing::TempDir dir;
  testing::FakeProgram recorder{testing::fake_program_dir("fake_recorder"), "FAKE_RECORDER"};
  testing::FakeDockerCli docker;
  testing::LogCapture log{kHookLogger};
  // The effective user id as text, because it is spliced into both the expected `setfacl` entries
  // and the log lines.
  std::string host_uid = std::to_string(::geteuid());

  // No test here creates this folder. The path matters as text, in the arguments and messages.
  std::string repo() const { return (dir.path() / "repos" / "api").string(); }
  RepoDevContainerState state(ComposeService service) const { return {"api", repo(), std::move(service)}; }
  PermissionOptions options(OnPath on_path) const {
    std::map<std::string, std::string> environment = recorder.env();
    const fs::path only = dir.path() / "bin";
    fs::create_directories(only);
    // The existence check lets a test ask for options twice in one world, since creating the same
    // link again would throw.
    if (on_path == OnPath::chown_only && !fs::exists(only / "chown"))
      fs::create_symlink(fs::path(testing::fake_program_dir("fake_recorder")) / "chown", only / "chown");
    if (on_path != OnPath::both) environment["PATH"] = only.string();
    return {.setfacl_timeout = 20s, .chown_timeout = 20s, .environment = environment};
  }
  // Each call of a stand-in: its name, then its arguments.
  std::vector<Argv> children() const {
    std::vector<Argv> calls;
    for (const auto& record : recorder.records()) {
      // The recorded arguments leave out the program name, so it goes in front: "chown" with "-R",
      // "0:0" and the path gives the full command as the expectations write it.
      Argv call{record["program"].get<std::string>()};
      for (const auto& arg : record["argv"]) call.push_back(arg.get<std::string>());
      calls.push_back(call);
    }
    return calls;
  }
  // Builds the expected command. For uid 1000 and host uid 501 with default entries it is: setfacl
  // -R -d -m u:1000:rwX -m u:501:rwX <repo>. Default entries are what new files inherit from their
  // folder, and the capital X gives execute to folders and to files that already have it for
  // someone.
  Argv acl(const std::string& uid, bool default_entries) const {
    Argv argv = {"setfacl", "-R"};
    if (default_entries) argv.push_back("-d");
    // The container's entry comes before the host's, and both stay even when the two ids are
    // equal.
    for (const std::string& entry : std::vector<std::string>{"-m", "u:" + uid + ":rwX", "-m", "u:" + host_uid + ":rwX"}) argv.push_back(entry);
    argv.push_back(repo());
    return argv;
  }
  std::string grant_line(const std::string& uid, const std::string& gid) const {
    return "grant_container_access(repo='api', path='" + repo() + "', container_uid=" + uid +
           ", container_gid=" + gid + ")";
  }
};

ComposeService imaged(const std::string& image) { return {.name = "api", .image = image}; }

TEST(PostBuildHook, WhatEachImageLeadsTo) {
  struct HookCase {
    const char* name;
    ComposeService service;
    // Without a value the fake docker interface gets no entry for the image, which is how a row
    // makes the lookup fail.
    std::optional<utils::ImageIds> ids;  // of the image "app:dev"
    OnPath on_path;
    std::vector<std::string> docker_calls;
    // The argument vectors the stand-ins received; "{uid}" stands for the host's.
    std::function<std::vector<Argv>(const HookWorld&)> children;
    // These are functions of the world because the repository path and host uid are known only
    // once it exists. An expected line ending in "(" is just a prefix, with the elapsed time to
    // follow.
    std::function<std::vector<std::string>(const HookWorld&)> lines;  // debug_ui and warn_ui, in order
  };
  const auto none = [](const HookWorld&) { return std::vector<Argv>{}; };
  // The rows with ids (0, 0) show that zero is a real id, not a missing one. In the row with the
  // host's own id, the gid 7 appears in the log lines but not in the `setfacl` arguments, which
  // name users alone. The `chown` row is where the gid reaches a command.
  const std::vector<HookCase> cases = {
      {"no image: no docker call", {.name = "api", .build = ComposeBuild{.context = "."}}, std::nullopt, OnPath::both,
       {}, none,
       [](const HookWorld&) {
         return std::vector<std::string>{"post_build('api'): no image on service 'api' (neither service.image nor "
                                         "service.build.image set); skipping"};
       }},
      {"an image without user: nothing changed", imaged("app:dev"), std::nullopt, OnPath::both,
       {"inspect_image_uid_gid app:dev"}, none,
       [](const HookWorld&) {
         return std::vector<std::string>{
             "post_build('api'): could not resolve uid/gid from image 'app:dev' after a successful build. "
             "devcontainer.json was written with updateRemoteUserUID=false (or remoteUser=root) pre-build; without a "
             "host chown the in-container user may surface bind-mount writes as Permission denied. Container start "
             "will still proceed."};
       }},
      {"the build section's image when the service's is empty",
       {.name = "api", .build = ComposeBuild{.context = ".", .image = "app:dev"}, .image = ""},
       utils::ImageIds{1000, 1000}, OnPath::both, {"inspect_image_uid_gid app:dev"},
       [](const HookWorld& w) { return std::vector<Argv>{w.acl("1000", false), w.acl("1000", true)}; },
       [](const HookWorld& w) {
         return std::vector<std::string>{w.grant_line("1000", "1000"),
                                         "setfacl path: applied rwX for uid=1000 (and host uid=" + w.host_uid +
                                             ") on 'api' (",
                                         "post_build('api'): resolved uid_gid=(1000, 1000) from image 'app:dev'; "
                                         "workspace permissions granted ("};
       }},
      {"root as (0, 0) by ACL", imaged("app:dev"), utils::ImageIds{0, 0}, OnPath::both,
       {"inspect_image_uid_gid app:dev"},
       [](const HookWorld& w) { return std::vector<Argv>{w.acl("0", false), w.acl("0", true)}; },
       [](const HookWorld& w) {
         return std::vector<std::string>{w.grant_line("0", "0"),
                                         "setfacl path: applied rwX for uid=0 (and host uid=" + w.host_uid +
                                             ") on 'api' (",
                                         "post_build('api'): resolved uid_gid=(0, 0) from image 'app:dev'; "
                                         "workspace permissions granted ("};
       }},
      {"root as (0, 0) by chown", imaged("app:dev"), utils::ImageIds{0, 0}, OnPath::chown_only,
       {"inspect_image_uid_gid app:dev"},
       [](const HookWorld& w) { return std::vector<Argv>{{"chown", "-R", "0:0", w.repo()}}; },
       [](const HookWorld& w) {
         return std::vector<std::string>{w.grant_line("0", "0"), "setfacl not on PATH; chown'ing 'api' workspace instead",
                                         "Host chown 0:0 on 'api' workspace (" + w.repo() + ") succeeded (",
                                         "post_build('api'): resolved uid_gid=(0, 0) from image 'app:dev'; "
                                         "workspace permissions granted ("};
       }},
      {"the host's own id still gives two entries", imaged("app:dev"),
       utils::ImageIds{static_cast<long long>(::geteuid()), 7}, OnPath::both, {"inspect_image_uid_gid app:dev"},
       [](const HookWorld& w) { return std::vector<Argv>{w.acl(w.host_uid, false), w.acl(w.host_uid, true)}; },
       [](const HookWorld& w) {
         return std::vector<std::string>{w.grant_line(w.host_uid, "7"),
                                         "setfacl path: applied rwX for uid=" + w.host_uid + " (and host uid=" +
                                             w.host_uid + ") on 'api' (",
                                         "post_build('api'): resolved uid_gid=(" + w.host_uid +
                                             ", 7) from image 'app:dev'; workspace permissions granted ("};
       }},
  };
  for (const HookCase& c : cases) {
    HookWorld world;
    if (c.ids) world.docker.image_ids["app:dev"] = *c.ids;
    run_post_build(world.state(c.service), world.docker, world.options(c.on_path));
    EXPECT_EQ(world.docker.calls(), c.docker_calls) << c.name;
    EXPECT_EQ(world.children(), c.children(world)) << c.name;
    const std::vector<std::string> expected = c.lines(world);
    std::vector<std::string> lines;
    // Gathers both levels into one list to check their order relative to each other, which a
    // separate query per level would lose.
    for (const auto& line : world.log.logged_lines())
      if (line.level == logging::DEBUG_UI || line.level == logging::WARN_UI) lines.push_back(line.message);
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(lines.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (expected[i].back() == '(') {  // ends with the elapsed time
        EXPECT_THAT(lines[i], StartsWith(expected[i])) << c.name;
        // Checks what is left after the prefix: for "... granted (0.03s)" that is "0.03s)", so
        // nothing may follow the closing bracket.
        EXPECT_THAT(lines[i].substr(expected[i].size()), MatchesRegex(std::string(kElapsed) + "\\)")) << c.name;
      } else {
        EXPECT_EQ(lines[i], expected[i]) << c.name;
      }
    }
    // True when the row has no ids, which also covers the row with no image name. The docker calls
    // tell them apart: no name means no call and no warning, a call without ids gives one warning,
    // and rows with ids give none.
    const bool no_image = !c.ids.has_value();
    EXPECT_EQ(world.log.messages(logging::WARN_UI).size(), no_image && !c.docker_calls.empty() ? 1u : 0u) << c.name;
  }
}

TEST(WorkspacePermissions, ANonZeroSetfaclIsLoggedAndTheNextStepsFollow) {
  HookWorld world;
  // 9 characters of prefix and 300 of filler make 309, well over the 200 that the log shows.
  const std::string long_error = "setfacl: " + std::string(300, 'x');
  // The scenario applies to both `setfacl` runs. The line break and spaces around the text must be
  // trimmed before the cut, or they would use up part of the 200 characters.
  world.recorder.set_scenario({{"setfacl", {{"exit", 1}, {"stderr", "\n  " + long_error + "\n"}}}});
  grant_container_access("api", world.repo(), {1000, 1000}, world.options(OnPath::both));
  EXPECT_EQ(world.children(), (std::vector<Argv>{world.acl("1000", false), world.acl("1000", true)}));
  // The quoted part is the 9 prefix characters followed by 191 of the filler.
  const std::string shown = "'" + long_error.substr(0, 200) + "'";
  const auto lines = world.log.messages(logging::DEBUG_UI);
  // The grant line, one failure line for each run, and the closing line, which follows even though
  // both runs returned 1.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "setfacl path: access ACL on 'api' returned exit=1: " + shown +
                          " (continuing; ACL still landed on owned paths)");
  EXPECT_EQ(lines[2], "setfacl path: default ACL on 'api' returned exit=1: " + shown + " (continuing)");
  EXPECT_THAT(lines[3], MatchesRegex("setfacl path: applied rwX for uid=1000 \\(and host uid=" + world.host_uid +
                                     "\\) on 'api' \\(" + kElapsed + "\\)"));
}

TEST(WorkspacePermissions, AnAccessRunPastItsLimitIsKilledAndNothingFollows) {
  HookWorld world;
  world.recorder.set_scenario({{"setfacl", {{"hang", true}}}});
  PermissionOptions options = world.options(OnPath::both);
  options.setfacl_timeout = 200ms;
  std::vector<pid_t> started;
  {
    testing::RecordingChildObserver children;
    grant_container_access("api", world.repo(), {1000, 1000}, options);
    started = children.started();
  }
  EXPECT_EQ(started.size(), 1u) << "the default run is not attempted";
  const auto lines = world.log.messages(logging::DEBUG_UI);
  // The grant line and the timeout line. The closing "applied" line must be missing, as the
  // timeout ends the whole `setfacl` step.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "setfacl path: on 'api' raised TimeoutExpired(\"Command '['setfacl', '-R', '-m', 'u:1000:rwX', "
                      "'-m', 'u:" + world.host_uid + ":rwX', '" + world.repo() +
                          "']' timed out after 0.2 seconds\"); ignoring");
}

TEST(WorkspacePermissions, ARefusedChownWarnsWithTheStartOfItsError) {
  HookWorld world;
  // The line break inside the error is kept in the warning wherever it falls within the first 200
  // characters.
  const std::string error = "chown: changing ownership of '" + world.repo() + "': Operation not permitted\n" +
                            std::string(300, 'y');
  world.recorder.set_scenario({{"chown", {{"exit", 1}, {"stderr", error}}}});
  // The differing ids 1000 and 1001 would expose a swapped uid and gid in the `chown` argument.
  grant_container_access("api", world.repo(), {1000, 1001}, world.options(OnPath::chown_only));
  EXPECT_EQ(world.children(), (std::vector<Argv>{{"chown", "-R", "1000:1001", world.repo()}}));
  // Exactly one warning. The two full stops after "status 1" are expected: one ends the error's
  // own message, the other belongs to the sentence around it.
  EXPECT_THAT(world.log.messages(logging::WARN_UI),
              ElementsAre("Host chown 1000:1001 on 'api' workspace (" + world.repo() +
                          ") failed: Command '['chown', '-R', '1000:1001', '" + world.repo() +
                          "']' returned non-zero exit status 1.. " + error.substr(0, 200) +
                          " File ownership across the bind mount may be wrong; in-container writes may surface as "
                          "Permission denied."));
}

TEST(PostBuildHook, WithNeitherProgramTheStartFailureLeavesTheHook) {
  HookWorld world;
  world.docker.image_ids["app:dev"] = {1000, 1000};
  // A missing `setfacl` leads to the fallback, but a missing `chown` has nothing behind it, so its
  // exception passes through the hook to the caller. The log therefore stops at the fallback line,
  // without the closing line about granted permissions.
  EXPECT_THROW(run_post_build(world.state(imaged("app:dev")), world.docker, world.options(OnPath::neither)),
               process::ProgramNotFoundError);
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI),
              ElementsAre(world.grant_line("1000", "1000"), "setfacl not on PATH; chown'ing 'api' workspace instead"));
}

TEST(PostBuildHook, ASilentSetfaclEndedBySigtermToItsGroupReturnsTheHookWithTheFailureLine) {
  HookWorld world;
  world.docker.image_ids["app:dev"] = {1000, 1000};
  world.recorder.set_scenario({{"setfacl", {{"hang", true}}}});
  pid_t setfacl = 0;
  std::vector<pid_t> started;
  {
    testing::RecordingChildObserver leaders;
    // The hook blocks until `setfacl` ends, so it runs on its own thread while this one sends the
    // signal.
    std::thread hook([&] { run_post_build(world.state(imaged("app:dev")), world.docker, world.options(OnPath::both)); });
    setfacl = leaders.await_first();
    // The negative id addresses the whole process group. The check for 0 matters because kill with
    // 0 would signal the test's own group.
    if (setfacl != 0) ::kill(-setfacl, SIGTERM);  // what the registry's clean-up sends each group
    // Joined before the list of started children is read and before the first ASSERT, since
    // leaving the scope with a joinable thread ends the program.
    hook.join();
    started = leaders.started();
  }
  ASSERT_NE(setfacl, 0);
  EXPECT_EQ(started, std::vector{setfacl}) << "no default run after the signal";
  const auto lines = world.log.messages(logging::DEBUG_UI);
  // The grant line, the failure line and the hook's closing line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[1], StartsWith("setfacl path: on 'api' raised CalledProcessError(\"Command '['setfacl', '-R',"));
  // A death by signal is shown as the negated signal number, and SIGTERM is 15.
  EXPECT_THAT(lines[1], ::testing::EndsWith("returned non-zero exit status -15.\"); ignoring"));
  // The failure was absorbed in the grant step, so the hook still goes on to its last line and
  // returns normally.
  EXPECT_THAT(lines[2], StartsWith("post_build('api'): resolved uid_gid=(1000, 1000)"));
}

}  // namespace
}  // namespace rirorer::services::devcontainer
