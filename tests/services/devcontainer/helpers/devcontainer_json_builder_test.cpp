// The devcontainer.json of a repository: its values from the compose entry
// and the Dockerfile, its text form byte for byte against golden files, and
// reading an existing one back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "services/devcontainer/helpers/detail/devcontainer_json_detail.hpp"
#include "services/devcontainer/helpers/devcontainer_json_builder.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/fakes/utils/fake_docker_cli.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_docker_scenario.hpp"

namespace rirorer::services::devcontainer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using utils::ComposeBuild;
using utils::ComposeService;

constexpr const char* kBuilderLogger = "rirorer.services.devcontainer.helpers.devcontainer_json_builder";

// Binary mode keeps the bytes as they are on disk, which the golden comparisons need. A file that
// cannot be opened gives an empty text.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string golden_text(const std::string& name) {
  return file_text(fs::path(testing::tests_dir()) / "services" / "devcontainer" / "helpers" / "golden" /
                   "devcontainer_json" / (name + ".json"));
}

// The manager's layout: <runner>/pelverin holds docker-compose.yml and the
// configuration base .devcontainer; the repository sits beside the runner.
struct Layout {
  // The folder lives as long as the Layout does, and every path below is derived from it, so a
  // path must not be used after its Layout is gone.
  testing::TempDir dir;
  std::string agent() const { return (dir.path() / "runner" / "pelverin").string(); }
  std::string base() const { return agent() + "/.devcontainer"; }
  std::string compose_file() const { return agent() + "/docker-compose.yml"; }
  std::string repo() const { return (dir.path() / "api").string(); }
  // A service built from ../../api with the given Dockerfile text (none: no file).
  ComposeService service(const std::optional<std::string>& dockerfile, const std::string& name = "api") const {
    // The Dockerfile goes where the build context leads: from runner/pelverin, "../../api" is the
    // api folder beside the runner, the same one repo() returns.
    if (dockerfile) dir.write("api/Dockerfile", *dockerfile);
    return {.name = name, .build = ComposeBuild{.context = "../../api"}};
  }
};

// Builds the one line that build() logs. The flag is passed as text because it has two forms,
// "false" and "unset (default true)".
std::string build_line(const std::string& repo, const std::string& user, bool resolved, const std::string& flag) {
  return "build(repo='" + repo + "'): tentative devcontainer.json (remote_user='" + user +
         "', source_resolved=" + (resolved ? "True" : "False") + ", updateRemoteUserUID=" + flag +
         "); uid/gid + host chown deferred to post-build hook";
}

// The first fields are the sources put into the compose entry and the Dockerfile, the last three
// what the log line must say about the user found in them.
struct GoldenCase {
  const char* golden;
  std::optional<std::string> dockerfile;
  std::optional<std::string> working_dir;
  std::optional<std::string> user;
  const char* remote_user;
  // True when the compose entry or the Dockerfile gave the user, false when "root" is only the
  // fallback.
  bool source_resolved;
  const char* flag;
};

// The compose user goes before the Dockerfile's, and only the part before the colon counts:
// "1000:1000" gives "1000". A last USER that is a variable leaves the user unresolved, even with
// "USER node" above it. ":1000" counts as resolved although its user part is empty, so the name
// becomes "root" while the flag is "false"; a plain "root" leaves the flag unset.
const GoldenCase kGoldenCases[] = {
    {"working_dir", "FROM node\nWORKDIR /src\n", "/app", std::nullopt, "root", false, "unset (default true)"},
    {"workdir_last_stage", "FROM node AS build\nWORKDIR /src\nRUN make\nFROM node\n  workdir   /src/app  \n",
     std::nullopt, std::nullopt, "root", false, "unset (default true)"},
    {"workdir_variable", "WORKDIR /plain\nWORKDIR $APP_HOME\n", std::nullopt, std::nullopt, "root", false,
     "unset (default true)"},
    {"workdir_inner_variable", "WORKDIR /home/$USER\n", std::nullopt, std::nullopt, "root", false,
     "unset (default true)"},
    {"user_numeric", "USER node\n", std::nullopt, "1000:1000", "1000", true, "false"},
    {"user_root", "USER node\n", std::nullopt, "root", "root", true, "unset (default true)"},
    {"user_from_dockerfile", "FROM node\nUSER root\nRUN x\nuser node:node\n", std::nullopt, std::nullopt, "node",
     true, "false"},
    {"user_variable", "USER node\nUSER $RUN_AS\n", std::nullopt, std::nullopt, "root", false,
     "unset (default true)"},
    {"user_empty_before_group", std::nullopt, std::nullopt, ":1000", "root", true, "false"},
    {"nothing_in_sources", std::nullopt, std::nullopt, std::nullopt, "root", false, "unset (default true)"},
};

