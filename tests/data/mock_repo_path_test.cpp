// Pre-cloned project paths: the file, the normal form and the two checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "data/mock_repo_path.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::data {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using rirorer::testing::TempDir;

// Turns the outcome of a call into text, so a test can compare a whole message with one EXPECT_EQ.
// An exception other than InvalidValueError passes through and fails the test, and a call that
// returns normally gives "<no error>", which matches none of the messages expected here.
std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const core::InvalidValueError& e) {
    return e.what();
  }
  return "<no error>";
}

class ProjectPathsFileTest : public ::testing::Test {
 protected:
  // The name matters as much as the text, because from_file() chooses between JSON Lines and a
  // single document by the suffix.
  std::string file(const std::string& name, const std::string& text) { return dir_.write(name, text).string(); }
  TempDir dir_;
};

TEST_F(ProjectPathsFileTest, JsonLinesSkipBlankLines) {
  // The middle line holds two blanks, so a line of whitespace has to be skipped like an empty one.
  // The last entry has its keys in the other order and a trailing slash; it still equals the
  // expected entry because the constructor normalises "/w/web/" to "/w/web".
  const auto entries = MockProjectPath::from_file(
      file("paths.jsonl", "{\"repo_name\": \"api\", \"path\": \"/w/api\"}\n  \n{\"path\": \"/w/web/\", \"repo_name\": \"web\"}\n"));
  EXPECT_THAT(entries, ElementsAre(MockProjectPath("api", "/w/api"), MockProjectPath("web", "/w/web")));
  // No lines means no entries. The same empty text under a .json name is an error, as Failures
  // checks, since it is not a JSON document.
  EXPECT_TRUE(MockProjectPath::from_file(file("empty.jsonl", "")).empty());
}

TEST_F(ProjectPathsFileTest, JsonDocumentListOrSingleObject) {
  EXPECT_THAT(MockProjectPath::from_file(file(
                  "paths.json", R"([{"repo_name": "api", "path": "/w/api", "note": "extra members are fine"},
                                    {"repo_name": "web", "path": "/w/web"}])")),
              ElementsAre(MockProjectPath("api", "/w/api"), MockProjectPath("web", "/w/web")));
  // A suffix other than .jsonl is read as one document, and a lone object at its top counts as a
  // list of one.
  EXPECT_THAT(MockProjectPath::from_file(file("one.txt", R"({"repo_name": "api", "path": "/w/api"})")),
              ElementsAre(MockProjectPath("api", "/w/api")));
}

TEST_F(ProjectPathsFileTest, Failures) {
  EXPECT_THROW(MockProjectPath::from_file(dir_.str() + "/missing.jsonl"), core::FileNotFoundError);
  EXPECT_THROW(MockProjectPath::from_file(file("empty.json", "")), core::InvalidValueError);
  // An extra member breaks a JSON Lines entry but not a document entry.
  EXPECT_THROW(MockProjectPath::from_file(file("extra.jsonl", R"({"repo_name": "a", "path": "/p", "x": 1})")),
               core::InvalidValueError);
  // A missing path is an InvalidValueError in a JSON Lines entry, but the same object in a .json
  // document raises KeyError below. Callers that tell the two apart depend on this difference.
  EXPECT_THROW(MockProjectPath::from_file(file("short.jsonl", R"({"repo_name": "a"})")), core::InvalidValueError);
  EXPECT_THROW(MockProjectPath::from_file(file("list.jsonl", R"([1])")), core::InvalidValueError);
  EXPECT_THROW(MockProjectPath::from_file(file("short.json", R"({"repo_name": "a"})")), core::KeyError);
  EXPECT_THROW(MockProjectPath::from_file(file("items.json", R"(["a"])")), core::InvalidValueError);
  EXPECT_THROW(MockProjectPath::from_file(file("number.json", "5")), core::InvalidValueError);
  // 1e999 is valid JSON syntax but lies beyond the largest double, about 1.8e308. The overflow has
  // to surface as InvalidValueError in both file forms, not as an exception type of the JSON
  // parser.
  EXPECT_THROW(MockProjectPath::from_file(file("huge.json", R"({"repo_name": 1e999, "path": "/w"})")),
               core::InvalidValueError);
  EXPECT_THROW(MockProjectPath::from_file(file("huge.jsonl", R"({"repo_name": 1e999, "path": "/w"})")),
               core::InvalidValueError);
  EXPECT_THROW(MockProjectPath::from_file(file("badpath.json", R"({"repo_name": "a", "path": 3})")),
               core::InvalidValueError);
  // The suffix test is case-sensitive: several lines are then one bad document.
  EXPECT_THROW(MockProjectPath::from_file(file("upper.JSONL", "{\"repo_name\": \"a\", \"path\": \"/a\"}\n"
                                                              "{\"repo_name\": \"b\", \"path\": \"/b\"}\n")),
               core::InvalidValueError);
}

