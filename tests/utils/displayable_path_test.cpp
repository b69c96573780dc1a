// The two file-tree printers over real folders: the lazy walk, its order and
// filters, links, and both line forms.
#include "utils/displayable_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"
#include "utils/displayable_path_v2.hpp"

namespace rirorer::utils {
namespace {

namespace fs = std::filesystem;

// The folder of the printers' example: proj with a.txt, README.md, .git,
// node_modules and src (main.js and util/x.js).
fs::path example_project(const testing::TempDir& dir) {
  // Hidden and excluded folders are put beside ordinary entries so that the filtered trees below
  // have something to leave out.
  dir.write("proj/a.txt", "a");
  dir.write("proj/README.md", "r");
  dir.write("proj/.git/HEAD", "ref");
  dir.write("proj/node_modules/lib/index.js", "x");
  dir.write("proj/src/main.js", "m");
  dir.write("proj/src/util/x.js", "x");
  return dir.path() / "proj";
}

// .git and node_modules vanish with all they hold. a.txt stands before README.md because names are
// compared in lower case, and src/ comes last by its name, not because it is a folder.
TEST(DisplayablePath, DrawsTheExampleWithFilters) {
  testing::TempDir dir;
  const fs::path proj = example_project(dir);
  EXPECT_EQ(DisplayablePath::make_tree_str_with_filters(proj.string()),
            "proj/\n"
            "├── a.txt\n"
            "├── README.md\n"
            "└── src/\n"
            "    ├── main.js\n"
            "    └── util/\n"
            "        └── x.js\n");
}

// The listing opens with an empty line: the root's path relative to itself is empty. Each later
// line repeats the whole path from the root.
TEST(DisplayablePathV2, WritesTheExampleAsRelativePathsWithOneSlashAFolderLevel) {
  testing::TempDir dir;
  const fs::path proj = example_project(dir);
  EXPECT_EQ(DisplayablePathV2::make_tree_str_with_filters(proj.string()),
            "\na.txt\nREADME.md\nsrc/\nsrc/main.js\nsrc/util/\nsrc/util/x.js\n");
}

// While a folder has siblings to come, its children are indented with a bar and three blanks;
// under a last folder, as src/ above, four blanks take their place.
TEST(DisplayablePath, UnderAFolderThatIsNotLastTheFillerIsABar) {
  testing::TempDir dir;
  dir.write("p/a/one.txt", "");
  dir.write("p/a/two.txt", "");
  dir.write("p/b.txt", "");
  EXPECT_EQ(DisplayablePath::make_tree_str((dir.path() / "p").string()),
            "p/\n├── a/\n│   ├── one.txt\n│   └── two.txt\n└── b.txt\n");
}

struct RootCase {
  std::string name;
  std::string root;  // in the temporary folder, which is the working folder
  std::string first_line;
};
void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class RootSpelling : public ::testing::TestWithParam<RootCase> {};

// The root is given as a relative path, so the working folder has to be switched before either
// printer runs. The V2 text starts with its empty root line under every spelling.
TEST_P(RootSpelling, NamesTheRootByItsNormalisedName) {
  testing::TempDir dir;
  dir.write("proj/a.txt", "");
  testing::ScopedWorkingFolder here(dir.path());
  const std::string text = DisplayablePath::make_tree_str(GetParam().root);
  EXPECT_EQ(text.substr(0, text.find('\n')), GetParam().first_line);
  EXPECT_EQ(DisplayablePathV2::make_tree_str(GetParam().root).substr(0, 1), "\n");
}

// For "." no name is left after normalising, so the first line is just the slash that marks a
// folder.
INSTANTIATE_TEST_SUITE_P(Table, RootSpelling,
                         ::testing::Values(RootCase{"TrailingSlash", "proj/", "proj/"},
                                           RootCase{"LeadingDot", "./proj", "proj/"},
                                           RootCase{"DoubledSlash", "proj//", "proj/"},
                                           RootCase{"TheWorkingFolder", ".", "/"}),
                         [](const auto& info) { return info.param.name; });

// The root is printed even when it holds nothing; in the V2 form that is a lone line break.
TEST(DisplayablePath, AnEmptyFolderIsOneLine) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "empty");
  EXPECT_EQ(DisplayablePath::make_tree_str((dir.path() / "empty").string()), "empty/\n");
  EXPECT_EQ(DisplayablePathV2::make_tree_str((dir.path() / "empty").string()), "\n");
}

struct OrderCase {
  std::string name;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::string listing;  // the V2 lines after the root's empty one
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Uses the V2 form because its lines carry no branch marks, which leaves the order as the one
// thing to compare.
class Ordering : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Ordering, SortsByLowerCasedCodePointsWithoutFoldersFirst) {
  testing::TempDir dir;
  for (const std::string& file : GetParam().files) dir.write("p/" + file, "");
  for (const std::string& folder : GetParam().folders) fs::create_directories(dir.path() / "p" / folder);
  EXPECT_EQ(DisplayablePathV2::make_tree_str((dir.path() / "p").string()), "\n" + GetParam().listing);
}

