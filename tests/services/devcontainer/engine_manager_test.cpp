// The dev-container manager on a real container engine with the pinned
// dev-container tool: a runner repository whose pelverin/docker-compose.yml
// builds the repository's service from the base image with a user of its own
// (uid 1234) on the host network, the manager's configuration written from
// it, the container up under the task's compose project, commands in it,
// background runs killed, the ownership fix, the tear-down, a stopped engine
// and two tasks side by side.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/process/process.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/engine_test.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer {
namespace {

namespace fs = std::filesystem;
using services::devcontainer::BuildPaths;
using services::devcontainer::DevContainerManagerImpl;
using services::devcontainer::DevContainerManagerOptions;
using services::devcontainer::RepoLocation;
using ::testing::HasSubstr;

// Seconds a build or a bring-up may take here: far more than they need.
constexpr int kBuildWait = 600;
constexpr int kCommandLimit = 300;
// Milliseconds the test waits for a sign from inside a container.
constexpr int kSignWait = 120'000;

// The image's own user, whose uid the host does not know.
constexpr std::string_view kDockerfile =
    "FROM rirorer-test/debian:bookworm\n"
    "RUN useradd -u 1234 -m dev\n"
    "USER dev\n"
    "WORKDIR /workspace\n";

process::RunResult run_here(const std::vector<std::string>& argv, const std::string& folder) {
  return process::run({.argv = argv, .cwd = folder}, std::chrono::minutes(1));
}

// One task's world: its work folder with the runner repository's pelverin
// folder and one customer repository "app", a git checkout.
struct TaskFolder {
  TaskFolder(const std::string& labels_service, const std::string& labels_build, const std::string& image) {
    dir.write("repos/app/file.txt", "hello\n");
    const std::string repo = repo_path();
    EXPECT_TRUE(run_here({"git", "init", "-q"}, repo).ok());
    EXPECT_TRUE(run_here({"git", "-c", "user.name=t", "-c", "user.email=t@t", "add", "."}, repo).ok());
    EXPECT_TRUE(
        run_here({"git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "first"}, repo).ok());
    dir.write("runner/pelverin/app-image/Dockerfile", std::string(kDockerfile));
    dir.write("runner/pelverin/docker-compose.yml", "services:\n"
                                                    "  app:\n"
                                                    "    build:\n"
                                                    "      context: app-image\n"
                                                    "      network: host\n"
                                                    "      labels:\n" +
                                                        labels_build + "    image: " + image +
                                                        "\n"
                                                        "    network_mode: host\n"
                                                        "    labels:\n" +
                                                        labels_service);
  }
  std::string repo_path() const { return dir.str() + "/repos/app"; }
  BuildPaths paths() const { return BuildPaths::from_pelverin_dir(dir.str(), dir.str() + "/runner/pelverin"); }

  testing::TempDir dir;
};

class EngineDevContainerManager : public testing::EngineTest {
 protected:
  std::unique_ptr<TaskFolder> task_folder() {
    return std::make_unique<TaskFolder>(labels_yaml(6), labels_yaml(8),
                                        "rirorer-test/app-" + utils::generate_random_hex(6));
  }
  std::unique_ptr<DevContainerManagerImpl> manager_of(const TaskFolder& task) {
    DevContainerManagerOptions options{.registration = &registration};
    return std::make_unique<DevContainerManagerImpl>(
        task.paths(), std::vector<RepoLocation>{{"acme/app", "app", task.repo_path()}}, std::move(options));
  }
  // The containers of a compose project, ended ones included.
  static std::vector<std::string> project_containers(const std::string& project) {
    return testing::labelled("container", "com.docker.compose.project", project);
  }
  static std::string inspect(const std::string& id, const std::string& format) {
    const auto out = testing::run_docker({"inspect", "--format", format, id}).out;
    return out.substr(0, out.find_last_not_of('\n') + 1);
  }

  testing::RecordingProcessRegistration registration;
};

TEST_F(EngineDevContainerManager, ActivationBringsTheRepositoryUpInItsProjectsContainerAndTeardownRemovesIt) {
  const auto task = task_folder();
  auto manager = manager_of(*task);
  manager->activate();
  manager->wait_for_build(kBuildWait);
  ASSERT_FALSE(manager->get_state("app")->fields().build_failed) << manager->get_state("app")->fields().build_failure_tail;

  const auto result = manager->run_in_repo(
      "app", "python3 -c 'import os, sys; print(open(\"file.txt\").read().strip(), os.getuid()); sys.exit(3)'",
      kCommandLimit);
  EXPECT_EQ(result.exit_code, 3) << result.output_tail;
  EXPECT_THAT(result.output_tail, HasSubstr("hello 1234"));

  // One container, of this task's compose project, with the checkout mounted.
  const auto containers = project_containers(manager->compose_project_name());
  ASSERT_EQ(containers.size(), 1u);
  EXPECT_THAT(manager->compose_project_name(), ::testing::MatchesRegex("pelverin-[0-9a-f]{12}"));
  EXPECT_EQ(inspect(containers[0], "{{index .Config.Labels \"devcontainer.local_folder\"}}"), task->repo_path());
  EXPECT_EQ(inspect(containers[0], "{{index .Config.Labels \"rirorer.test\"}}"), test_label());
  EXPECT_EQ(inspect(containers[0], "{{range .Mounts}}{{.Source}}>{{.Destination}};{{end}}"),
            task->repo_path() + ">/workspace;");
  EXPECT_EQ(manager->get_state("app")->fields().container_name, containers[0]);

  // The ownership fix: the image's user writes into the checkout, which
  // stays the worker's, so the worker's git still works in it.
  const auto written = manager->run_in_repo("app", "echo inside > made-inside.txt && mkdir -p sub && echo x > sub/f",
                                            kCommandLimit);
  EXPECT_EQ(written.exit_code, 0) << written.output_tail;
  struct stat info {};
  ASSERT_EQ(::stat(task->repo_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  const auto status = run_here({"git", "status", "--porcelain"}, task->repo_path());
  EXPECT_TRUE(status.ok()) << status.stderr_text;
  EXPECT_THAT(status.stdout_text, HasSubstr("made-inside.txt"));
  EXPECT_EQ(task->dir.read("repos/app/made-inside.txt"), "inside\n");
  EXPECT_EQ(::access((task->repo_path() + "/sub/f").c_str(), W_OK), 0);

  manager->cleanup();
  EXPECT_THAT(project_containers(manager->compose_project_name()), ::testing::IsEmpty());
}

TEST_F(EngineDevContainerManager, KillRunEndsTheCommandRunningInsideTheContainer) {
  const auto task = task_folder();
  auto manager = manager_of(*task);
  manager->activate();
  manager->wait_for_build(kBuildWait);
  const auto ready = manager->ensure_container_ready("app", kBuildWait);
  ASSERT_FALSE(ready.has_value()) << ready->output_tail;

  // The command inside holds the write end of a pipe in the checkout: the
  // read end here sees its first byte once it runs, and its end when every
  // process holding it has ended.
  const std::string pipe = task->repo_path() + "/alive";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(pipe.c_str(), 0666), 0);
  const int read_end = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(read_end, 0);
  const auto started = manager->start_in_repo(
      "app", "python3 -c 'import time; w = open(\"alive\", \"w\"); w.write(\"r\"); w.flush(); time.sleep(3600)'");

  pollfd sign{.fd = read_end, .events = POLLIN};
  ASSERT_EQ(::poll(&sign, 1, kSignWait), 1) << "the command never ran";
  char byte = 0;
  ASSERT_EQ(::read(read_end, &byte, 1), 1);

  EXPECT_TRUE(manager->kill_run(started.handle_id));
  sign = {.fd = read_end, .events = POLLIN};
  ASSERT_EQ(::poll(&sign, 1, kSignWait), 1) << "the command inside the container still runs";
  EXPECT_EQ(::read(read_end, &byte, 1), 0);
  ::close(read_end);
  manager->cleanup();
}

TEST_F(EngineDevContainerManager, AStoppedEngineFailsTheBuildNamingTheEngine) {
  // What a stopped daemon leaves: a socket path nobody answers on.
  const testing::TempDir engine_folder;
  const testing::ScopedEnv no_engine("DOCKER_HOST", ("unix://" + engine_folder.str() + "/docker.sock").c_str());
  const auto task = task_folder();
  auto manager = manager_of(*task);
  manager->activate();
  manager->wait_for_build(kBuildWait);

  const auto fields = manager->get_state("app")->fields();
  EXPECT_TRUE(fields.build_failed);
  EXPECT_THAT(fields.build_failure_tail, HasSubstr("Cannot connect to the Docker daemon"));
  const auto result = manager->run_in_repo("app", "true", kCommandLimit);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.failure_reason, "devcontainer_build");
  manager->cleanup();
}

TEST_F(EngineDevContainerManager, TwoTasksAtOnceKeepEachOthersContainers) {
  const auto first_task = task_folder();
  const auto second_task = task_folder();
  auto first = manager_of(*first_task);
  auto second = manager_of(*second_task);
  ASSERT_NE(first->compose_project_name(), second->compose_project_name());
  std::thread other([&] {
    second->activate();
    second->wait_for_build(kBuildWait);
  });
  first->activate();
  first->wait_for_build(kBuildWait);
  other.join();
  std::optional<services::devcontainer::ExecResult> second_ready;
  other = std::thread([&] { second_ready = second->ensure_container_ready("app", kBuildWait); });
  const auto first_ready = first->ensure_container_ready("app", kBuildWait);
  other.join();
  ASSERT_FALSE(first_ready.has_value()) << first_ready->output_tail;
  ASSERT_FALSE(second_ready.has_value()) << second_ready->output_tail;
  ASSERT_EQ(project_containers(first->compose_project_name()).size(), 1u);
  ASSERT_EQ(project_containers(second->compose_project_name()).size(), 1u);

  first->cleanup();
  EXPECT_THAT(project_containers(first->compose_project_name()), ::testing::IsEmpty());
  const auto containers = project_containers(second->compose_project_name());
  ASSERT_EQ(containers.size(), 1u);
  EXPECT_EQ(inspect(containers[0], "{{.State.Running}}"), "true");
  const auto result = second->run_in_repo("app", "cat file.txt", kCommandLimit);
  EXPECT_EQ(result.exit_code, 0) << result.output_tail;
  EXPECT_THAT(result.output_tail, HasSubstr("hello"));
  second->cleanup();
  EXPECT_THAT(project_containers(second->compose_project_name()), ::testing::IsEmpty());
}

}  // namespace
}  // namespace rirorer
