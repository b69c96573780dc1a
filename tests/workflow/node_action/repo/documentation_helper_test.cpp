// The documentation check over real folders: which folders need a README,
// which are walked, and what the check answers.
#include "workflow/node_action/repo/documentation_helper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "testing/support/process/unprivileged_child.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::LogCapture;
using rirorer::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds small folder trees in a temporary directory, runs validate_documentation over them and
// compares the optional text it answers, where no value means that nothing is missing. A layout is
// a list of strings that build turns into folders, links and files, and missing_text composes the
// exact answer expected for a list of folders. The table covers which folders are named; the
// separate tests cover a long result, an absent work directory and a folder that cannot be listed.
// Log lines are caught under the logger name below.
constexpr std::string_view kDocumentationHelperLogger = "rirorer.workflow.node_action.repo.documentation_helper";

// Builds a layout below `root`: "a/b/" a folder, "a/b -> target" a symbolic
// link, anything else a file.
void build(const fs::path& root, const std::vector<std::string>& layout) {
  for (const auto& entry : layout) {
    // The arrow is tested before the trailing slash, so an entry with both becomes a link. In
    // "repo -> temp_store" the arrow is at 4, the link is "repo" and the target starts at 4 + 4 =
    // 8.
    if (const auto arrow = entry.find(" -> "); arrow != std::string::npos) {
      const fs::path link = root / entry.substr(0, arrow);
      fs::create_directories(link.parent_path());
      // The target is stored as written, so a relative one such as "../real/a.c" resolves from the
      // link's own folder, not from `root`.
      fs::create_symlink(entry.substr(arrow + 4), link);
    } else if (entry.ends_with("/")) {
      fs::create_directories(root / entry);
    } else {
      // An ofstream does not create folders, so without this step the file would silently be left
      // out.
      fs::create_directories((root / entry).parent_path());
      std::ofstream(root / entry) << "x";
    }
  }
}

// The comparison is exact, so the order of `folders` matters: workdir "/w" with "app/src" and
// "app/src/core" gives "Missing README.md in folders: ['/w/app/src', '/w/app/src/core']".
std::string missing_text(const std::string& workdir, const std::vector<std::string>& folders) {
  std::string text = "Missing README.md in folders: [";
  for (std::size_t i = 0; i < folders.size(); ++i) text += (i ? ", '" : "'") + workdir + "/" + folders[i] + "'";
  return text + "]";
}

struct LayoutCase {
  std::string name;
  std::vector<std::string> layout;
  std::vector<std::string> missing;  // folders below the work directory, in walk order
};

class DocumentationLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DocumentationLayoutTest, AnswersWithTheFoldersLackingAReadme) {
  const auto& c = GetParam();
  TempDir dir;
  build(dir.path(), c.layout);
  const std::optional<std::string> answer = validate_documentation(dir.str());
  // An empty list stands for no answer at all, not for an answer with empty brackets.
  if (c.missing.empty()) {
    EXPECT_EQ(answer, std::nullopt);
  } else {
    EXPECT_EQ(answer, missing_text(dir.str(), c.missing));
  }
}

