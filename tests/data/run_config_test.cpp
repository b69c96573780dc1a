// The YAML run-configuration file of the self-hosted command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/pelverin_config.hpp"
#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "testing/padded_yaml.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::data {
namespace {

using ::testing::ElementsAre;
using rirorer::testing::ScopedEnv;
using rirorer::testing::TempDir;

class RunConfigTest : public ::testing::Test {
 protected:
  // Each document goes to the same file name, so a test holds one configuration at a time and a
  // later write replaces the earlier one.
  std::string write(const std::string& yaml) { return dir_.write("run-config.yaml", yaml).string(); }
  PelverinConfig load(const std::string& yaml) { return load_pelverin_config(write(yaml)); }
  TempDir dir_;
  // Pins HOME for the length of the test, so that "~" and "$HOME" have a known expansion on any
  // machine.
  ScopedEnv home_{"HOME", "/home/tester"};
};

struct MessageCase {
  const char* name;
  const char* yaml;
  const char* rest;  // the message after "Invalid run-config <path>"
  // Lets GoogleTest print the case name when it describes the parameter.
  friend std::ostream& operator<<(std::ostream& os, const MessageCase& c) { return os << c.name; }
};

// Adds WithParamInterface rather than TestWithParam, because the latter brings its own
// ::testing::Test base and the fixture would then have two.
class RunConfigMessageTest : public RunConfigTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(RunConfigMessageTest, NamesTheFileAndShowsTheValue) {
  const std::string path = write(GetParam().yaml);
  try {
    load_pelverin_config(path);
    FAIL() << "expected an error";
  } catch (const core::InvalidValueError& e) {
    // Compares the whole message, so the file's path, the wording and the way the value is shown
    // are all part of what callers may rely on.
    EXPECT_EQ(std::string(e.what()), "Invalid run-config " + path + GetParam().rest);
  }
}

// The offending value is shown in Python notation: YAML "yes" appears as True, an empty value as
// None, 1.5e+3 as 1500.0 and a date as datetime.date(...). Text is in single quotes unless it
// contains one, in which case double quotes are used. Items are checked in order and the first bad
// one ends the read, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Messages, RunConfigMessageTest,
    ::testing::Values(
        MessageCase{"document true", "true\n", ": expected a mapping at the top level."},
        MessageCase{"document list", "- a\n- b\n", ": expected a mapping at the top level."},
        MessageCase{"document text", "just text\n", ": expected a mapping at the top level."},
        MessageCase{"repos mapping", "repos: {a: 1}\n", ": 'repos' must be a list. Got: {'a': 1}"},
        MessageCase{"repos text", "repos: abc\n", ": 'repos' must be a list. Got: 'abc'"},
        MessageCase{"repos number", "repos: 5\n", ": 'repos' must be a list. Got: 5"},
        MessageCase{"repos true", "repos: yes\n", ": 'repos' must be a list. Got: True"},
        MessageCase{"item text", "repos: [plain]\n", ": each item under 'repos' needs a 'path'. Got: 'plain'"},
        MessageCase{"item without path", "repos:\n  - base_branch: dev\n",
                    ": each item under 'repos' needs a 'path'. Got: {'base_branch': 'dev'}"},
        MessageCase{"empty path", "repos:\n  - path: ''\n", ": repo 'path' must be a non-empty string. Got: ''"},
        MessageCase{"blank path", "repos:\n  - path: \"  \"\n", ": repo 'path' must be a non-empty string. Got: '  '"},
        MessageCase{"null path", "repos:\n  - path:\n", ": repo 'path' must be a non-empty string. Got: None"},
        MessageCase{"number path", "repos:\n  - path: 12\n", ": repo 'path' must be a non-empty string. Got: 12"},
        MessageCase{"float path", "repos:\n  - path: 1.5e+3\n", ": repo 'path' must be a non-empty string. Got: 1500.0"},
        MessageCase{"date path", "repos:\n  - path: 2024-01-31\n",
                    ": repo 'path' must be a non-empty string. Got: datetime.date(2024, 1, 31)"},
        MessageCase{"quote in path value", "repos:\n  - path: [\"it's\"]\n",
                    ": repo 'path' must be a non-empty string. Got: [\"it's\"]"},
        MessageCase{"first of two bad items", "repos:\n  - path: ''\n  - plain\n",
                    ": repo 'path' must be a non-empty string. Got: ''"}));

class RunConfigEmptyTest : public RunConfigTest, public ::testing::WithParamInterface<const char*> {};

