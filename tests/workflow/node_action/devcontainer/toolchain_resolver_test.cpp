// The toolchain resolver over real files in a work directory: the
// toolchain file first, the last discovery record of the progress log for
// what the file does not cover completely, else missing.
#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/devcontainer/toolchain_resolver.hpp"

namespace rirorer::workflow::node_action {
namespace {

// This text and api_from_file describe the same section: the labels become the fields of the
// expected RepoToolchain, so a change to one needs the same change in the other.
const char* const complete_api_section =
    "## api\n- Build: make\n- Lint: make lint\n- Test: make test\n- CI-Test: make ci\n- Source: Makefile\n"
    "- CI-Source: ci.yml\n";
// The section stops after the Test line, so it has no CI-Test. The cases below expect that to make
// it incomplete: api is then missing, or served by discovery if the log has a full record.
const char* const api_without_ci_section = "## api\n- Build: make\n- Lint: make lint\n- Test: make test\n";
// The one-letter values differ from the make commands of the file texts, so a result shows which
// source served it. The text has no line feed at the end; the cases that write it to the log add
// one, because each record there stands on its own line.
const char* const full_discovery_entry =
    R"({"phase": "pre_build_validation", "discovery": {"build": "b", "lint": "l", "test": "t", "ci_test": "c", "deps_check": "d"}})";

// A discovery record holds no repository name, so the expected name is the one that was asked for.
// That is how one record can serve both api and web.
RepoToolchain from_discovery(const char* repo, const char* ci_test = "c") {
  return {.repo_name = repo, .build = "b", .lint = "l", .test = "t", .ci_test = ci_test, .deps_check = "d"};
}
// The deps_check field stays at its default, since the section text has no line for it.
const RepoToolchain api_from_file{.repo_name = "api", .build = "make", .lint = "make lint", .test = "make test",
                                  .ci_test = "make ci", .source = "Makefile", .ci_source = "ci.yml"};

// One row of the table: the two input files, the names asked for and the full answer. The expected
// lists are compared in order and with their repeats.
struct ResolveCase {
  const char* name;
  // An empty optional means that the file is not written at all, which is a different input from
  // an empty file.
  std::optional<std::string> toolchain_md;
  std::optional<std::string> progress_json;
  std::vector<std::string> repo_names;
  ToolchainResolution expected;
  // GoogleTest uses this operator to print the parameter of a failing case. Without it the report
  // would show the raw bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const ResolveCase& c) { return os << c.name; }
};

class ToolchainResolverTest : public ::testing::TestWithParam<ResolveCase> {};

// Each case goes through all three queries of one resolver, so the combined answer and the two
// single ones cannot drift apart.
TEST_P(ToolchainResolverTest, ResolvesFromFileThenDiscovery) {
  const auto& c = GetParam();
  rirorer::testing::TempDir workdir;
  if (c.toolchain_md) workdir.write(".pelverin/toolchain.md", *c.toolchain_md);
  if (c.progress_json) workdir.write(".pelverin/progress.json", *c.progress_json);
  const ToolchainResolver resolver(workdir.path());
  const ToolchainResolution resolution = resolver.resolve_with_missing(c.repo_names);
  EXPECT_EQ(resolution, c.expected);
  // Both single queries are compared with the combined result and not with the expected value
  // again: they have to be its two halves, repeated names included.
  EXPECT_EQ(resolver.resolve(c.repo_names), resolution.resolved);
  EXPECT_EQ(resolver.missing_repos(c.repo_names), resolution.missing);
}

// The argument is pasted in as raw JSON and not quoted, so a caller can pass an object, a list or
// a bare false. The line feed at the end lets several entries be joined into one log.
std::string entry_with_discovery(const std::string& discovery) {
  return R"({"phase": "pre_build_validation", "discovery": )" + discovery + "}\n";
}

// Some rows need a second look. In last_entry_of_the_phase_decides the full record is followed by
// one with {} and one of another phase; the {} is the last of its phase, so api is missing
// although an older record was complete. In incomplete_section_dropped_whole the build is "b" and
// not "make", so the two sources are not mixed field by field. In name_twice the resolved api
// appears once, while the missing web is listed for each time it was asked for.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ToolchainResolverTest,
    ::testing::Values(
        ResolveCase{"no_files", std::nullopt, std::nullopt, {"api", "web"}, {{}, {"api", "web"}}},
        ResolveCase{"no_names", complete_api_section, std::string(full_discovery_entry) + "\n", {}, {}},
        ResolveCase{"file_over_discovery", complete_api_section, std::string(full_discovery_entry) + "\n",
                    {"api"}, {{api_from_file}, {}}},
        ResolveCase{"incomplete_section_without_discovery", api_without_ci_section, std::nullopt, {"api"},
                    {{}, {"api"}}},
        ResolveCase{"incomplete_section_dropped_whole", api_without_ci_section,
                    std::string(full_discovery_entry) + "\n", {"api"}, {{from_discovery("api")}, {}}},
        ResolveCase{"ci_test_missing", std::nullopt, entry_with_discovery(R"({"build": "b", "lint": "l", "test": "t"})"),
                    {"api"}, {{}, {"api"}}},
        ResolveCase{"ci_test_null", std::nullopt,
                    entry_with_discovery(R"({"build": "b", "lint": "l", "test": "t", "ci_test": null})"), {"api"},
                    {{}, {"api"}}},
        ResolveCase{"ci_test_empty_is_none", std::nullopt,
                    entry_with_discovery(R"({"build": "b", "lint": "l", "test": "t", "ci_test": ""})"), {"api"},
                    {{{.repo_name = "api", .build = "b", .lint = "l", .test = "t", .ci_test = "none"}}, {}}},
        ResolveCase{"ci_test_capital_none_is_none", std::nullopt,
                    entry_with_discovery(R"({"build": "b", "lint": "l", "test": "t", "ci_test": "None"})"), {"api"},
                    {{{.repo_name = "api", .build = "b", .lint = "l", .test = "t", .ci_test = "none"}}, {}}},
        ResolveCase{"one_record_serves_two_names", std::nullopt, std::string(full_discovery_entry) + "\n",
                    {"api", "web"}, {{from_discovery("api"), from_discovery("web")}, {}}},
        ResolveCase{"last_entry_of_the_phase_decides", std::nullopt,
                    std::string(full_discovery_entry) + "\n" + entry_with_discovery("{}") +
                        R"({"phase": "other", "discovery": {"build": "x"}})" + "\n",
                    {"api"}, {{}, {"api"}}},
        ResolveCase{"later_full_entry_after_empty_one", std::nullopt,
                    R"({"phase": "pre_build_validation"})" "\n" + std::string(full_discovery_entry) + "\n",
                    {"api"}, {{from_discovery("api")}, {}}},
        ResolveCase{"path_or_case_does_not_serve_the_bare_name",
                    "## org/api\n- Build: a\n- Lint: a\n- Test: a\n- CI-Test: a\n"
                    "## API\n- Build: a\n- Lint: a\n- Test: a\n- CI-Test: a\n",
                    std::nullopt, {"api"}, {{}, {"api"}}},
        ResolveCase{"name_twice", complete_api_section, std::nullopt, {"api", "web", "api", "web"},
                    {{api_from_file}, {"web", "web"}}},
        ResolveCase{"crlf_file", "## api\r\n- Build: make\r\n- Lint: make lint\r\n- Test: make test\r\n"
                                 "- CI-Test: make ci\r\n- Source: Makefile\r\n- CI-Source: ci.yml\r\n",
                    std::nullopt, {"api"}, {{api_from_file}, {}}},
        ResolveCase{"falsy_discovery_is_no_record", std::nullopt, entry_with_discovery("false"), {"api"},
                    {{}, {"api"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolchainResolver, DiscoveryOfTheWrongKindIsAnErrorOnceANameNeedsIt) {
  rirorer::testing::TempDir workdir;
  // The discovery is a list here, where an object is needed.
  workdir.write(".pelverin/progress.json", entry_with_discovery(R"(["build"])"));
  const ToolchainResolver resolver(workdir.path());
  // With no names to look up, the malformed record must not matter, so the result is simply empty.
  EXPECT_EQ(resolver.resolve_with_missing({}), ToolchainResolution{});
  EXPECT_THROW(resolver.resolve_with_missing({"api"}), core::TypeError);
  // Now the discovery is an object, but its build is a number. A wrong type inside the record has
  // to fail just like a wrong type of the record itself.
  workdir.write(".pelverin/progress.json", entry_with_discovery(R"({"build": 3})"));
  EXPECT_THROW(resolver.resolve_with_missing({"api"}), core::TypeError);
}

TEST(ToolchainResolver, AnUnreadableToolchainFileReachesTheCaller) {
  rirorer::testing::TempDir workdir;
  // A directory at the path of the file makes the read fail without any change of permissions.
  std::filesystem::create_directories(workdir.path() / ".pelverin" / "toolchain.md");
  // The name list is empty and the call still throws, unlike the discovery case above: the
  // toolchain file is read whether or not a name needs it.
  EXPECT_THROW(ToolchainResolver(workdir.path()).resolve_with_missing({}), core::OSError);
  // The directory has to go first, or the write below could not create a file at the same path.
  std::filesystem::remove(workdir.path() / ".pelverin" / "toolchain.md");
  // The byte 0xff cannot occur in UTF-8, so the file can be opened but not decoded, which is
  // reported as a different error.
  workdir.write(".pelverin/toolchain.md", "## api\n- Build: \xff\n");
  EXPECT_THROW(ToolchainResolver(workdir.path()).resolve_with_missing({"api"}), core::DecodeError);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