// A folder directly below the work directory is a repository and is not named itself, even with a
// file in it. Deeper down, a folder without a README is named once it holds a file or two
// subfolders, so app/pkg is named for x and y while those empty two are not. Hidden entries and
// links do not count there. A repository may itself be hidden or a link, and is then named by the
// link's path.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DocumentationLayoutTest,
    ::testing::Values(
        LayoutCase{"EveryValidFolderDocumented", {"app/main.py", "app/src/a.cpp", "app/src/README.md"}, {}},
        LayoutCase{"FileWithoutReadme", {"app/src/a.cpp"}, {"app/src"}},
        LayoutCase{"TwoSubfoldersNeedAReadme", {"app/pkg/x/", "app/pkg/y/"}, {"app/pkg"}},
        LayoutCase{"ReadmeAndOneSubfolderNeedNone", {"app/pkg/README.md", "app/pkg/x/"}, {}},
        LayoutCase{"HiddenEntriesCountForNothing", {"app/conf/.env", "app/conf/.a/", "app/conf/.b/"}, {}},
        LayoutCase{"HiddenAndExcludedFoldersNotWalked",
                   {"app/.git/x.txt", "app/node_modules/m/x.js", "app/pelverin/x.md", "app/.github/w.yml",
                    "app/build/x.o", "app/src/target/x.o", "app/src/README.md", "app/src/a.rs"},
                   {}},
        LayoutCase{"ExclusionIsCaseSensitive", {"app/Build/x.c"}, {"app/Build"}},
        LayoutCase{"ParentBeforeChild", {"app/src/a.c", "app/src/core/b.c"}, {"app/src", "app/src/core"}},
        LayoutCase{"LinksBelowARepositoryNotFollowed",
                   {"app/real/README.md", "app/real/a.c", "app/link -> real", "app/only/l.txt -> ../real/a.c"},
                   {}},
        LayoutCase{"ReadmeLinkToAFileCounts", {"app/src/a.c", "app/docs.md", "app/src/README.md -> ../docs.md"},
                   {}},
        LayoutCase{"ReadmeFolderDoesNotCount", {"app/src/a.c", "app/src/README.md/"}, {"app/src"}},
        LayoutCase{"KeyAndTemporaryFoldersAreNoRepositories",
                   {".ssh/keys/id", "temp_clone/src/a.c", "notes.txt", ".hidden/src/a.c"},
                   {".hidden/src"}},
        LayoutCase{"LinkedRepositoryIsWalked", {"temp_store/src/a.c", "repo -> temp_store"}, {"repo/src"}}),
    [](const auto& info) { return info.param.name; });

TEST(DocumentationCheckTest, NamesTheFirstHundredAndLogsTheTotal) {
  TempDir dir;
  std::vector<std::string> layout;
  // One folder more than the answer names, so that the cut at a hundred shows; each holds a file
  // and thus needs a README.
  for (int i = 0; i < 101; ++i) layout.push_back("app/m" + std::to_string(i) + "/a.c");
  build(dir.path(), layout);
  LogCapture log(kDocumentationHelperLogger);

  const auto answer = validate_documentation(dir.str());

  ASSERT_TRUE(answer.has_value());
  std::size_t named = 0;
  for (std::size_t at = answer->find("/app/m"); at != std::string::npos; at = answer->find("/app/m", at + 1)) ++named;
  EXPECT_EQ(named, 100u);
  EXPECT_THAT(log.messages("DEBUG"), ::testing::Contains("validate_documentation total folders: 101"));
  EXPECT_THAT(log.messages("INFO"),
              ::testing::ElementsAre("validate_documentation repositories: ['" + dir.str() + "/app']"));
}

TEST(DocumentationCheckTest, AMissingWorkDirectoryIsAFailedCheck) {
  TempDir dir;
  LogCapture log(kDocumentationHelperLogger);
  const std::string gone = dir.str() + "/gone";

  const auto answer = validate_documentation(gone);

  // The failure comes back as text, not as an exception, so a caller that only tests for a value
  // sees it as a failed check.
  ASSERT_TRUE(answer.has_value());
  EXPECT_THAT(*answer, StartsWith("Unexpected validation error: "));
  EXPECT_THAT(*answer, HasSubstr(gone));
  EXPECT_THAT(log.messages("ERROR"),
              ::testing::ElementsAre(StartsWith("Unexpected error during documentation validation: ")));
}

TEST(DocumentationCheckTest, AFolderThatMayNotBeListedIsPassedOver) {
  TempDir dir;
  build(dir.path(), {"app/locked/a.c", "app/open/a.c"});
  // The unprivileged user walks the rest of the tree; permissions do not
  // bind the superuser (CI runs the tests as root).
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  // Taken away only after build has written a.c, since nothing can be created in a folder without
  // permissions. Had it been listed, app/locked would be named like app/open.
  fs::permissions(dir.path() / "app/locked", fs::perms::none);

  process::testing::as_unprivileged_user(
      [&] { EXPECT_EQ(validate_documentation(dir.str()), missing_text(dir.str(), {"app/open"})); });
}

}  // namespace
}  // namespace rirorer::workflow::node_action
