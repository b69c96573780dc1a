// One compose-mode run of a repository's application, from the factory's
// build to the clean-up, through the fake docker and the fake sudo.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "helper/app_runner/app_runner_manager_factory.hpp"
#include "helper/app_runner/docker_webapp_runner.hpp"
#include "helper/app_runner/docker_compose_manager_test_support.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/helper/app_runner/status_server_app.hpp"
#include "testing/loopback.hpp"
#include "testing/locations.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::helper::app_runner {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The docker answers are all set up before the factory builds anything, and the recorded calls are
// judged only after the clean-up. A real status server stands in for the application, so the run's
// probing over HTTP meets a live socket while docker itself stays scripted.
TEST(ComposeModeRunTest, BuildUpStreamsProbeDownPruneAndDaemonRestartInOrder) {
  ComposeWorld world;
  testing::TempDir project;
  testing::TempDir logs;
  // One port ties three things together: the server listens on it, the compose file publishes it,
  // and the entry point is expected to carry it. It has to be closed at this moment, or the server
  // could not bind it later.
  const int port = http::loopback::closed_port();
  testing::StatusServerApp app(project.path() / "server", rirorer::testing::fake_program_dir("status_server") + "/status_server", 204, port);
  world.compose_file = project.write("pelverin/docker-compose.yml",
                                     "services:\n  main_app:\n    build: .\n    ports:\n      - \"" +
                                         std::to_string(port) + ":80\"\n  db:\n    image: postgres\n")
                           .string();
  testing::ScopedEnv in_docker("QUORVELTA_RIRORER_IN_DOCKER", "1");
  testing::ScopedEnv app_host("RIRORER_APP_HOST", "127.0.0.1");
  testing::ScopedEnv worker_name("RIRORER_CONTAINER_NAME", "the-worker");

  // This name has to match the one in the `ps` answer below, because the network inspect and the
  // running probe are both keyed by it.
  const std::string main_app = "shop-main_app-1";
  // Each command is spelled once and used twice, as the key of its answer and as the pattern
  // sought among the recorded calls, so a changed argument must be edited here only.
  const auto build = world.query({"build", "--progress", "plain", "--memory", "10g"});
  const auto up = world.query({"up", "-d"});
  const auto stream = [&](const std::string& service) {
    return world.query({"logs", "-f", "--no-color", "--no-log-prefix", "--timestamps", service});
  };
  const std::vector<std::string> probe = {"inspect", "--format", "{{.State.Running}}", main_app};
  const auto down = world.query({"down", "--remove-orphans"});
  const std::vector<std::string> prune = {"builder", "prune", "-af"};
  world.docker.answer(build, {.out = "#1 done\n"});
  // Answering `up` also launches the server, so nothing listens before the bring-up, just as with
  // a real container.
  world.docker.answer(up, {.start = app.server_argv()});
  world.docker.answer(world.query({"ps", "--all", "--format", "json"}),
                      {.out = "{\"Name\":\"shop-main_app-1\",\"Service\":\"main_app\"}\n"
                              "{\"Name\":\"shop-db-1\",\"Service\":\"db\"}\n"});
  // An empty network map ends the network join early, so no `network connect` call follows and
  // none needs an answer.
  world.docker.answer({"inspect", main_app, "--format", "{{json .NetworkSettings.Networks}}"}, {.out = "{}"});
  world.docker.answer(world.query({"config", "--services"}), {.out = "main_app\ndb\n"});
  // `logs -f` keeps running while its container lives; hanging after the first line imitates that,
  // so the streams are still open when the clean-up stops them.
  world.docker.answer(stream("main_app"), {.out = "2026-01-01T00:00:00Z up\n", .hang = true});
  world.docker.answer(stream("db"), {.out = "2026-01-01T00:00:00Z ready\n", .hang = true});
  world.docker.answer(probe, {.out = "true\n"});
  world.docker.answer(down, {.out = "Removed\n"});
  world.docker.answer(prune, {.out = "Total reclaimed space: 0B\n"});
  world.docker.answer({"version"}, {.out = "27.0\n"});

  // Pauses without waiting, except that the first pause (the one after the
  // start) lasts until the application listens.
  testing::RecordingSleeper sleeper(nullptr, [&app, ready = false](core::Seconds) mutable {
    // `std::exchange` returns the old value: false on the first pause, which waits for the server,
    // and true on later ones, which return at once. The flag lives in the closure, hence
    // `mutable`.
    if (!std::exchange(ready, true)) app.wait_ready();
  });
  testing::RecordingProcessRegistration registry;
  std::istringstream in;
  std::ostringstream out;
  console_ui::ConsoleHandler console(in, out, false, false);
  // One sleeper serves both roles, so "first pause" counts across start and clean-up together. The
  // collaborators hold plain pointers to these locals, which are declared before the manager and
  // therefore outlive it.
  AppRunnerCollaborators collaborators{
      .registration = &registry, .start_sleeper = &sleeper, .cleanup_sleeper = &sleeper, .console = &console, .http_client = std::make_shared<http::CurlHttpClient>()};
  collaborators.make_compose_manager = [&](const std::string& file, const std::optional<std::string>& env,
                                           const std::optional<std::string>& log_dir) {
    return make_docker_compose_manager(file, env, log_dir, world.settings);
  };
  DefaultAppRunnerManagerFactory factory(project.str(), logs.str(), std::nullopt, std::nullopt, std::nullopt,
                                         data::StartupAppStrategy::USING_DOCKER_COMPOSE, std::nullopt,
                                         std::move(collaborators));
  auto [manager, entry_point] = factory.build_app_run_manager();
  EXPECT_EQ(entry_point, "http://127.0.0.1:" + std::to_string(port) + "/");
  // A reference cast throws `std::bad_cast` on another type, which fails the test here instead of
  // going on with a null pointer. `runner` below points into the manager and is still read after
  // the clean-up, so `manager` must stay alive until the end.
  auto& managed = dynamic_cast<DefaultAppRunnerManager&>(*manager);
  EXPECT_TRUE(managed.is_compose_mode());
  const auto& runner = dynamic_cast<const DockerWebAppRunner&>(*managed.app_runner());

  manager->run(true);
  EXPECT_FALSE(manager->has_errors());
  EXPECT_THAT(out.str(), HasSubstr("App docker-" + *entry_point + " is running"));
  // The `down` answer only prints text, so the server process is ended separately by the signal
  // that follows.
  manager->cleanup();
  ::kill(app.pid(), SIGKILL);

  std::vector<std::vector<std::string>> steps;
  for (const auto& call : world.docker_calls())
    if (call == build || call == up || call == stream("main_app") || call == stream("db") || call == probe ||
        call == down || call == prune || call == std::vector<std::string>{"version"})
      steps.push_back(call);
  // The two streams are started after the bring-up; each stream's docker
  // call is recorded once its own process runs, so under load it may come
  // after the probes have begun: between "up" and "down" the order of
  // streams and probes is not fixed.
  ASSERT_EQ(steps.size(), 9u);
  // The nine kept calls are build, up, two streams, two probes, down, prune and version. The size
  // is asserted fatally because the slices below index up to the sixth element and would run out
  // of range on a shorter list.
  EXPECT_THAT(std::vector(steps.begin(), steps.begin() + 2), ElementsAre(build, up));
  EXPECT_THAT(std::vector(steps.begin() + 2, steps.begin() + 6),
              ::testing::UnorderedElementsAre(stream("main_app"), stream("db"), probe, probe));
  // `version` comes last because it checks that the daemon answers again after its restart. The
  // restart itself goes through sudo and is recorded in a separate log, so its place relative to
  // `version` is not compared here.
  EXPECT_THAT(std::vector(steps.begin() + 6, steps.end()),
              ElementsAre(down, prune, std::vector<std::string>{"version"}));
  EXPECT_EQ(world.sudo_log(), "systemctl restart docker\n");
  // The streams' files went to the archive with the stop.
  EXPECT_TRUE(std::filesystem::exists(logs.path() / "history" / ("main_app_" + runner.run_id() + ".log")));
  EXPECT_TRUE(std::filesystem::exists(logs.path() / "history" / ("db_" + runner.run_id() + ".log")));
}

}  // namespace
}  // namespace rirorer::helper::app_runner