// In the second case the characters after the "a" decide: "-", ".", "1", "_" and "b" have rising
// code points. "_" sorts before "b" but after "B", so names compared in upper case would put ab
// ahead of a_b. In the third case a file stands between two folders.
INSTANTIATE_TEST_SUITE_P(
    Table, Ordering,
    ::testing::Values(OrderCase{"CaseInsensitive", {"b.txt", "A.txt", "c"}, {}, "A.txt\nb.txt\nc\n"},
                      OrderCase{"CodePoints", {"ab", "a_b", "a1", "a.b", "a-b"}, {}, "a-b\na.b\na1\na_b\nab\n"},
                      OrderCase{"NoFoldersFirst", {"b.txt"}, {"a", "c"}, "a/\nb.txt\nc/\n"}),
    [](const auto& info) { return info.param.name; });

// The last part of the path decides, so a file in a hidden folder passes when tested alone; such
// folders stay out of a tree because they are never entered. The plain "." is not treated as
// hidden.
TEST(PathFilters, TestTheNameOnly) {
  EXPECT_FALSE(is_not_hidden("p/.env"));
  EXPECT_TRUE(is_not_hidden(".hidden/visible"));
  EXPECT_TRUE(is_not_hidden("."));
  // Names are excluded by their beginning, so preprompts_v2 and node_modules_old go as well.
  for (const char* excluded : {"preprompts", "p/preprompts_v2", "node_modules", "x/node_modules_old"}) {
    EXPECT_FALSE(exclude_paths(excluded)) << excluded;
    EXPECT_FALSE(filter_paths(excluded)) << excluded;
  }
  // The test is case-sensitive and tied to the start of the name: my_node_modules merely contains
  // the word, and "preprompt" is one letter too short.
  for (const char* kept : {"Preprompts", "my_node_modules", "src/preprompt"}) {
    EXPECT_TRUE(exclude_paths(kept)) << kept;
    EXPECT_TRUE(filter_paths(kept)) << kept;
  }
  // filter_paths combines both tests: it turns away hidden names as well as the excluded ones.
  EXPECT_FALSE(filter_paths("p/.git"));
}

TEST(DisplayablePath, FiltersLeaveOutWholeFoldersAndMarkTheLastKeptChild) {
  testing::TempDir dir;
  dir.write("p/a.txt", "");
  dir.write("p/.env", "");
  dir.write("p/Preprompts/kept.txt", "");
  dir.write("p/my_node_modules/kept.js", "");
  dir.write("p/preprompts/gone.txt", "");
  dir.write("p/preprompts_v2/gone.txt", "");
  dir.write("p/node_modules/gone.js", "");
  dir.write("p/node_modules_old/gone.js", "");
  // The single file in zz is hidden, yet the folder itself passes and is printed without children.
  dir.write("p/zz/.hidden", "");
  EXPECT_EQ(DisplayablePath::make_tree_str_with_filters((dir.path() / "p").string()),
            "p/\n├── a.txt\n├── my_node_modules/\n│   └── kept.js\n├── Preprompts/\n│   └── kept.txt\n└── zz/\n");
}

// Nothing is filtered unless the caller asks for it: make_tree_str lists .git and goes into it.
TEST(DisplayablePath, WithoutCriteriaHiddenEntriesAreListed) {
  testing::TempDir dir;
  dir.write("p/.env", "");
  dir.write("p/.git/HEAD", "");
  EXPECT_EQ(DisplayablePath::make_tree_str((dir.path() / "p").string()), "p/\n├── .env\n└── .git/\n    └── HEAD\n");
}

// Links are judged by their target: one to a folder gets a slash and its contents are listed below
// it, while one that leads nowhere is printed as a plain name and raises no error.
TEST(DisplayablePath, ALinkToAFolderIsWalkedIntoAndADanglingLinkIsAFile) {
  testing::TempDir dir;
  dir.write("target/inside.txt", "");
  fs::create_directory(dir.path() / "p");
  fs::create_directory_symlink(dir.path() / "target", dir.path() / "p" / "linked");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "p" / "dangling");
  EXPECT_EQ(DisplayablePath::make_tree_str((dir.path() / "p").string()),
            "p/\n├── dangling\n└── linked/\n    └── inside.txt\n");
}