TEST(MockProjectPathForms, NormalFormAndTexts) {
  struct Case {
    const char* path;
    const char* stored;
  };
  // Repeated slashes, "." parts and a trailing slash go, while ".." stays: "/w/./api/.." becomes
  // "/w/api/..", because dropping "api/.." as text could name another folder if api were a
  // symlink. Exactly two leading slashes are kept, three shrink to one, and a path with nothing
  // left becomes ".".
  for (const Case& c : {Case{"/w//api/", "/w/api"}, Case{"/w/./api/..", "/w/api/.."}, Case{"//w/api", "//w/api"},
                        Case{"///w", "/w"}, Case{"", "."}, Case{"./", "."}, Case{"rel//x", "rel/x"}}) {
    EXPECT_EQ(MockProjectPath("r", c.path).path(), c.stored) << c.path;
  }
  const MockProjectPath entry("api", "/w//api/");
  EXPECT_EQ(entry.str(), "api:/w/api");
  EXPECT_EQ(entry.repr(), "MockProjectPath('api', '/w/api')");
  // The text form puts the name between single quotes as it is, without escaping a quote inside
  // it.
  EXPECT_EQ(MockProjectPath("it's", "/a").repr(), "MockProjectPath('it's', '/a')");
}

class ValidateProjectPathsTest : public ::testing::Test {
 protected:
  // Builds work/api, a sibling folder outside, and the link work/escape that leads to it. The
  // first call also creates the work folder, which must exist before the link can be placed in it.
  void SetUp() override {
    workdir_ = (dir_.path() / "work").string();
    fs::create_directories(workdir_ + "/api");
    fs::create_directories(dir_.path() / "outside");
    fs::create_symlink(dir_.path() / "outside", workdir_ + "/escape");
  }
  // The names carry an "acme/" owner while the entries say just "api", so the tests also show that
  // the short name is what gets matched.
  static std::vector<RepositoryIntegration> repos(std::initializer_list<const char*> names) {
    std::vector<RepositoryIntegration> out;
    for (const char* name : names) out.push_back(RepositoryIntegration{.repo_name = std::string("acme/") + name});
    return out;
  }
  TempDir dir_;
  std::string workdir_;
};

TEST_F(ValidateProjectPathsTest, PathsInsideTheWorkdirAndEveryRepositoryCovered) {
  // A path need not exist to count as inside, the workdir itself is accepted, and an entry such as
  // "spare" that no repository uses does no harm.
  EXPECT_NO_THROW(validate_mock_project_path(
      workdir_, {MockProjectPath("api", workdir_ + "/api"), MockProjectPath("web", workdir_ + "/not-yet/web"),
                 MockProjectPath("spare", workdir_)},
      repos({"api", "web"})));
  EXPECT_NO_THROW(validate_mock_project_path(workdir_ + "/", {}, {}));
}

TEST_F(ValidateProjectPathsTest, PathsLeavingTheWorkdir) {
  // The doubled slash shows that the message quotes the workdir as it was passed in, while the
  // entry's path appears in its normal form.
  const std::string given = workdir_ + "//";
  // Three ways out: ".." parts that climb from work/api to outside, a link inside the workdir
  // whose target is elsewhere, and work-other, which begins with the same characters as work. A
  // plain text prefix test would let the last one through.
  for (const std::string& path : {workdir_ + "/api/../../outside", workdir_ + "/escape/x", dir_.str() + "/work-other"}) {
    const MockProjectPath entry("api", path);
    EXPECT_EQ(message_of([&] { validate_mock_project_path(given, {entry}, repos({"api"})); }),
              "Project 'api' path '" + entry.path() + "' is not inside workdir '" + given + "'")
        << path;
  }
}

TEST_F(ValidateProjectPathsTest, RepositoryWithoutAnEntry) {
  EXPECT_EQ(message_of([&] {
              validate_mock_project_path(workdir_, {MockProjectPath("api", workdir_ + "/api")}, repos({"api", "web"}));
            }),
            "Repository 'web' not found in project paths");
  // Containment is checked for every entry before any repository name.
  EXPECT_THAT(message_of([&] {
                validate_mock_project_path(workdir_, {MockProjectPath("x", "/elsewhere")}, repos({"web"}));
              }),
              ::testing::StartsWith("Project 'x'"));
}

TEST_F(ValidateProjectPathsTest, ExistingClones) {
  const std::string clone = workdir_ + "/api";
  EXPECT_EQ(message_of([&] { validate_project_clone(clone); }),
            "Project path '" + clone +
                "' is not a git clone (no .git found). Self-hosted mode requires the repo to be already cloned.");
  // A .git file, as git writes for a worktree, counts as much as a .git folder. This lands in the
  // clone folder checked just above, so the same path now passes.
  dir_.write("work/api/.git", "gitdir: /elsewhere/.git/worktrees/api\n");
  EXPECT_NO_THROW(validate_project_clone(clone));
  fs::create_directories(workdir_ + "/full/.git");
  fs::create_symlink(workdir_ + "/full", workdir_ + "/link-to-full");
  EXPECT_NO_THROW(validate_project_clone(workdir_ + "/link-to-full"));

  // A plain file and a path that does not exist share one message, and both are reported before
  // .git is looked for.
  const std::string file = dir_.write("plain.txt", "x").string();
  EXPECT_EQ(message_of([&] { validate_project_clone(file); }), "Project path does not exist or is not a directory: " + file);
  EXPECT_EQ(message_of([&] { validate_project_clone(workdir_ + "/nope"); }),
            "Project path does not exist or is not a directory: " + workdir_ + "/nope");
  fs::create_directories(workdir_ + "/dangling");
  // The link's target is never created, so the .git entry exists by name but leads nowhere, and
  // that counts as no .git.
  fs::create_symlink(workdir_ + "/gone", workdir_ + "/dangling/.git");
  EXPECT_THAT(message_of([&] { validate_project_clone(workdir_ + "/dangling"); }), ::testing::HasSubstr("no .git found"));
}

}  // namespace
}  // namespace rirorer::data