TEST(DevcontainerJson, GoldenFilesOfTheSourcesCases) {
  for (const GoldenCase& c : kGoldenCases) {
    // A new folder for each case, so that a case without a Dockerfile does not find the one of the
    // case before.
    Layout layout;
    testing::LogCapture log(kBuilderLogger);
    ComposeService service = layout.service(c.dockerfile);
    service.working_dir = c.working_dir;
    service.user = c.user;
    const core::Json config = build("api", layout.repo(), service, layout.agent(), layout.compose_file(), layout.base());
    write(layout.base(), "api", config);
    EXPECT_EQ(file_text(layout.base() + "/api/devcontainer.json"), golden_text(c.golden)) << c.golden;
    // Exactly two lines in this order: build() only computes the configuration and logs its
    // decision, write() puts it on disk and logs the path.
    EXPECT_THAT(log.messages(logging::DEBUG_UI),
                ElementsAre(build_line("api", c.remote_user, c.source_resolved, c.flag),
                            "Wrote devcontainer config to " + layout.base() + "/api/devcontainer.json"))
        << c.golden;
  }
}

TEST(DevcontainerJson, NonAsciiControlAndQuoteCharactersAreEscapedAsAscii) {
  Layout layout;
  testing::LogCapture log(kBuilderLogger);
  const std::string repo = "b\u00fccher";
  // The values mix two-byte letters, a character outside the basic plane, the delete character, a
  // quote, a backslash and a tab, so that each kind of escape occurs.
  ComposeService service{.name = "b\u00fccher-svc", .image = "x", .working_dir = "/srv/\u00e9t\u00e9\x7f/\"q\"\\\t",
                         .user = "j\u00fcrgen\U0001F600:100"};
  write(layout.base(), repo, build(repo, layout.repo(), service, layout.agent(), layout.compose_file(), layout.base()));
  // Only the content is escaped. The folder keeps the repository's name in UTF-8, and so does the
  // log line checked below.
  const std::string text = file_text(layout.base() + "/" + repo + "/devcontainer.json");
  EXPECT_EQ(text, golden_text("non_ascii"));
  // The bound leaves out 0x7f too, which JSON itself would allow unescaped. The byte must be
  // unsigned: where char is signed, UTF-8 bytes would be negative and pass the comparison.
  for (unsigned char byte : text) EXPECT_TRUE(byte < 0x7f) << "only printable ASCII and line feeds";
  EXPECT_THAT(log.messages(logging::DEBUG_UI)[0],
              StartsWith("build(repo='" + repo + "'): tentative devcontainer.json (remote_user='j\u00fcrgen"));
}

// The path is relative to the folder of the generated file, which lies two levels below the agent
// folder (.devcontainer and the repository's name). It therefore climbs two steps whatever the
// name is.
TEST(DevcontainerJson, ComposePathIsTheSameForEveryRepositoryOfTheLayout) {
  Layout layout;
  for (const std::string repo : {"api", "web-app", "x"}) {
    const core::Json config = build(repo, layout.repo(), {.name = "s"}, layout.agent(), layout.compose_file(),
                                    layout.base());
    EXPECT_EQ(config["dockerComposeFile"], "../../docker-compose.yml") << repo;
  }
  fs::create_directories(layout.dir.path() / "runner");
  // The relative paths below are resolved against the working folder, so the runner folder must
  // exist and be entered first.
  testing::ScopedWorkingFolder inside(layout.dir.path() / "runner");
  // The "./" in the middle and the slash at the end must not change the result or count as further
  // steps.
  const core::Json relative = build("api", "api", {.name = "s"}, "pelverin", "pelverin/./docker-compose.yml",
                                    "pelverin/.devcontainer/");
  EXPECT_EQ(relative["dockerComposeFile"], "../../docker-compose.yml");
  // A compose file outside the layout shares no folder with the configuration here, so the path
  // climbs to the root and comes down again.
  const core::Json elsewhere = build("api", "api", {.name = "s"}, "/srv", "/srv/stack/compose.yaml",
                                     layout.base());
  std::string up;  // one step for each folder of the configuration folder
  // For /tmp/t/runner/pelverin/.devcontainer/api this gives six steps up. The root is left out by
  // relative_path(), and an empty part, as a trailing slash would leave, adds none.
  for (const auto& part : fs::path(layout.base() + "/api").relative_path()) up += (part.empty() ? "" : "../");
  EXPECT_EQ(elsewhere["dockerComposeFile"], up + "srv/stack/compose.yaml");
}

