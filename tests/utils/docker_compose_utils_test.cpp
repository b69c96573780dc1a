#include "utils/docker_compose_utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "testing/log_capture.hpp"
#include "testing/padded_yaml.hpp"
#include "testing/temp_dir.hpp"
#include "utils/docker_compose_utils_detail.hpp"

namespace rirorer::utils {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<const char*, const char*>>;  // a null value unsets

// Sets the variables a case names and unsets the others that the module reads.
class CaseEnv {
 public:
  explicit CaseEnv(const Env& env) {
    std::vector<std::string> names = {"QUORVELTA_RIRORER_IN_DOCKER", "RIRORER_APP_HOST", "RIRORER_ENTRYPOINT_PORT", "P",
                                      "Q", "A", "B", "HOST_PORT", "WEB_PORT", "UNSET"};
    for (const auto& [name, value] : env)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    for (const std::string& name : names) {
      const char* value = nullptr;
      for (const auto& [set_name, set_value] : env)
        if (name == set_name) value = set_value;
      vars_.push_back(std::make_unique<testing::ScopedEnv>(name, value));
    }
  }

 private:
  std::vector<std::unique_ptr<testing::ScopedEnv>> vars_;
};

// ---- splitting and expanding port texts ----

struct SplitCase {
  const char* name;
  const char* text;
  std::optional<std::pair<std::string, std::string>> expected;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitPortsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPortsTest, SplitsAtTheLastColonOutsideEveryExpansion) {
  EXPECT_EQ(detail::split_host_container_ports(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPortsTest,
    ::testing::Values(SplitCase{"plain", "8080:80", std::pair{"8080", "80"}},
                      SplitCase{"blanks_around", " 8080 : 80 ", std::pair{"8080", "80"}},
                      SplitCase{"address_prefix", "127.0.0.1:8080:80", std::pair{"127.0.0.1:8080", "80"}},
                      SplitCase{"colon_inside_expansion", "${HOST_PORT:-8080}:80", std::pair{"${HOST_PORT:-8080}", "80"}},
                      SplitCase{"no_separator", "8080", std::nullopt},
                      SplitCase{"expansion_only", "${PORT:-8080}", std::nullopt},
                      SplitCase{"unclosed_expansion", "${A:80", std::nullopt},
                      SplitCase{"empty_host", ":80", std::pair{"", "80"}},
                      SplitCase{"empty_container", "8080:", std::pair{"8080", ""}},
                      SplitCase{"brace_outside_is_ordinary", "a}b:c", std::pair{"a}b", "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExpandCase {
  const char* name;
  Env env;
  const char* text;
  const char* after_defaults;  // expand_port_env
  const char* expanded;        // expand_port_text
};
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class ExpandPortTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandPortTest, ExpandsDefaultsThenTheStandardForms) {
  CaseEnv env(GetParam().env);
  EXPECT_EQ(detail::expand_port_env(GetParam().text), GetParam().after_defaults);
  EXPECT_EQ(detail::expand_port_text(GetParam().text), GetParam().expanded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandPortTest,
    ::testing::Values(ExpandCase{"default_when_absent", {}, "${P:-8080}", "8080", "8080"},
                      ExpandCase{"value_when_present", {{"P", "9000"}}, "${P:-8080}", "9000", "9000"},
                      ExpandCase{"empty_value_wins", {{"P", ""}}, "${P:-8080}", "", ""},
                      ExpandCase{"absent_without_default", {}, "${P}", "", ""},
                      ExpandCase{"required_form_untouched", {}, "${P:?x}", "${P:?x}", "${P:?x}"},
                      ExpandCase{"two_defaults", {}, "${A:-1}${B:-2}", "12", "12"},
                      ExpandCase{"dollar_name_present", {{"P", "9000"}}, "$P", "$P", "9000"},
                      ExpandCase{"dollar_name_absent_stays", {}, "$Q", "$Q", "$Q"},
                      ExpandCase{"values_not_scanned_again", {{"P", "${B:-2}"}}, "${P}", "${B:-2}", "${B:-2}"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the entry point ----

class ComposeFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string& yaml) const { return temp.write("p/docker-compose.yml", yaml).string(); }
  testing::TempDir temp;
  testing::LogCapture log{"rirorer.utils.docker_compose_utils"};
};

constexpr const char* kDbThenWeb =
    "services:\n  db:\n    image: postgres\n    ports: ['5432:5432']\n  main_app_web:\n    ports:\n      - 8080:80\n";

// Services that share their settings through an anchored extension field,
// a merge key and an aliased port list.
constexpr const char* kAnchoredServices =
    "x-ports: &ports ['8080:80', '9229:9229']\n"
    "x-common: &common\n  restart: always\n  ports: ['1:1']\n"
    "services:\n  db: {<<: *common, image: postgres}\n  main_app:\n    <<: *common\n    ports: *ports\n";

// 111,111 nodes from five levels of ten aliases.
constexpr const char* kFiveAliasLevels =
    "x-0: &a0 [x, x, x, x, x, x, x, x, x, x]\n"
    "x-1: &a1 [*a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0]\n"
    "x-2: &a2 [*a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1]\n"
    "x-3: &a3 [*a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2]\n"
    "x-4: &a4 [*a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3]\n"
    "services:\n  main_app:\n    ports: ['8080:80']\n";

struct EntryCase {
  const char* name;
  const char* yaml;
  Env env;
  const char* url;  // "" when the call fails
  std::vector<ComposePort> ports;
  const char* error = "";  // the failure's message
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryPointTest : public ComposeFileTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryPointTest, BuildsTheUrlAndTheProcessingPorts) {
  CaseEnv env(GetParam().env);
  const std::string path = file(GetParam().yaml);
  if (*GetParam().url) {
    const auto info = extract_docker_compose_info(path);
    EXPECT_EQ(info.entrypoint_url, GetParam().url);
    EXPECT_EQ(info.processing_ports, GetParam().ports);
    return;
  }
  try {
    extract_docker_compose_info(path);
    ADD_FAILURE() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_EQ(error.what(), std::string(GetParam().error));
  }
}

const Env kInDocker = {{"QUORVELTA_RIRORER_IN_DOCKER", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryPointTest,
    ::testing::Values(
        EntryCase{"from_host", kDbThenWeb, {}, "http://self:8080/", {std::int64_t{8080}}},
        EntryCase{"in_docker_default_gateway", kDbThenWeb, kInDocker, "http://172.17.0.1:8080/", {std::int64_t{8080}}},
        EntryCase{"in_docker_app_host", kDbThenWeb, {{"QUORVELTA_RIRORER_IN_DOCKER", "false"}, {"RIRORER_APP_HOST", "app.local"}},
                  "http://app.local:8080/", {std::int64_t{8080}}},
        EntryCase{"app_host_outside_docker_ignored", kDbThenWeb, {{"RIRORER_APP_HOST", "app.local"}},
                  "http://self:8080/", {std::int64_t{8080}}},
        EntryCase{"override_from_host", kDbThenWeb, {{"RIRORER_ENTRYPOINT_PORT", "3000"}}, "http://self:3000/",
                  {std::int64_t{8080}}},
        EntryCase{"override_ignored_in_docker", kDbThenWeb,
                  {{"QUORVELTA_RIRORER_IN_DOCKER", "1"}, {"RIRORER_ENTRYPOINT_PORT", "3000"}},
                  "http://172.17.0.1:8080/", {std::int64_t{8080}}},
        EntryCase{"override_no_integer_from_host", kDbThenWeb, {{"RIRORER_ENTRYPOINT_PORT", "abc"}}, "", {},
                  "invalid literal for int() with base 10: 'abc'"},
        EntryCase{"override_no_integer_in_docker", kDbThenWeb,
                  {{"QUORVELTA_RIRORER_IN_DOCKER", "1"}, {"RIRORER_ENTRYPOINT_PORT", "abc"}}, "", {},
                  "invalid literal for int() with base 10: 'abc'"},
        EntryCase{"default_expansion", "services:\n  main_app:\n    ports: ['${WEB_PORT:-3000}:3000', '9229:9229']\n",
                  {}, "http://self:3000/", {std::int64_t{3000}, std::int64_t{9229}}},
        EntryCase{"long_forms",
                  "services:\n  main_app:\n    ports:\n      - {published: 8443, target: 443}\n      - {target: 80}\n"
                  "      - {published: '8080', target: 80}\n      - {protocol: tcp}\n",
                  {}, "http://self:8443/",
                  {std::int64_t{8443}, std::int64_t{80}, std::string("8080"), std::monostate{}}},
        EntryCase{"quoted_published_first", "services:\n  main_app:\n    ports: [{published: \"8080\", target: 80}]\n",
                  {}, "http://self:8080/", {std::string("8080")}},
        EntryCase{"plain_22_22_is_text_not_base_60", "services:\n  main_app:\n    ports:\n      - 22:22\n", {},
                  "http://self:22/", {std::int64_t{22}}},
        EntryCase{"no_separator", "services:\n  main_app:\n    ports: ['8080']\n", {}, "http://self:8080/",
                  {std::int64_t{8080}}},
        EntryCase{"unquoted_number_skipped", "services:\n  main_app:\n    ports:\n      - 8080\n", {}, "", {},
                  "No ports found in main_app service 'main_app'"},
        EntryCase{"empty_main_body", "services:\n  main_app:\n", {}, "", {},
                  "No service found with name starting with 'main_app'"},
        EntryCase{"prefix_is_case_sensitive", "services:\n  Main_app:\n    ports: ['80:80']\n", {}, "", {},
                  "No service found with name starting with 'main_app'"},
        EntryCase{"address_prefix_no_integer", "services:\n  main_app:\n    ports: ['127.0.0.1:8080:80']\n", {}, "", {},
                  "invalid literal for int() with base 10: '127.0.0.1:8080'"},
        EntryCase{"absent_variable_stays_and_fails", "services:\n  main_app:\n    ports: ['$Q:80']\n", {}, "", {},
                  "invalid literal for int() with base 10: '$Q'"},
        EntryCase{"anchors_aliases_and_merge_keys", kAnchoredServices, {}, "http://self:8080/",
                  {std::int64_t{8080}, std::int64_t{9229}}},
        EntryCase{"aliases_past_the_node_bound", kFiveAliasLevels, {}, "", {},
                  "Invalid YAML in docker-compose file: YAML document expands to more than 100000 nodes, the bound "
                  "of a document (an alias counts all it names, at every place it stands)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposeFileTest, TheEntryPointIsLoggedAndTheFileMustBeThereAndReadable) {
  CaseEnv env(Env{});
  extract_docker_compose_info(file(kDbThenWeb));
  EXPECT_EQ(log.messages(logging::DEBUG_UI), std::vector<std::string>{"Entrypoint (from host): self:8080"});

  const std::string missing = (temp.path() / "none.yml").string();
  try {
    extract_published_ports_from_compose(missing);
    ADD_FAILURE();
  } catch (const core::FileNotFoundError& error) {
    EXPECT_EQ(error.what(), "Docker compose file not found: " + missing);
  }
  EXPECT_THROW(extract_docker_compose_info(missing), core::FileNotFoundError);
  for (auto* extract : {+[](const std::string& p) { extract_docker_compose_info(p); },
                        +[](const std::string& p) { extract_published_ports_from_compose(p); }}) {
    try {
      extract(file("services: [unclosed\n"));
      ADD_FAILURE();
    } catch (const core::InvalidValueError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("Invalid YAML in docker-compose file: ")) << error.what();
    }
  }
}

// A compose file is read within its byte bound: up to it whole, past it
// refused whole, naming the file and the bound, before any of it is parsed.
TEST_F(ComposeFileTest, AFilePastItsByteBoundIsRefusedNamingItAndTheBound) {
  CaseEnv env(Env{});
  const std::string services = "services:\n  main_app:\n    ports: ['8080:80']\n";
  EXPECT_EQ(extract_published_ports_from_compose(file(testing::padded_yaml(services, core::MAX_YAML_FILE_BYTES))),
            std::vector<std::string>{"8080:80"});
  const std::string past = file(testing::padded_yaml(services, core::MAX_YAML_FILE_BYTES + 1));
  for (auto* extract : {+[](const std::string& p) { extract_docker_compose_info(p); },
                        +[](const std::string& p) { extract_published_ports_from_compose(p); }}) {
    try {
      extract(past);
      ADD_FAILURE() << "read past the bound";
    } catch (const core::OSError& error) {
      EXPECT_EQ(error.what(), "'" + past + "': File of 4194305 bytes is larger than the bound of 4194304 bytes");
    }
  }
}

TEST_F(ComposeFileTest, ADocumentOfAnotherShapeFailsTheEntryPointWithAnotherError) {
  CaseEnv env(Env{});
  for (const char* yaml : {"", "services: [a]\n", "services:\n  main_app: [a]\n", "services:\n  main_app:\n    ports:\n"}) {
    EXPECT_THROW(extract_docker_compose_info(file(yaml)), core::RuntimeError) << yaml;
    EXPECT_NO_THROW(extract_published_ports_from_compose(file(yaml))) << yaml;
  }
}

// ---- published ports ----

struct PublishedCase {
  const char* name;
  const char* yaml;
  Env env;
  std::vector<std::string> expected;
};
void PrintTo(const PublishedCase& c, std::ostream* os) { *os << c.name; }

class PublishedPortsTest : public ComposeFileTest, public ::testing::WithParamInterface<PublishedCase> {};

TEST_P(PublishedPortsTest, ListsHostAndContainerOfEveryService) {
  CaseEnv env(GetParam().env);
  EXPECT_EQ(extract_published_ports_from_compose(file(GetParam().yaml)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublishedPortsTest,
    ::testing::Values(
        PublishedCase{"two_services",
                      "services:\n  web:\n    ports: ['8080:80', '8080']\n  db:\n    ports:\n"
                      "      - {published: 5432, target: 5432}\n",
                      {}, {"8080:80", "5432:5432"}},
        PublishedCase{"unset_host_adds_nothing", "services:\n  web:\n    ports: ['${UNSET}:80']\n", {}, {}},
        PublishedCase{"empty_file", "", {}, {}},
        PublishedCase{"null_and_odd_sections", "services:\n  a:\n  b: text\n  c:\n    ports:\n", {}, {}},
        PublishedCase{"duplicates_kept", "services:\n  web:\n    ports: ['80:80', '80:80']\n", {}, {"80:80", "80:80"}},
        PublishedCase{"address_prefix_kept", "services:\n  web:\n    ports: ['127.0.0.1:8080:80']\n", {},
                      {"127.0.0.1:8080:80"}},
        PublishedCase{"long_forms_need_both_truthy",
                      "services:\n  web:\n    ports:\n      - {published: 0, target: 80}\n"
                      "      - {published: '', target: 80}\n      - {target: 80}\n"
                      "      - {published: '8443', target: 443}\n",
                      {}, {"8443:443"}},
        PublishedCase{"variables_that_expand_to_ports",
                      "services:\n  web:\n    ports: ['${WEB_PORT:-3000}:3000', '${HOST_PORT}:${P}/udp',"
                      " '${A:-127.0.0.1}:${B:-9000-9001}:9000-9001']\n",
                      {{"HOST_PORT", "5353"}, {"P", "53"}},
                      {"3000:3000", "5353:53/udp", "127.0.0.1:9000-9001:9000-9001"}},
        PublishedCase{"anchors_aliases_and_merge_keys", kAnchoredServices, {}, {"1:1", "8080:80", "9229:9229"}},
        PublishedCase{"variable_not_a_port_skipped", "services:\n  web:\n    ports: ['${P}:80', '8080:${Q:-x}']\n",
                      {{"P", "not a port"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposeFileTest, ASecretNamedByAPortTextShowsNowhere) {
  const char* secret = "sk-ant-secret-value-1234";
  CaseEnv env(Env{{"ANTHROPIC_API_KEY", secret}});
  const std::string path =
      file("services:\n  main_app:\n    ports: ['${ANTHROPIC_API_KEY}:80', '8080:80']\n"
           "  side:\n    ports: ['9000:${ANTHROPIC_API_KEY}']\n");
  testing::LogCapture all("root");
  EXPECT_EQ(extract_published_ports_from_compose(path), std::vector<std::string>{"8080:80"});
  std::string error_text;
  try {
    extract_docker_compose_info(path);
  } catch (const core::InvalidValueError& error) {
    error_text = error.what();
  }
  EXPECT_EQ(error_text, "invalid literal for int() with base 10: '${ANTHROPIC_API_KEY}'");
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            (std::vector<std::string>{
                "Skipping port entry '${ANTHROPIC_API_KEY}:80': its variables do not expand to a port",
                "Skipping port entry '9000:${ANTHROPIC_API_KEY}': its variables do not expand to a port"}));
  for (const std::string& line : all.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// ---- finding the file ----

struct LookupCase {
  const char* name;
  std::vector<const char*> files;    // created as files
  std::vector<const char*> folders;  // created as folders
  const char* expected;              // "" for absent
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class FindComposeFileTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindComposeFileTest, TakesTheFirstRegularFileInLookupOrder) {
  testing::TempDir temp;
  for (const char* name : GetParam().files) temp.write(std::string("p/") + name, "services: {}\n");
  for (const char* name : GetParam().folders) fs::create_directories(temp.path() / "p" / name);
  const auto found = find_docker_compose_file((temp.path() / "p").string());
  if (*GetParam().expected)
    EXPECT_EQ(found, (temp.path() / "p" / GetParam().expected).string());
  else
    EXPECT_EQ(found, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindComposeFileTest,
    ::testing::Values(LookupCase{"first_of_two", {"compose.yaml", "docker-compose.yml"}, {}, "docker-compose.yml"},
                      LookupCase{"folder_passed_over", {"compose.yml"}, {"docker-compose.yml"}, "compose.yml"},
                      LookupCase{"yaml_before_short_names", {"compose.yml", "docker-compose.yaml"}, {},
                                 "docker-compose.yaml"},
                      LookupCase{"subfolders_not_searched", {"sub/docker-compose.yml"}, {}, ""},
                      LookupCase{"none", {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindComposeFileEdgeTest, NoPathOrAMissingFolderFindsNothing) {
  EXPECT_EQ(find_docker_compose_file(std::string()), std::nullopt);
  EXPECT_EQ(find_docker_compose_file(std::nullopt), std::nullopt);
  EXPECT_EQ(find_docker_compose_file("/nonexistent/folder"), std::nullopt);
}

// ---- the bootstrap ----

class BootstrapTest : public ::testing::Test {
 protected:
  BootstrapTest() { fs::create_directories(project); }
  testing::TempDir temp;
  testing::LogCapture log{"rirorer.utils.docker_compose_utils"};
  fs::path project = temp.path() / "project";
  fs::path agent_file = project / "pelverin" / "docker-compose.yml";
};

TEST_F(BootstrapTest, WritesTheMinimalFileOnceAndThenFindsIt) {
  const auto first = ensure_pelverin_folder_and_compose(project.string());
  EXPECT_EQ(first.compose_file, agent_file.string());
  EXPECT_TRUE(first.pelverin_created);
  const std::string written = temp.read("project/pelverin/docker-compose.yml");
  EXPECT_EQ(written.size(), 72u);
  EXPECT_EQ(written, "services:\n  main_app:\n    image: busybox\n    ports:\n      - \"8080:8080\"\n");
  EXPECT_EQ(log.messages(logging::INFO_UI),
            std::vector<std::string>{"Created pelverin folder and minimal docker-compose.yml at " + agent_file.string()});
  CaseEnv env(Env{});
  EXPECT_EQ(extract_docker_compose_info(first.compose_file).entrypoint_url, "http://self:8080/");

  temp.write("project/pelverin/docker-compose.yml", "services: {}\n");
  const auto second = ensure_pelverin_folder_and_compose(project.string());
  EXPECT_EQ(second.compose_file, agent_file.string());
  EXPECT_FALSE(second.pelverin_created);
  EXPECT_EQ(temp.read("project/pelverin/docker-compose.yml"), "services: {}\n");
}

TEST_F(BootstrapTest, AnAgentFolderWithOnlyComposeYamlGainsTheBootstrapFile) {
  temp.write("project/pelverin/compose.yaml", "services: {}\n");
  const auto result = ensure_pelverin_folder_and_compose(project.string());
  EXPECT_EQ(result.compose_file, agent_file.string());
  EXPECT_TRUE(result.pelverin_created);
  EXPECT_EQ(temp.read("project/pelverin/docker-compose.yml"), std::string(MINIMAL_DOCKER_COMPOSE_YAML));
  EXPECT_EQ(temp.read("project/pelverin/compose.yaml"), "services: {}\n");
}

TEST_F(BootstrapTest, NeverWritesThroughASymbolicLink) {
  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, project / "pelverin");
  EXPECT_THROW(ensure_pelverin_folder_and_compose(project.string()), core::RuntimeError);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(project / "pelverin");
  fs::create_directories(project / "pelverin");
  fs::create_symlink(elsewhere / "target.yml", agent_file);
  try {
    ensure_pelverin_folder_and_compose(project.string());
    ADD_FAILURE();
  } catch (const core::RuntimeError& error) {
    EXPECT_EQ(error.what(), "Bootstrap failed: " + agent_file.string() + " is a symbolic link");
  }
  EXPECT_FALSE(fs::exists(elsewhere / "target.yml"));
  EXPECT_TRUE(log.messages(logging::INFO_UI).empty());
}

}  // namespace
}  // namespace rirorer::utils