// A false value counts as nothing configured, both for the whole document and for 'repos'.
// Emptiness is therefore decided before the type: "repos: {}" passes, while "repos: {a: 1}" is
// refused as not being a list. "off" is a YAML 1.1 spelling of false.
TEST_P(RunConfigEmptyTest, FalseValuesMeanNothingConfigured) { EXPECT_EQ(load(GetParam()), PelverinConfig{}); }

INSTANTIATE_TEST_SUITE_P(Documents, RunConfigEmptyTest,
                         ::testing::Values("", "# only a comment\n", "false\n", "0\n", "''\n", "[]\n", "{}\n", "~\n",
                                           "repos:\n", "repos: []\n", "repos: {}\n", "repos: 0\n", "repos: ''\n",
                                           "repos: off\n", "repos: 0.0\n"));

TEST_F(RunConfigTest, ReadsAFullFile) {
  // The raw string opens with a line feed, which YAML ignores. Keys the reader does not know,
  // unknown_top and note, are dropped without an error.
  const PelverinConfig config = load(R"(
workdir: /srv/work
runner: web
git_remote: bogus-mode
unknown_top: 1
repos:
  - path: /srv/clones/api/
    base_branch: develop
    note: ignored
  - path: projects/web
)");
  EXPECT_EQ(config.workdir, "/srv/work");
  EXPECT_EQ(config.runner, "web");
  EXPECT_EQ(config.git_remote, "bogus-mode") << "the mode is checked where it is used";
  ASSERT_EQ(config.repos.size(), 2u);
  EXPECT_EQ(config.repos[0], (PelverinRepoConfig{.path = "/srv/clones/api/", .base_branch = "develop"}));
  // The name comes from the last part of the path and ignores the trailing slash, although the
  // stored path above keeps it.
  EXPECT_EQ(config.repos[0].repo_name(), "api");
  EXPECT_EQ(config.repos[1].path, "projects/web") << "relative paths stay relative";
  EXPECT_EQ(config.repos[1].base_branch, std::nullopt);
}

// A path of blanks alone is refused, but blanks around other text are part of the path and are not
// trimmed.
TEST_F(RunConfigTest, PathsKeepTheirBlanks) {
  EXPECT_EQ(load("repos:\n  - path: \"  /srv/api  \"\n").repos.at(0).path, "  /srv/api  ");
}

// A bare ~ is YAML's null, so the workdir is unset before any path expansion could see it. Quoted,
// it is a one-character string and expands to the home folder.
TEST_F(RunConfigTest, TildeNullVersusQuotedTilde) {
  EXPECT_EQ(load("workdir: ~\n").workdir, std::nullopt);
  EXPECT_EQ(load("workdir: '~'\n").workdir, "/home/tester");
}

TEST_F(RunConfigTest, HomeVariableAndTildeAgree) {
  // "~/work/api" needs no quotes, since YAML reads a tilde as null when it stands alone and as
  // ordinary text otherwise.
  const PelverinConfig config = load("workdir: $HOME/work\nrepos:\n  - path: ~/work/api\n  - path: ${HOME}/work/web\n");
  EXPECT_EQ(config.workdir, "/home/tester/work");
  EXPECT_EQ(config.repos[0].path, "/home/tester/work/api");
  EXPECT_EQ(config.repos[1].path, "/home/tester/work/web");
}

// Expansion applies to workdir and to each repository path. The runner and the branch keep "$HOME"
// and "~/b" as written, and git_remote is unset because its bare tilde is null, not because of
// expansion.
TEST_F(RunConfigTest, OtherValuesAreNotExpanded) {
  const PelverinConfig config = load("runner: $HOME\ngit_remote: ~\nrepos:\n  - path: /a\n    base_branch: ~/b\n");
  EXPECT_EQ(config.runner, "$HOME");
  EXPECT_EQ(config.git_remote, std::nullopt);
  EXPECT_EQ(config.repos[0].base_branch, "~/b");
}

TEST_F(RunConfigTest, OtherFailuresPassThrough) {
  EXPECT_THROW(load_pelverin_config(dir_.str() + "/missing.yaml"), core::FileNotFoundError);
  // Broken syntax, a second document in the file and a custom tag each end in InvalidValueError,
  // so callers need not know the YAML library's own exceptions.
  EXPECT_THROW(load("repos: [\n"), core::InvalidValueError);
  EXPECT_THROW(load("a: 1\n---\nb: 2\n"), core::InvalidValueError);
  EXPECT_THROW(load("workdir: !custom x\n"), core::InvalidValueError);
  try {
    load("workdir: 5\n");
    FAIL();
  } catch (const core::InvalidValueError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("'workdir' must be a string. Got: 5"));
  }
}