TEST(DevcontainerJson, ConfigPathJoinsWithOneSeparator) {
  EXPECT_EQ(config_path("/b/.devcontainer", "api"), "/b/.devcontainer/api/devcontainer.json");
  EXPECT_EQ(config_path("/b/.devcontainer/", "api"), "/b/.devcontainer/api/devcontainer.json");
  // An absolute name replaces the base altogether, as joining with std::filesystem's "/" does.
  EXPECT_EQ(config_path("/b", "/abs/api"), "/abs/api/devcontainer.json");
}

// ---- reading back ----

struct LoadWorld {
  Layout layout;
  testing::LogCapture log{kBuilderLogger};
  std::string path() const { return layout.base() + "/api/devcontainer.json"; }
  // The path is spelled out relative to the temporary folder and must name the same file as
  // path(); the two have to be changed together.
  void store(const std::string& text) const { layout.dir.write("runner/pelverin/.devcontainer/api/devcontainer.json", text); }
};

// No file is the ordinary case of a first run, so it gives no value and no message, unlike a file
// that is there but cannot be used.
TEST(LoadExisting, MissingIsSilent) {
  LoadWorld world;
  EXPECT_EQ(load_existing(world.layout.base(), "api"), std::nullopt);
  fs::create_directories(world.path());  // a folder in its place
  EXPECT_EQ(load_existing(world.layout.base(), "api"), std::nullopt);
  EXPECT_THAT(world.log.messages(), IsEmpty());
}

TEST(LoadExisting, AnObjectComesBackUnchangedWithItsExtraMembers) {
  LoadWorld world;
  world.store(R"({"workspaceFolder": "/w", "initializeCommand": "make", "features": {"x": {}}, "n": [1, 2]})");
  const auto loaded = load_existing(world.layout.base(), "api");
  ASSERT_TRUE(loaded.has_value());
  // The compact dump is compared as text, so the order of the members has to survive as well as
  // their values.
  EXPECT_EQ(loaded->dump(), R"({"workspaceFolder":"/w","initializeCommand":"make","features":{"x":{}},"n":[1,2]})");
  EXPECT_THAT(world.log.messages(), IsEmpty());
}

TEST(LoadExisting, TextThatIsNotAJsonObjectWarnsAndFallsBack) {
  // Only the first text is malformed. The array and the string parse well but are not objects, and
  // they end in the same warning and the same fallback.
  for (const std::string text : {"{", "[\"a\", \"b\"]", "\"text\""}) {
    LoadWorld world;
    world.store(text);
    EXPECT_EQ(load_existing(world.layout.base(), "api"), std::nullopt) << text;
    const auto warnings = world.log.messages(logging::WARN_UI);
    ASSERT_EQ(warnings.size(), 1u) << text;
    // The reason between the brackets is left open; only the text around it is fixed by the two
    // checks.
    EXPECT_THAT(warnings[0], StartsWith("load_existing('api'): " + world.path() + " is not valid JSON (")) << text;
    EXPECT_THAT(warnings[0], EndsWith("); falling back to regeneration")) << text;
  }
}

TEST(LoadExisting, AnUnreadableFileIsADebugLine) {
  LoadWorld world;
  fs::create_directories(fs::path(world.path()).parent_path());
  // Reading this file from its start fails even for root, whom a file without read permission
  // would not stop. It also shows that reading follows a link, which writing refuses to do.
  fs::create_symlink("/proc/self/mem", world.path());  // a regular file whose reading fails
  EXPECT_EQ(load_existing(world.layout.base(), "api"), std::nullopt);
  const auto lines = world.log.messages(logging::DEBUG_UI);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("load_existing('api'): could not read " + world.path() + " ("));
  EXPECT_THAT(lines[0], EndsWith("); falling back to regeneration"));
  // A failed read is reported at a lower level than broken content, though both fall back to
  // regeneration.
  EXPECT_THAT(world.log.messages(logging::WARN_UI), IsEmpty());
}

TEST(LoadExisting, BytesThatAreNotUtf8PassOn) {
  LoadWorld world;
  // The byte 0xff never occurs in UTF-8. This error leaves load_existing() instead of becoming a
  // fallback, so a caller has to be ready for it.
  world.store("{\"name\": \"\xff\"}");
  EXPECT_THROW(load_existing(world.layout.base(), "api"), core::DecodeError);
}

// ---- never through a link ----