// Without a check for ancestors the walk would go p, sub, up, sub, up and so on without end. The
// link still gets its line, with the slash of a folder.
TEST(DisplayablePath, ALinkBackToAnAncestorIsPrintedButNotEnteredAgain) {
  testing::TempDir dir;
  dir.write("p/sub/file.txt", "");
  fs::create_directory_symlink(dir.path() / "p", dir.path() / "p" / "sub" / "up");
  EXPECT_EQ(DisplayablePath::make_tree_str((dir.path() / "p").string()),
            "p/\n└── sub/\n    ├── file.txt\n    └── up/\n");
  EXPECT_EQ(DisplayablePathV2::make_tree_str((dir.path() / "p").string()), "\nsub/\nsub/file.txt\nsub/up/\n");
}

TEST(MakeTree, ListsNothingBeforeTheSecondEntryIsAskedFor) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "p";
  // The folder p does not exist yet, and neither creating the walk nor taking its first entry may
  // fail for that reason.
  auto walk = DisplayablePath::make_tree(folder.string());
  const DisplayablePath::Ptr root = walk.next();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->path, folder);
  dir.write("p/late.txt", "");  // made after the first entry: the listing still sees it
  const DisplayablePath::Ptr late = walk.next();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->displayable(), "└── late.txt");
  // Compares the pointers, so the child must refer to the very entry that was handed out and not
  // to an equal copy.
  EXPECT_EQ(late->parent, root);
  EXPECT_EQ(late->depth, 1);
  // A null pointer marks the end of the walk, which is what the loops in the tests below stop on.
  EXPECT_EQ(walk.next(), nullptr);
}

TEST(MakeTree, AMissingRootRaisesAfterItsFirstEntry) {
  testing::TempDir dir;
  // The error appears when the folder is listed, so the caller has already received the root by
  // then.
  auto walk = DisplayablePathV2::make_tree((dir.path() / "missing").string());
  const DisplayablePathV2::Ptr root = walk.next();
  ASSERT_TRUE(root);
  // No slash follows the name, since a path that does not exist is not a folder.
  EXPECT_EQ(root->displayname(), "missing");
  EXPECT_THROW(walk.next(), core::FileNotFoundError);
  // The string form runs the whole walk, so it throws and returns no partial text.
  EXPECT_THROW(DisplayablePath::make_tree_str((dir.path() / "missing").string()), core::FileNotFoundError);
  // A root that exists but is a file raises a different error from a missing one.
  const std::string file = dir.write("plain.txt", "").string();
  EXPECT_THROW(DisplayablePath::make_tree_str(file), core::NotADirectoryError);
}

TEST(MakeTree, AWalkHungUnderAParentIndentsOneLevelMore) {
  testing::TempDir dir;
  dir.write("p/a.txt", "");
  // This parent is not an entry of the walk and gets no line; it serves to push the walk's own
  // root one level down.
  auto top = std::make_shared<const DisplayablePath>(dir.str(), nullptr, false);
  // The last argument marks the walk's root as the last child, which gives it the corner mark and
  // its children four blanks in place of a bar.
  auto walk = DisplayablePath::make_tree((dir.path() / "p").string(), top, true);
  std::vector<std::string> lines;
  while (auto entry = walk.next()) lines.push_back(entry->displayable());
  EXPECT_EQ(lines, (std::vector<std::string>{"└── p/", "    └── a.txt"}));
}

// An entry works out its text when asked, so what it needs must outlive the walk that made it.
TEST(MakeTree, EntriesStayPrintableAfterTheWalkIsGone) {
  testing::TempDir dir;
  dir.write("p/q/deep.txt", "");
  // Declared outside the block, because the walk is destroyed at the end of it. The loop
  // overwrites this on each step, and the deepest file is the last entry to come.
  DisplayablePathV2::Ptr deepest;
  {
    auto walk = DisplayablePathV2::make_tree((dir.path() / "p").string());
    while (auto entry = walk.next()) deepest = entry;
  }
  // The text is the path relative to the root passed in, so the folder p itself does not appear.
  // With an empty root there is nothing to be relative to, and the text is empty.
  EXPECT_EQ(deepest->displayable((dir.path() / "p").string()), "q/deep.txt");
  EXPECT_EQ(deepest->displayable(""), "");
  // The root has depth 0, q has 1 and the file in it 2.
  EXPECT_EQ(deepest->depth, 2);
}

TEST(DisplayablePathV2, AnEmptyRootGivesEmptyLines) {
  testing::TempDir dir;
  dir.write("a.txt", "");
  dir.write("b/c.txt", "");
  testing::ScopedWorkingFolder here(dir.path());
  // An empty root still walks the working folder: the root, a.txt, b and b/c.txt are four entries
  // and so four breaks, each with an empty text. The same folder given as "." prints its paths.
  EXPECT_EQ(DisplayablePathV2::make_tree_str(""), "\n\n\n\n");
  EXPECT_EQ(DisplayablePathV2::make_tree_str("."), "\na.txt\nb/\nb/c.txt\n");
}

}  // namespace
}  // namespace rirorer::utils