// The run configuration is read within its byte bound: up to it whole, past
// it refused whole, naming the file and the bound.
TEST_F(RunConfigTest, AFilePastItsByteBoundIsRefusedNamingItAndTheBound) {
  const std::string workdir = "workdir: /w\n";
  // Padding the same content to the exact bound and then to one byte more shows that the limit is
  // inclusive. This load must finish before the next write, which reuses the file name.
  EXPECT_EQ(load(rirorer::testing::padded_yaml(workdir, core::MAX_YAML_FILE_BYTES)).workdir, "/w");
  const std::string past = write(rirorer::testing::padded_yaml(workdir, core::MAX_YAML_FILE_BYTES + 1));
  try {
    load_pelverin_config(past);
    ADD_FAILURE() << "read past the bound";
  } catch (const core::OSError& error) {
    // Passing the bound is an OSError, not an InvalidValueError like bad content. The text spells
    // the bound out as 4 * 1024 * 1024 = 4194304 and the size as one more, so a change to
    // MAX_YAML_FILE_BYTES has to be carried over here.
    EXPECT_EQ(error.what(), "'" + past + "': File of 4194305 bytes is larger than the bound of 4194304 bytes");
  }
}

struct ExpandCase {
  const char* input;
  const char* expected;
  friend std::ostream& operator<<(std::ostream& os, const ExpandCase& c) { return os << c.input; }
};

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {
 protected:
  // The trailing slash is deliberate input: "~" must still give "/home/tester" and "~/x" must not
  // give a double slash.
  ScopedEnv home_{"HOME", "/home/tester/"};
  ScopedEnv a_{"RIRORER_TEST_A", "/opt"};
  // The value itself starts with a tilde, which makes the order of the two expansions visible.
  ScopedEnv tilde_{"RIRORER_TEST_TILDE", "~/deep"};
  ScopedEnv dollar_{"RIRORER_TEST_DOLLAR", "$RIRORER_TEST_A"};
  // A null value removes the variable for the test, so that the outcome does not depend on the
  // caller's environment.
  ScopedEnv unset_{"RIRORER_TEST_UNSET", nullptr};
};

TEST_P(ExpandTest, VariablesThenHomeFolder) {
  EXPECT_EQ(expand_config_path(std::string(GetParam().input)), GetParam().expected);
}

// Variables are replaced first and the home folder second: "$RIRORER_TEST_TILDE/x" turns into
// "~/deep/x" and then "/home/tester/deep/x". Replaced text is not searched again, so a value of
// "$RIRORER_TEST_A" stays. Unset variables, an unclosed brace, a lone "$", a tilde that is not at
// the start and an unknown user are left as written rather than reported.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExpandTest,
    ::testing::Values(ExpandCase{"$RIRORER_TEST_A/x", "/opt/x"}, ExpandCase{"${RIRORER_TEST_A}x", "/optx"},
                      ExpandCase{"$RIRORER_TEST_UNSET/x", "$RIRORER_TEST_UNSET/x"},
                      ExpandCase{"${RIRORER_TEST_UNSET}", "${RIRORER_TEST_UNSET}"}, ExpandCase{"a$", "a$"},
                      ExpandCase{"$-x", "$-x"}, ExpandCase{"${RIRORER_TEST_A", "${RIRORER_TEST_A"},
                      ExpandCase{"$RIRORER_TEST_DOLLAR", "$RIRORER_TEST_A"},
                      ExpandCase{"$RIRORER_TEST_TILDE/x", "/home/tester/deep/x"}, ExpandCase{"~", "/home/tester"},
                      ExpandCase{"~/x", "/home/tester/x"}, ExpandCase{"a/~/x", "a/~/x"},
                      ExpandCase{"~no_such_user_rirorer/x", "~no_such_user_rirorer/x"}, ExpandCase{"", ""},
                      ExpandCase{"rel/path", "rel/path"}));

// An absent path stays absent instead of becoming an empty one, which keeps an unset workdir
// distinguishable.
TEST(Expand, NoPathStaysNone) { EXPECT_EQ(expand_config_path(std::nullopt), std::nullopt); }

}  // namespace
}  // namespace rirorer::data