TEST(WriteDevcontainerJson, ALinkOnTheWayIsRefusedAndItsTargetStaysUnchanged) {
  struct LinkCase {
    const char* name;
    const char* link;  // below the runner folder
  };
  // The link moves up one level with each case, from the file to the agent folder, so checking the
  // last part of the path alone would not be enough.
  const LinkCase cases[] = {
      {"the file", "pelverin/.devcontainer/api/devcontainer.json"},
      {"the repository's folder", "pelverin/.devcontainer/api"},
      {"the configuration base", "pelverin/.devcontainer"},
      {"the agent folder", "pelverin"},
  };
  for (const LinkCase& c : cases) {
    Layout layout;
    const fs::path runner = layout.dir.path() / "runner";
    const fs::path link = runner / c.link;
    const fs::path target = layout.dir.path() / "elsewhere";
    // Everything above the link is made of real folders, so the link under test is the one that
    // has to be reported.
    fs::create_directories(link.parent_path());
    // The file case needs a file as its target, whose text can be compared afterwards. The others
    // need a folder, which must stay empty: even a subfolder made through the link would count.
    if (std::string(c.name) == "the file") {
      layout.dir.write("elsewhere", "keep");
      fs::create_symlink(target, link);
    } else {
      fs::create_directories(target);
      fs::create_directory_symlink(target, link);
    }
    try {
      write(layout.base(), "api", build("api", layout.repo(), {.name = "api"}, layout.agent(), layout.compose_file(),
                                        layout.base()));
      // ADD_FAILURE does not leave the test, so the target is still checked and the other cases
      // still run.
      ADD_FAILURE() << c.name << ": written through a link";
    } catch (const core::OSError& error) {
      // The message names the link itself and not the file to be written: for the agent folder
      // that is runner/pelverin, three levels above devcontainer.json.
      EXPECT_EQ(std::string(error.what()), link.string() + " is a symbolic link") << c.name;
    }
    if (std::string(c.name) == "the file") {
      EXPECT_EQ(layout.dir.read("elsewhere"), "keep") << c.name;
    } else {
      EXPECT_TRUE(fs::is_empty(target)) << c.name;
    }
  }
}

// An ordinary open for writing follows such a link and creates its target. A check with exists()
// would not notice it either, since it follows the link and reports nothing there.
TEST(WriteDevcontainerJson, ADanglingLinkInPlaceOfTheFileCreatesNothing) {
  Layout layout;
  fs::create_directories(layout.base() + "/api");
  const fs::path target = layout.dir.path() / "created-by-a-link";
  fs::create_symlink(target, layout.base() + "/api/devcontainer.json");
  EXPECT_THROW(write(layout.base(), "api", core::Json::object()), core::OSError);
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
}

TEST(WriteDevcontainerJson, AnExistingFileIsReplacedInPlace) {
  Layout layout;
  // The old text is longer than the new one, so any part of it left behind would show in the
  // comparison.
  layout.dir.write("runner/pelverin/.devcontainer/api/devcontainer.json", std::string(500, 'x'));
  write(layout.base(), "api", core::Json::object({{"a", 1}}));
  // The written form is indented by two spaces and has no line feed at the end.
  EXPECT_EQ(file_text(layout.base() + "/api/devcontainer.json"), "{\n  \"a\": 1\n}");
}

// ---- the user of the image ----

TEST(DiscoverRemoteUser, SourcesThenTheImageThenRoot) {
  struct UserCase {
    const char* name;
    ComposeService service;
    const char* expected;
    // The complete list of calls expected, so an empty one means that docker must not be asked at
    // all.
    std::vector<std::string> docker_calls;
  };
  // A user named in the sources spares the docker call. The service's own image is asked before
  // the build section's, and an empty image name counts as none. ":1000" goes on to the image here
  // and gives "node", while build() alone settles on "root" for it.
  const UserCase cases[] = {
      {"the compose user, no docker", {.name = "s", .image = "app:dev", .user = "dev:dev"}, "dev", {}},
      {"the service's image", {.name = "s", .image = "app:dev"}, "node", {"inspect_image_user app:dev"}},
      {"the build section's image when the service's is empty",
       {.name = "s", .build = ComposeBuild{.context = "x", .image = "app:dev"}, .image = ""},
       "node",
       {"inspect_image_user app:dev"}},
      {"an image without a user", {.name = "s", .image = "plain:1"}, "root", {"inspect_image_user plain:1"}},
      {"an empty source user asks the image", {.name = "s", .image = "app:dev", .user = ":1000"}, "node",
       {"inspect_image_user app:dev"}},
      {"no image at all", {.name = "s"}, "root", {}},
  };
  for (const UserCase& c : cases) {
    // The folder stays empty, so no Dockerfile can supply a user and each answer comes from the
    // compose entry, the image or the fallback.
    testing::TempDir dir;
    testing::FakeDockerCli docker;
    docker.image_users["app:dev"] = "node";
    EXPECT_EQ(detail::discover_remote_user(c.service, dir.str(), docker), c.expected) << c.name;
    EXPECT_EQ(docker.calls(), c.docker_calls) << c.name;
  }
}

