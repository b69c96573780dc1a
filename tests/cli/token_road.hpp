#pragma once
// The token road over loopback, shared by the end-to-end tests that take it:
// the demo's task names its repository with an access token (strategy
// "pat"), the recorded remote is loopback smart HTTP that serves git's
// discovery anonymously and asks for the token afterwards, the hosting
// service answers the repository and its pull request, and, where a test
// needs one, another git server holds a copy of the repository.
//
//   class MyRoad : public TokenRoadTest {
//    protected:
//     MyRoad() : TokenRoadTest({.token = "canary-...", .elsewhere = Elsewhere::TakesTheToken}) {}
//   };
//   TEST_F(MyRoad, Pushes) { const DemoRun run = run_demo(token_road()); ... }
//
//   what                        where, once token_road()'s run starts
//   the recorded remote         remote_, serving served(): the demo's origin
//                               linked in as demo-org/sample-app.git
//   the other git server        elsewhere_, serving elsewhere_root(): a bare
//                               copy of the origin (none: no server)
//   the hosting service         github_, named by GITHUB_API_URL
//   the operator's ~/.gitconfig the identity alone (the demo's rewrite of the
//                               public address dropped); a test appends to it
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_github.hpp"
#include "testing/services/git/smart_http_server.hpp"

namespace rirorer::cli::testing_support {

// The operator's identity, the start of their ~/.gitconfig on the token road.
inline constexpr const char* kOperatorsIdentity = "[user]\n\tname = Rirorer Demo\n\temail = demo@example.invalid\n";

// The task's repository on the token road: the strategy "pat" with `token`.
inline void take_the_token(core::Json& task, const std::string& token) {
  auto& repository = task["settings"]["repositories"][0];
  repository["gitRemoteStrategy"] = "pat";
  repository["accessToken"] = token;
}

// The port of a loopback origin ("http://127.0.0.1:<port>").
inline int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

class TokenRoadTest : public StandInFixTest {
 protected:
  static constexpr const char* kRepository = "demo-org/sample-app";

  // What the other git server takes.
  enum class Elsewhere {
    // There is none.
    None,
    // The task's token, asked for after discovery, as the recorded remote does.
    TakesTheToken,
    // Anonymous pushes.
    TakesAnonymousPushes,
  };

  // Where the token-road tests differ.
  struct TokenRoad {
    // The task's access token, which the recorded remote asks for.
    std::string token;
    Elsewhere elsewhere = Elsewhere::None;
    // The hosting service names the recorded remote as the repository's clone
    // address from the start (otherwise only once clone_address_is_the_remote()
    // is called: its public address, which the operator's rewrite leads on).
    bool clone_address_is_the_remote = false;
    // The recorded remote is named http://localhost:<port> rather than by
    // its address (http://127.0.0.1:<port>, as remote_.origin() and the
    // other server are).
    bool remote_by_name = false;
  };

  // The demo's task on the token road.
  explicit TokenRoadTest(const TokenRoad& road)
      : TokenRoadTest(road, [token = road.token](core::Json& task) { take_the_token(task, token); }) {}

  // The demo's task as `edit_task` leaves it (take_the_token() puts it on the road).
  TokenRoadTest(const TokenRoad& road, const std::function<void(core::Json&)>& edit_task)
      : StandInFixTest(edit_task), remote_{served().string(), road.token, "git", true}, road_(road) {
    std::filesystem::create_directories(served() / "demo-org");
    if (road.elsewhere != Elsewhere::None) {
      std::filesystem::create_directories(elsewhere_root() / "demo-org");
      elsewhere_.emplace(elsewhere_root().string(),
                         road.elsewhere == Elsewhere::TakesTheToken ? road.token : std::string(), "git",
                         road.elsewhere == Elsewhere::TakesTheToken);
    }
    github_.repository(kRepository, 1);
    if (road.clone_address_is_the_remote) clone_address_is_the_remote();
    github_.on("POST", std::string("/repos/") + kRepository + "/pulls",
               {rirorer::testing::FakeReply::json(
                   201, {{"number", 1}, {"html_url", "https://github.com/demo-org/sample-app/pull/1"}})});
  }

  // The hosting service names the recorded remote itself as the clone address.
  void clone_address_is_the_remote() {
    github_.on("GET", std::string("/repos/") + kRepository,
               {rirorer::testing::FakeReply::json(200, {{"full_name", kRepository}, {"clone_url", recorded()}})});
  }

  // The stand-in fix's road with the remotes laid out, then `then` (the
  // test's own files) just before the program starts.
  DemoRoad token_road(const std::function<void(const DemoRun&)>& then = {}) {
    DemoRoad road = stand_in_fix_road();
    road.env = {{"GITHUB_API_URL", github_.base_url()}};
    road.before_start = [this, then](const DemoRun& run) {
      lay_out_remotes(run);
      if (then) then(run);
    };
    return road;
  }

  std::filesystem::path served() const { return env_.home() / "served"; }
  std::filesystem::path elsewhere_root() const { return env_.home() / "elsewhere"; }
  std::filesystem::path elsewhere_repository() const { return elsewhere_root() / "demo-org" / "sample-app.git"; }
  std::filesystem::path gitconfig() const { return env_.home() / ".gitconfig"; }
  std::filesystem::path clone() const { return workdir() / "sample-app"; }

  // The recorded remote's scheme, host and port with a slash, and the
  // repository's URL there.
  std::string recorded_base() const {
    if (road_.remote_by_name) return "http://localhost:" + std::to_string(port_of(remote_.origin())) + "/";
    return remote_.origin() + "/";
  }
  std::string recorded() const { return recorded_base() + "demo-org/sample-app.git"; }

  rirorer::testing::FakeGithub github_;
  rirorer::testing::SmartHttpServer remote_;
  // Another host holding a copy of the repository (TokenRoad::elsewhere).
  std::optional<rirorer::testing::SmartHttpServer> elsewhere_;

 private:
  const TokenRoad road_;

  // The origin served as the recorded remote's repository, a bare copy at
  // the other server, and the operator's identity as their ~/.gitconfig.
  void lay_out_remotes(const DemoRun& run) {
    std::filesystem::create_directory_symlink(run.origin, served() / "demo-org" / "sample-app.git");
    if (elsewhere_)
      demo_git(env_.home(), {"clone", "-q", "--bare", run.origin.string(), elsewhere_repository().string()});
    std::ofstream(gitconfig()) << kOperatorsIdentity;
  }
};

}  // namespace rirorer::cli::testing_support
