/*
 * Exercises the compose manager that builds images one by one before it starts the services. The
 * planning half checks its steps separately: reading dependencies, sorting them, resolving and
 * validating a build context, and reading the compose file within its size bound. The run half
 * goes through whole attempts in a SplitWorld, which gives a manager a temporary app folder, a
 * scripted docker, a recording sleeper and captures of its printed text and log. Docker answers
 * must be scripted before a run; the recorded calls are then compared in order. Expected texts
 * hold placeholders for folders known only at run time.
 */
#include "helper/app_runner/docker_compose_manager_with_split_build.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "helper/app_runner/docker_compose_manager_with_split_build_detail.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "support/logging/logging.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/log_capture.hpp"
#include "testing/padded_yaml.hpp"
#include "testing/support/process/output_holder.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "testing/locations.hpp"

namespace rirorer::helper::app_runner {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// SplitWorld captures this logger by name, so it has to be the one the module itself writes to, or
// the message checks would look at a silent logger. HasItsOwnLevelDebug ties the two together.
const char* const kSplitLogger = "rirorer.helper.app_runner.docker_compose_manager_with_split_build";

yaml::Value map_of(const std::string& text) { return yaml::load(text); }

// ---- planning ----

struct DependencyCase {
  const char* name;
  std::string compose;
  // A service that depends on nothing still has an entry, with an empty set, so it differs from a
  // service that is absent.
  DependencyMap expected;
};

class ServiceDependenciesTest : public ::testing::TestWithParam<DependencyCase> {};

TEST_P(ServiceDependenciesTest, MapsEachServiceToWhatItDependsOn) {
  EXPECT_EQ(get_service_dependencies(map_of(GetParam().compose)), GetParam().expected);
}

// Names are taken as written, with no check that they exist: ghost and the service's own name both
// stay in. A single text under depends_on adds nothing. The link 'db:database' is cut to db, which
// depends_on names as well, and db is expected once.
INSTANTIATE_TEST_SUITE_P(
    ComposeFiles, ServiceDependenciesTest,
    ::testing::Values(
        DependencyCase{"LongAndShortDependsOn",
                       "services:\n"
                       "  web: {depends_on: {db: {condition: service_healthy}, cache: {condition: service_started}}}\n"
                       "  api: {depends_on: [db]}\n",
                       {{"web", {"db", "cache"}}, {"api", {"db"}}}},
        DependencyCase{"ASingleTextNamesNothing", "services:\n  web: {depends_on: db}\n  db: {image: postgres}\n",
                       {{"web", {}}, {"db", {}}}},
        DependencyCase{"LinksUpToTheirColon", "services:\n  web: {links: ['db:database', cache], depends_on: [db]}\n",
                       {{"web", {"db", "cache"}}}},
        DependencyCase{"AnUnknownNameAndASelfDependency", "services:\n  web: {depends_on: [ghost, web]}\n",
                       {{"web", {"ghost", "web"}}}},
        DependencyCase{"NoServices", "version: '3'\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SortCase {
  const char* name;
  DependencyMap dependencies;
  std::vector<std::string> order;
  std::string printed;
};

class TopologicalSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(TopologicalSortTest, PlacesDependenciesFirstAndLeftOversLast) {
  std::ostringstream out;
  // The copy serves the last check: sorting must leave the caller's map as it was.
  const DependencyMap before = GetParam().dependencies;
  EXPECT_EQ(topological_sort(GetParam().dependencies, out), GetParam().order);
  EXPECT_EQ(out.str(), GetParam().printed);
  EXPECT_EQ(GetParam().dependencies, before);
}

// Traced for the first case: db and cache are free and open the queue. Taking db frees worker,
// while web still waits for cache, so worker joins behind cache and web comes after it: db, cache,
// worker, web. Names that never become free are appended in map order, not dependency order: with
// a and b waiting on each other and c on a, the rest is a, c, b.
INSTANTIATE_TEST_SUITE_P(
    Maps, TopologicalSortTest,
    ::testing::Values(
        SortCase{"FreedNamesJoinTheBackOfTheQueue",
                 {{"web", {"db", "cache"}}, {"db", {}}, {"cache", {}}, {"worker", {"db"}}},
                 {"db", "cache", "worker", "web"},
                 ""},
        SortCase{"ACycleIsPrintedAndPlacedLast",
                 {{"a", {"b"}}, {"b", {"a"}}, {"c", {}}},
                 {"c", "a", "b"},
                 "⚠️ Circular dependencies: ['a', 'b']\n"},
        SortCase{"WaitingOnACycleIsLeftOverToo",
                 {{"a", {"b"}}, {"c", {"a"}}, {"b", {"a"}}, {"d", {}}},
                 {"d", "a", "c", "b"},
                 "⚠️ Circular dependencies: ['a', 'c', 'b']\n"},
        SortCase{"ASelfDependency", {{"a", {"a"}}, {"b", {}}}, {"b", "a"}, "⚠️ Circular dependencies: ['a']\n"},
        SortCase{"NamesOnlyInSetsComeInFirstSeenOrder",
                 {{"web", {"zeta", "alpha"}}, {"api", {"alpha", "beta"}}},
                 {"zeta", "alpha", "beta", "web", "api"},
                 ""},
        SortCase{"Empty", {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ContextCase {
  const char* name;
  std::string compose_dir;
  std::string build;        // the build section as YAML
  std::string context;      // "{cwd}" stands for the working folder
  std::string dockerfile;
  std::string args;         // repr of the arguments
  std::optional<std::string> target;
};

class ResolveBuildContextTest : public ::testing::TestWithParam<ContextCase> {};

TEST_P(ResolveBuildContextTest, GivesTheAbsoluteContextAndTheDockerfile) {
  const auto& c = GetParam();
  const ContextInfo info = resolve_build_context("svc", yaml::load(c.build), c.compose_dir);
  std::string context = c.context;
  // The working folder is made canonical first, so one reached through a link is expected under
  // its real path. The placeholder is five characters long, hence substr(5).
  if (context.starts_with("{cwd}")) context = fs::weakly_canonical(fs::current_path()).string() + context.substr(5);
  EXPECT_EQ(info.context.string(), context);
  EXPECT_EQ(info.dockerfile.string(), c.dockerfile);
  EXPECT_EQ(yaml::repr(info.args), c.args);
  EXPECT_EQ(info.target, c.target);
}

// The two paths are resolved differently. For ../shared under /srv/app the context collapses to
// /srv/shared, while the Dockerfile path keeps the '..'. With '.' as compose folder the context
// turns absolute but the Dockerfile stays api/Dockerfile. A relative Dockerfile is looked up in
// the context, and an absolute one is used as it is. Arguments pass through in the shape they were
// written, null or a list included; refusing a list is left to the build step.
INSTANTIATE_TEST_SUITE_P(
    Sections, ResolveBuildContextTest,
    ::testing::Values(
        ContextCase{"AText", "/srv/app", "api", "/srv/app/api", "/srv/app/api/Dockerfile", "{}", std::nullopt},
        ContextCase{"AParentFolderWithAnotherDockerfile", "/srv/app",
                    "{context: ../shared, dockerfile: docker/Dockerfile.prod, target: runtime}", "/srv/shared",
                    "/srv/app/../shared/docker/Dockerfile.prod", "{}", "runtime"},
        ContextCase{"NoContextAndAnAbsoluteDockerfile", "/srv/app", "{dockerfile: /opt/ci/Dockerfile}", "/srv/app",
                    "/opt/ci/Dockerfile", "{}", std::nullopt},
        ContextCase{"AnAbsoluteContext", "/srv/app", "{context: /opt/./web/}", "/opt/web", "/opt/web/Dockerfile", "{}",
                    std::nullopt},
        ContextCase{"TheDefaultComposeFolder", ".", "{context: ./api, args: {NODE_ENV: production}}", "{cwd}/api",
                    "api/Dockerfile", "{'NODE_ENV': 'production'}", std::nullopt},
        ContextCase{"ArgumentsWithoutValue", ".", "context: api\nargs:\n", "{cwd}/api", "api/Dockerfile", "None",
                    std::nullopt},
        ContextCase{"ArgumentsAsAList", "/srv/app", "{context: api, args: [A=1]}", "/srv/app/api",
                    "/srv/app/api/Dockerfile", "['A=1']", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The resolver hands on null arguments unchanged, seen as None in ArgumentsWithoutValue. Turning
// them into an empty mapping is the constructor's part.
TEST(BuildContextTest, ArgumentsWithoutValueBecomeAnEmptyMapping) {
  const BuildContext context("api", "/srv/app/api", "/srv/app/api/Dockerfile", yaml::Value{}, "prod");
  EXPECT_EQ(yaml::repr(context.args()), "{}");
  EXPECT_EQ(context.target(), "prod");
}

struct MalformedCase {
  const char* name;
  std::string compose;
  // Selects the function that gets the parsed text. For Context the text is the build section
  // alone; for the other two it is a whole compose document.
  enum class Step { ServicesToBuild, Dependencies, Context } step;
};

class MalformedComposeTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedComposeTest, Raises) {
  rirorer::testing::RecordingSleeper sleeper;
  const DockerComposeManagerWithSplitBuilds manager("docker-compose.yml", "8g", {.sleeper = &sleeper});
  const yaml::Value data = yaml::load(GetParam().compose);
  switch (GetParam().step) {
    case MalformedCase::Step::ServicesToBuild: EXPECT_THROW(manager.get_services_to_build(data), core::Error); break;
    case MalformedCase::Step::Dependencies: EXPECT_THROW(get_service_dependencies(data), core::Error); break;
    case MalformedCase::Step::Context: EXPECT_THROW(resolve_build_context("svc", data, "/srv"), core::Error); break;
  }
}

// Empty text and a key without a value both parse as null, which is refused for the document,
// services, a service, links and a build section. A single text under depends_on is treated more
// mildly: it names nothing and raises no error, as ASingleTextNamesNothing shows.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MalformedComposeTest,
    ::testing::Values(MalformedCase{"AnEmptyDocument", "", MalformedCase::Step::ServicesToBuild},
                      MalformedCase{"ServicesWithoutValue", "services:\n", MalformedCase::Step::ServicesToBuild},
                      MalformedCase{"AServiceWithoutConfiguration", "services:\n  web:\n",
                                    MalformedCase::Step::ServicesToBuild},
                      MalformedCase{"AConfigurationThatIsNoMapping", "services:\n  web: nginx\n",
                                    MalformedCase::Step::Dependencies},
                      MalformedCase{"LinksWithoutValue", "services:\n  web:\n    links:\n",
                                    MalformedCase::Step::Dependencies},
                      MalformedCase{"ABuildSectionWithoutValue", "", MalformedCase::Step::Context},
                      MalformedCase{"ABuildSectionAsAList", "[api]", MalformedCase::Step::Context},
                      MalformedCase{"AContextThatIsNoText", "{context: 5}", MalformedCase::Step::Context}),
    [](const auto& info) { return std::string(info.param.name); });

struct ValidateCase {
  const char* name;
  bool context_exists;
  bool dockerfile_exists;
  bool valid;
  std::string printed;  // "{dir}" stands for the folder
};

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, PrintsWhatIsMissing) {
  testing::TempDir temp;
  const auto& c = GetParam();
  if (c.context_exists) fs::create_directories(temp.path() / "api");
  if (c.dockerfile_exists) temp.write("api/Dockerfile", "FROM scratch\n");
  std::ostringstream out;
  // Built directly rather than through the resolver, so only the existence checks are at work.
  // With neither path present just the context line is expected: a missing context ends the check
  // before the Dockerfile is reported.
  const BuildContext context("api", temp.path() / "api", temp.path() / "api" / "Dockerfile");
  EXPECT_EQ(context.validate(out), c.valid);
  std::string printed = c.printed;
  // Searches from the start after each replacement, which ends only because the inserted path does
  // not itself contain the placeholder.
  for (auto at = printed.find("{dir}"); at != std::string::npos; at = printed.find("{dir}"))
    printed.replace(at, 5, temp.str());
  EXPECT_EQ(out.str(), printed);
}

INSTANTIATE_TEST_SUITE_P(Paths, ValidateTest,
                         ::testing::Values(ValidateCase{"Both", true, true, true, ""},
                                           ValidateCase{"Neither", false, false, false,
                                                        "❌ Build context not found: {dir}/api\n"},
                                           ValidateCase{"NoDockerfile", true, false, false,
                                                        "❌ Dockerfile not found: {dir}/api/Dockerfile\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One manager meets the same path missing, unparsable, empty and valid in turn. The later results
// would be wrong if the content were read in the constructor or kept between calls.
TEST(SplitBuildComposeFileTest, IsReadAnewAndNamesItselfWhenItCannotBeParsed) {
  testing::TempDir temp;
  const std::string file = (temp.path() / "docker-compose.yml").string();
  rirorer::testing::RecordingSleeper sleeper;
  // The '/./' is there to show that compose_file() gives the normalised path, which is also the
  // form used in the error messages.
  const DockerComposeManagerWithSplitBuilds manager(temp.str() + "/./docker-compose.yml", "8g", {.sleeper = &sleeper});
  EXPECT_EQ(manager.compose_file().string(), file);
  EXPECT_EQ(manager.compose_dir().string(), temp.str());
  EXPECT_EQ(manager.memory_limit(), "8g");
  EXPECT_EQ(manager.delay(), 5);
  EXPECT_EQ(manager.max_retries(), 3);
  try {
    manager.parse_compose_file();
    // Without this line a parse that did not throw would skip the catch block and its checks, and
    // this step would pass.
    ADD_FAILURE() << "a missing file parsed";
  } catch (const core::Error& error) {
    EXPECT_THAT(error.what(), StartsWith("Failed to parse " + file + ": "));
    EXPECT_THAT(error.what(), HasSubstr("No such file or directory"));
  }
  temp.write("docker-compose.yml", "services: !!python/object:os.system {}\n");
  EXPECT_THROW(
      {
        try {
          manager.parse_compose_file();
        } catch (const core::Error& error) {
          EXPECT_THAT(error.what(), StartsWith("Failed to parse " + file + ": "));
          // Thrown on so that EXPECT_THROW sees the error; the inner catch only checks its text.
          throw;
        }
      },
      core::Error);
  // An empty file is no parse error. It gives a null document, which get_services_to_build rejects
  // later, as AnEmptyDocument shows.
  temp.write("docker-compose.yml", "");
  EXPECT_EQ(manager.parse_compose_file().kind, yaml::Value::Kind::Null);
  temp.write("docker-compose.yml", "services:\n  web: {build: web}\n  db: {image: postgres}\n");
  const auto services = manager.get_services_to_build(manager.parse_compose_file());
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].first, "web");
  // A bare file name has no parent folder, and '.' takes the place of the empty path.
  EXPECT_EQ(DockerComposeManagerWithSplitBuilds("docker-compose.yml", "8g", {.sleeper = &sleeper}).compose_dir().string(), ".");
}

// The compose file is read within its byte bound: up to it whole, past it
// refused whole, naming the file and the bound.
TEST(SplitBuildComposeFileTest, AFilePastItsByteBoundIsRefusedNamingItAndTheBound) {
  testing::TempDir temp;
  const std::string file = (temp.path() / "docker-compose.yml").string();
  rirorer::testing::RecordingSleeper sleeper;
  const DockerComposeManagerWithSplitBuilds manager(file, "8g", {.sleeper = &sleeper});
  const std::string services = "services:\n  web: {build: web}\n";
  // The padding brings the file to exactly the bound, which must still be accepted; one byte more
  // must be refused.
  temp.write("docker-compose.yml", testing::padded_yaml(services, core::MAX_YAML_FILE_BYTES));
  EXPECT_EQ(manager.get_services_to_build(manager.parse_compose_file()).size(), 1u);
  temp.write("docker-compose.yml", testing::padded_yaml(services, core::MAX_YAML_FILE_BYTES + 1));
  try {
    manager.parse_compose_file();
    ADD_FAILURE() << "read past the bound";
  } catch (const core::Error& error) {
    // The path appears twice because the reader's own message, which opens with the quoted path,
    // is put behind the parse prefix. The sizes are spelled out, 4194304 being 4 * 1024 * 1024, so
    // a change of MAX_YAML_FILE_BYTES has to be followed by a change here.
    EXPECT_EQ(error.what(), "Failed to parse " + file + ": '" + file +
                                "': File of 4194305 bytes is larger than the bound of 4194304 bytes");
  }
}

TEST(SplitBuildLoggerTest, HasItsOwnLevelDebug) {
  EXPECT_EQ(detail::split_build_logger().level(), logging::DEBUG);
  EXPECT_EQ(&detail::split_build_logger(), &logging::get_logger(kSplitLogger));
}

// ---- the run ----

// One test's application folder, fake docker, pauses, printed text and log.
struct SplitWorld {
  // The three names are the environment variables recorded with a docker call, which
  // OnlyTheImageBuildsGetTheBuildVariables reads back. The app folder is made here, but the
  // compose file is not: a test writes it before it runs the manager.
  SplitWorld()
      : touched(&detail::split_build_logger()),
        docker(rirorer::testing::fake_program_dir("fake_docker"), {"DOCKER_BUILDKIT", "DOCKER_CLIENT_TIMEOUT", "COMPOSE_HTTP_TIMEOUT"}) {
    fs::create_directories(temp.path() / "app");
    dir = fs::weakly_canonical(temp.path() / "app").string();
    compose_file = dir + "/docker-compose.yml";
  }
  // The manager gets plain pointers to sleeper and out, so it must not outlive this world. Delay
  // and retry count stay at their defaults, 5 and 3.
  DockerComposeManagerWithSplitBuilds manager() {
    return DockerComposeManagerWithSplitBuilds(compose_file, "8g", {.sleeper = &sleeper, .out = &out});
  }
  // Works on a copy of the words, so that shared constants such as kBuildApi keep their
  // placeholder for the next test.
  std::vector<std::string> with_dir(std::vector<std::string> words) const {
    for (auto& word : words)
      for (auto at = word.find("{dir}"); at != std::string::npos; at = word.find("{dir}")) word.replace(at, 5, dir);
    return words;
  }
  std::string with_dir(const std::string& text) const { return with_dir(std::vector<std::string>{text}).front(); }
  std::vector<std::vector<std::string>> docker_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : docker.calls()) calls.push_back(call.argv);
    return calls;
  }

  utils::MyLogger* touched;  // the module's level is set before the capture keeps it
  testing::TempDir temp;
  std::string dir;
  std::string compose_file;
  testing::FakeDockerScenario docker;
  rirorer::testing::FakeClock clock;
  // Points at clock, which therefore has to stay declared above it.
  rirorer::testing::RecordingSleeper sleeper{&clock};
  std::ostringstream out;
  testing::LogCapture log{kSplitLogger};
};

// db has an image and no build section, so it is not built although api depends on it. Of the
// other two, web waits for api, which gives the order api, web.
const std::string kWorkedExample =
    "services:\n"
    "  db: {image: postgres}\n"
    "  api:\n    build: api\n    depends_on: [db]\n"
    "  web:\n    build:\n      context: web\n      args: {NODE_ENV: production}\n      target: prod\n"
    "    depends_on: [api]\n";
// The manager's 8g limit appears for both memory options, the image is tagged with the service
// name and latest, and the context folder comes last.
const std::vector<std::string> kBuildApi = {"build", "--memory", "8g", "--memory-swap", "8g", "-f",
                                            "{dir}/api/Dockerfile", "-t", "api:latest", "{dir}/api"};
const std::vector<std::string> kBuildWeb = {"build", "--memory", "8g", "--memory-swap", "8g", "-f",
                                            "{dir}/web/Dockerfile", "-t", "web:latest", "--build-arg",
                                            "NODE_ENV=production", "--target", "prod", "{dir}/web"};
const std::vector<std::string> kComposeUp = {"compose", "-f", "{dir}/docker-compose.yml", "up", "-d"};

struct AttemptCase {
  const char* name;
  std::string compose;
  std::vector<std::string> dockerfiles;  // services whose <service>/Dockerfile exists
  // Used twice: these calls get a scripted answer, and they are also the exact calls expected, in
  // this order.
  std::vector<std::vector<std::string>> calls;
  bool result;
  std::vector<std::string> messages;  // DEBUG_UI lines among the attempt's; "{dir}" for the folder
  std::string printed;
  int build_exit = 0;
  int up_exit = 0;
};

class SplitBuildAttemptTest : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(SplitBuildAttemptTest, BuildsInDependencyOrderThenStarts) {
  const auto& c = GetParam();
  SplitWorld world;
  world.temp.write("app/docker-compose.yml", c.compose);
  // Both context folders exist whatever the case, so a missing Dockerfile is the only thing
  // validation can find here.
  for (const char* service : {"api", "web"}) fs::create_directories(fs::path(world.dir) / service);
  for (const auto& service : c.dockerfiles) world.temp.write("app/" + service + "/Dockerfile", "FROM scratch\n");
  for (const auto& call : c.calls) {
    // The start call writes to stderr even when it exits with 0; AFailedStart expects that text in
    // an Error line. The build output ends in blanks and an empty line to pin down how lines are
    // logged: trailing blanks are dropped, giving '[api] #1 step', and the empty line still
    // appears as '[api] '.
    if (call == kComposeUp)
      world.docker.answer(world.with_dir(call), {.out = "Container shop-web-1 Started\n", .err = "port is taken\n",
                                                 .exit = c.up_exit});
    else
      world.docker.answer(world.with_dir(call), {.out = "#1 step  \n\n", .exit = c.build_exit});
  }
  auto manager = world.manager();
  EXPECT_EQ(manager.run_compose_with_individual_builds(), c.result);
  std::vector<std::vector<std::string>> calls;
  for (const auto& call : c.calls) calls.push_back(world.with_dir(call));
  // The complete lists are compared, so an extra, missing or reordered call fails the case, such
  // as a start after a failed build.
  EXPECT_EQ(world.docker_calls(), calls);
  const auto messages = world.log.messages(logging::DEBUG_UI);
  EXPECT_THAT(messages, Contains("📋 Parsing docker-compose.yml..."));
  // Only the presence of these lines is checked; their order and any further lines are left open.
  for (const auto& message : c.messages) EXPECT_THAT(messages, Contains(world.with_dir(message)));
  EXPECT_EQ(world.out.str(), world.with_dir(c.printed));
}

// Where an attempt stops decides which calls remain. A missing Dockerfile for api, build arguments
// given as a list or a malformed file ends it before docker runs. A build that exits with 2 leaves
// only kBuildApi: web is not built and nothing is started. With nothing to build, the start call
// is still made. An empty target counts as none, so that case expects plain kBuildApi. The missing
// Dockerfile is reported in the printed text, the other failures in the log.
INSTANTIATE_TEST_SUITE_P(
    Attempts, SplitBuildAttemptTest,
    ::testing::Values(
        AttemptCase{.name = "TheWorkedExample",
                    .compose = kWorkedExample,
                    .dockerfiles = {"api", "web"},
                    .calls = {kBuildApi, kBuildWeb, kComposeUp},
                    .result = true,
                    .messages = {"🏗️ Services to build: ['api', 'web']", "📊 Build order: ['api', 'web']",
                                 "🔨 Building: api", "📁 Context: {dir}/api", "📄 Dockerfile: {dir}/api/Dockerfile",
                                 "🔧 Running: docker build --memory 8g --memory-swap 8g -f {dir}/web/Dockerfile -t "
                                 "web:latest --build-arg NODE_ENV=production --target prod {dir}/web",
                                 "[api] #1 step", "[api] ", "✅ Built: api", "✅ Built: web", "🚀 Starting services...",
                                 "✅ Services started successfully", "Container shop-web-1 Started\n"}},
        AttemptCase{.name = "DependenciesOutrankTheFileOrder",
                    .compose = "services:\n  web: {build: web, depends_on: [api]}\n  api: {build: api}\n",
                    .dockerfiles = {"api", "web"},
                    .calls = {kBuildApi,
                              {"build", "--memory", "8g", "--memory-swap", "8g", "-f", "{dir}/web/Dockerfile", "-t",
                               "web:latest", "{dir}/web"},
                              kComposeUp},
                    .result = true,
                    .messages = {"🏗️ Services to build: ['web', 'api']", "📊 Build order: ['api', 'web']"}},
        AttemptCase{.name = "AnEmptyTargetAddsNoTargetOption",
                    .compose = "services:\n  api: {build: {context: api, target: ''}}\n",
                    .dockerfiles = {"api"},
                    .calls = {kBuildApi, kComposeUp},
                    .result = true},
        AttemptCase{.name = "NothingToBuildOnlyStarts",
                    .compose = "services:\n  db: {image: postgres}\n",
                    .calls = {kComposeUp},
                    .result = true,
                    .messages = {"ℹ️ No services to build"}},
        AttemptCase{.name = "AMissingDockerfileRunsNoDocker",
                    .compose = kWorkedExample,
                    .dockerfiles = {"web"},
                    .calls = {},
                    .result = false,
                    .printed = "❌ Dockerfile not found: {dir}/api/Dockerfile\n"},
        AttemptCase{.name = "ArgumentsAsAListFailTheBuildBeforeDocker",
                    .compose = "services:\n  api: {build: {context: api, args: [TOKEN=abc]}}\n",
                    .dockerfiles = {"api"},
                    .calls = {},
                    .result = false,
                    .messages = {"❌ Build error for api: build arguments must be a mapping, not a list"}},
        AttemptCase{.name = "AFailedBuildStopsTheRest",
                    .compose = kWorkedExample,
                    .dockerfiles = {"api", "web"},
                    .calls = {kBuildApi},
                    .result = false,
                    .messages = {"[api] #1 step", "❌ Build failed: api"},
                    .build_exit = 2},
        AttemptCase{.name = "AFailedStart",
                    .compose = "services:\n  db: {image: postgres}\n",
                    .calls = {kComposeUp},
                    .result = false,
                    .messages = {"Error: port is taken\n"},
                    .up_exit = 1},
        AttemptCase{.name = "AMalformedFile",
                    .compose = "services:\n  web:\n",
                    .calls = {},
                    .result = false,
                    .messages = {"❌ Error: service 'web' has no configuration"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The build's client has exited, leaving a process outside its session
// that holds its output: the build counts as done within the output's short
// bound, and the services start, while that process still runs.
TEST(SplitBuildRunTest, AProcessLeftHoldingABuildsOutputIsNotWaitedFor) {
  SplitWorld world;
  rirorer::testing::OutputHolder holder;
  world.temp.write("app/docker-compose.yml", "services:\n  api: {build: api}\n");
  world.temp.write("app/api/Dockerfile", "FROM scratch\n");
  world.docker.answer(world.with_dir(kBuildApi), {.out = "#1 step\n", .shell = holder.shell_command()});
  world.docker.answer(world.with_dir(kComposeUp), {.out = "Started\n"});
  auto manager = world.manager();
  // Runs on its own thread so that this one can stop waiting. The future is declared after
  // manager: should the test leave early, its destructor waits for the run while manager still
  // exists.
  auto attempt = std::async(std::launch::async, [&] { return manager.run_compose_with_individual_builds(); });
  const bool ended = attempt.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Has to be read before the kill, or it would be false whatever the manager did. It shows that
  // the build ended with the holder alive, not because the holder had gone.
  const bool held = holder.running();
  // Ends a wait for the holder, so that the test fails rather than hangs.
  holder.kill();
  EXPECT_TRUE(attempt.get());
  EXPECT_TRUE(ended) << "the build waited for the process holding its output";
  EXPECT_TRUE(held) << "the holder was not running when the build ended";
  EXPECT_EQ(world.docker_calls(),
            (std::vector<std::vector<std::string>>{world.with_dir(kBuildApi), world.with_dir(kComposeUp)}));
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Contains("✅ Built: api"));
}

TEST(SplitBuildRunTest, OnlyTheImageBuildsGetTheBuildVariables) {
  SplitWorld world;
  world.temp.write("app/docker-compose.yml", kWorkedExample);
  for (const char* service : {"api", "web"}) world.temp.write(std::string("app/") + service + "/Dockerfile", "");
  for (const auto& call : {kBuildApi, kBuildWeb, kComposeUp}) world.docker.answer(world.with_dir(call), {});
  auto manager = world.manager();
  // Goes through the retrying wrapper, unlike the attempt tests above, which call the single
  // attempt directly.
  EXPECT_TRUE(manager.run_compose());
  const auto calls = world.docker.calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::map<std::string, std::optional<std::string>> build_env = {
      {"DOCKER_BUILDKIT", "1"}, {"DOCKER_CLIENT_TIMEOUT", "1200"}, {"COMPOSE_HTTP_TIMEOUT", "1200"}};
  EXPECT_EQ(calls[0].env, build_env);
  EXPECT_EQ(calls[1].env, build_env);
  // The third call is the start, after the two builds. An empty optional means the variable was
  // not set for it, so the build settings must not leak into the environment that the start
  // inherits.
  for (const auto& [name, value] : calls[2].env) EXPECT_EQ(value, std::nullopt) << name;
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Contains("Attempt 1/3"));
  EXPECT_THAT(world.log.messages(logging::DEBUG_UI), Contains("✅ Docker Compose completed successfully"));
  EXPECT_THAT(world.sleeper.pauses(), IsEmpty());
}

TEST(SplitBuildRunTest, AMissingDockerfileFailsThreeAttemptsWithTwoPauses) {
  SplitWorld world;
  world.temp.write("app/docker-compose.yml", "services:\n  api: {build: api}\n");
  auto manager = world.manager();
  // A Dockerfile that stays missing ends in a false result after the last attempt, not in an
  // exception.
  EXPECT_FALSE(manager.run_compose());
  EXPECT_THAT(world.docker_calls(), IsEmpty());
  // Pauses fall between attempts: three attempts have two gaps of 5 seconds, and the last failure
  // is followed by none.
  EXPECT_THAT(world.sleeper.pauses(), ElementsAre(5.0, 5.0));
  const auto messages = world.log.messages(logging::DEBUG_UI);
  for (const char* line : {"Attempt 1/3", "Attempt 2/3", "Attempt 3/3", "❌ Failed after 3 attempts"})
    EXPECT_THAT(messages, Contains(line));
  EXPECT_THAT(messages, Contains("Retrying in 5 seconds...").Times(2));
  // That prefix belongs to an attempt ended by an exception, as in AMalformedFile. A failed
  // validation must not take that path.
  EXPECT_THAT(messages, Not(Contains(StartsWith("❌ Error: "))));
}

}  // namespace
}  // namespace rirorer::helper::app_runner