TEST(ParseLastDirective, LastMatchAnyCaseAcrossTheWholeText) {
  struct DirectiveCase {
    const char* name;
    const char* text;
    std::optional<std::string> expected;
  };
  // The last match decides even when it cannot be used: after "USER a", a "USER ${X}" gives no
  // value and does not fall back to "a". Only a value that begins with the variable is dropped, so
  // "a$X" is returned as it stands.
  const DirectiveCase cases[] = {
      {"none", "FROM x\nRUN y\n", std::nullopt},
      {"last of several", "USER a\nUSER b\n", "b"},
      {"lower case", "user c", "c"},
      {"trimmed", "  USER   d  \t\n", "d"},
      {"a variable", "USER a\nUSER ${X}", std::nullopt},
      {"an inner variable", "USER a$X", "a$X"},
      {"white space may cross a line end", "USER\nnode\n", "node"},
      {"a longer word is no directive", "USERNAME x\n", std::nullopt},
      {"a word inside a line is no directive", "RUN echo USER x\n", std::nullopt},
  };
  for (const DirectiveCase& c : cases) EXPECT_EQ(detail::parse_last_directive(c.text, "USER"), c.expected) << c.name;
}

// ---- what the pinned tool makes of it ----

TEST(DevcontainerJsonWithTheInstalledCli, ReadConfigurationAcceptsTheFileAndBindsTheRepository) {
  const std::string tools = testing::agent_tools_dir();
  // Without the tool the test is skipped, not failed, so the rest of the suite can run on a
  // machine that lacks it.
  if (!fs::exists(tools + "/devcontainer"))
    GTEST_SKIP() << "the dev-container tool is not installed (scripts/install-deps.sh)";
  Layout layout;
  layout.dir.write("runner/pelverin/docker-compose.yml", "services:\n  api:\n    build: ../../api\n");
  ComposeService service = layout.service("FROM node\nWORKDIR /usr/src/app\nUSER node\n");
  write(layout.base(), "api", build("api", layout.repo(), service, layout.agent(), layout.compose_file(), layout.base()));
  const std::string config = config_path(layout.base(), "api");
  testing::FakeDockerScenario docker(testing::fake_program_dir("fake_docker"));
  // The lookups the tool makes for an existing container, by folder and file and by folder alone.
  // Both are answered with nothing, so it goes on as if the repository had no container.
  const std::vector<std::string> by_both = {"ps", "-q", "-a", "--filter", "label=devcontainer.local_folder=" + layout.repo(),
                                            "--filter", "label=devcontainer.config_file=" + config};
  const std::vector<std::string> by_folder = {"ps", "-q", "-a", "--filter",
                                              "label=devcontainer.local_folder=" + layout.repo()};
  docker.answer(by_both, {});
  docker.answer(by_folder, {});

  // The fake docker comes first in PATH, so the tool finds it before any docker installed on the
  // machine.
  const auto result = process::run(
      {.argv = {"devcontainer", "read-configuration", "--workspace-folder", layout.repo(), "--config", config},
       .env = {{"PATH", testing::fake_program_dir("fake_docker") + ":" + tools + ":/usr/bin:/bin"}}},
      std::chrono::seconds(120));

  // The exit status is checked before the output is parsed, so a failure shows the tool's own
  // error text and not a parse error.
  ASSERT_TRUE(result.ok()) << result.stderr_text;
  const core::Json read = core::Json::parse(result.stdout_text);
  // The values are read from the tool's answer, not from the file, so they show what it made of
  // the file: the checkout is mounted at the Dockerfile's WORKDIR, which is also the workspace
  // folder.
  EXPECT_EQ(read["configuration"]["mounts"][0]["source"], layout.repo());
  EXPECT_EQ(read["configuration"]["mounts"][0]["target"], "/usr/src/app");
  EXPECT_EQ(read["workspace"]["workspaceFolder"], "/usr/src/app");
  EXPECT_EQ(read["configuration"]["remoteUser"], "node");
  // Without this check the loop below would pass on an empty list, even if the tool had never
  // reached the fake.
  ASSERT_FALSE(docker.calls().empty());
  for (const auto& call : docker.calls()) EXPECT_EQ(call.argv.at(0), "ps") << "only the container lookup";
}

}  // namespace
}  // namespace rirorer::services::devcontainer
