// The file store: its folder and id, push and pull, and the names it refuses.
#include "ai_v2/ai_tools/file_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::utils {
namespace {

using rirorer::testing::ScopedEnv;
using rirorer::testing::TempDir;
namespace fs = std::filesystem;

using StoreEntries = std::vector<std::pair<std::string, std::string>>;

// The pulled pairs by name, sorted: the walk's order is the file system's.
StoreEntries sorted_entries(const FilesDict& files) {
  // Keys may be strings or paths, so both are brought to text before sorting and comparing.
  StoreEntries entries;
  for (const auto& [name, text] : files) entries.emplace_back(key_text(name), text);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Lists folders as well as files, so a comparison of two listings also notices an empty folder
// that appeared. Links to folders are listed but not entered, which is the iterator's default.
std::vector<std::string> entries_below(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileStore, WithoutAPathEachStoreMakesItsOwnPrivateTemporaryFolder) {
  TempDir temp;
  // Must be set before the stores are built, since they choose their folder on construction.
  ScopedEnv tmpdir("TMPDIR", temp.str().c_str());
  FileStore first;
  FileStore second;
  EXPECT_NE(first.working_dir(), second.working_dir());
  for (const FileStore* store : {&first, &second}) {
    EXPECT_EQ(store->working_dir().parent_path(), temp.path());
    const std::string name = store->working_dir().filename().string();
    ASSERT_TRUE(name.starts_with("zov-iduderur-")) << name;
    const std::string suffix = name.substr(std::string("zov-iduderur-").size());
    // The id is what follows the last dash of the folder name. The suffix must be free of dashes
    // for the two to agree, which the alphanumeric check below also ensures.
    EXPECT_EQ(store->id(), suffix);
    EXPECT_FALSE(suffix.empty());
    // The lambda takes unsigned char because isalnum is undefined for negative values.
    EXPECT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalnum(c); })) << suffix;
    struct stat st {};
    ASSERT_EQ(::stat(store->working_dir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps the set-id and sticky bits too, so the folder must have owner access and no
    // other mode bit.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  EXPECT_TRUE(first.pull().empty());
}

TEST(FileStore, TheIdIsTheFolderNamesLastDashPiece) {
  struct IdCase {
    const char* folder;
    const char* id;
  };
  // A name without a dash is its own id, and a name that ends in a dash has an empty one. The
  // trailing slash in "a-b-c/" must not count as an empty last name, so the id is still "c".
  const IdCase cases[] = {{"shop-front", "front"}, {"project", "project"}, {"x-", ""}, {"a-b-c/", "c"}};
  TempDir temp;
  for (const IdCase& c : cases) {
    FileStore store(temp.path() / c.folder);
    EXPECT_EQ(store.id(), c.id) << c.folder;
    // Constructing the store is enough to create its folder, before anything is pushed.
    EXPECT_TRUE(fs::is_directory(temp.path() / c.folder)) << c.folder;
  }
}

TEST(FileStore, AnExistingFolderIsReusedAsItIsAndPulledWhole) {
  TempDir temp;
  temp.write("project/app.js", "let a;\n");
  temp.write("project/.env", "X=1\n");
  temp.write("project/src/deep/util.js", "export {}\n");
  FileStore store(temp.path() / "project");
  // Opening a store on a folder that already has content must not clear or rewrite it.
  EXPECT_EQ(temp.read("project/app.js"), "let a;\n");
  // Hidden files such as .env are pulled like the others, and names are relative to the store's
  // folder.
  EXPECT_EQ(sorted_entries(store.pull()),
            (StoreEntries{{".env", "X=1\n"}, {"app.js", "let a;\n"}, {"src/deep/util.js", "export {}\n"}}));
}

TEST(FileStore, AnEmptyFolderAndOneWithOnlyEmptyFoldersPullNothing) {
  TempDir temp;
  FileStore empty(temp.path() / "empty");
  EXPECT_TRUE(empty.pull().empty());
  // Folders have no entry of their own in the result, so a tree of empty folders looks the same as
  // an empty store.
  fs::create_directories(temp.path() / "hollow/a/b");
  fs::create_directories(temp.path() / "hollow/c");
  EXPECT_TRUE(FileStore(temp.path() / "hollow").pull().empty());
}

TEST(FileStore, PushCreatesTheFoldersOfANameAndPullGivesItBackWithSlashes) {
  TempDir temp;
  FileStore store(temp.path() / "store");
  FilesDict files;
  // The accented text is spelled as UTF-8 bytes, so the expectation on the file is about exact
  // bytes and does not depend on the encoding of this source.
  files.set("a/b/c.txt", "caf\xC3\xA9 \xE2\x82\xAC\n");
  // A path works as a key too, and comes back as plain text after the pull.
  files.set(fs::path("top.txt"), "one\ntwo");
  store.push(files);
  EXPECT_TRUE(fs::is_directory(temp.path() / "store/a/b"));
  EXPECT_EQ(temp.read("store/a/b/c.txt"), "caf\xC3\xA9 \xE2\x82\xAC\n");
  EXPECT_EQ(sorted_entries(store.pull()), (StoreEntries{{"a/b/c.txt", "caf\xC3\xA9 \xE2\x82\xAC\n"}, {"top.txt", "one\ntwo"}}));
}

TEST(FileStore, PullReadsUtf8WhateverTheLocaleAndTurnsLineEndsIntoLineFeeds) {
  TempDir temp;
  ScopedEnv locale("LC_ALL", "C");
  temp.write("store/crlf.txt", "one\r\ntwo\rthree\n");
  // The explicit length fixes the content at 10 bytes. The first byte, 0x89, cannot start a UTF-8
  // sequence, so the pull reports the fixed text "binary file" in place of the content.
  temp.write("store/image.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
  temp.write("store/accents.txt", "\xC3\xA9t\xC3\xA9\n");
  // Both the pair of carriage return and line feed and the lone carriage return become one line
  // feed, so pulled text may differ from the bytes on disk.
  EXPECT_EQ(sorted_entries(FileStore(temp.path() / "store").pull()),
            (StoreEntries{{"accents.txt", "\xC3\xA9t\xC3\xA9\n"}, {"crlf.txt", "one\ntwo\nthree\n"}, {"image.png", "binary file"}}));
}

TEST(FileStore, PushReplacesTheWholeTextAndReturnsTheSameStore) {
  TempDir temp;
  FileStore store(temp.path() / "store");
  FilesDict longer;
  longer.set("notes.txt", "a long first text\nwith two lines\n");
  FilesDict shorter;
  shorter.set("notes.txt", "short");
  // The chained call relies on push returning the store itself. The second text has 5 characters
  // and the first 33, so an overwrite without truncation would leave 28 old ones behind.
  EXPECT_EQ(&store.push(longer).push(shorter), &store);
  EXPECT_EQ(temp.read("store/notes.txt"), "short");

  const auto before = entries_below(store.working_dir());
  // Pushing an empty set deletes nothing: files that a push does not name stay as they are.
  EXPECT_EQ(&store.push(FilesDict()), &store);
  EXPECT_EQ(entries_below(store.working_dir()), before);
  EXPECT_EQ(temp.read("store/notes.txt"), "short");
}

TEST(FileStore, PullDoesNotEnterALinkToAFolder) {
  TempDir temp;
  temp.write("elsewhere/secret.txt", "outside\n");
  temp.write("store/kept.txt", "inside\n");
  fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "store/linked");
  // This link points back at the store's own folder, so a walk that followed links would meet
  // kept.txt again through it.
  fs::create_directory_symlink(temp.path() / "store", temp.path() / "store/loop");
  EXPECT_EQ(sorted_entries(FileStore(temp.path() / "store").pull()), (StoreEntries{{"kept.txt", "inside\n"}}));
}

TEST(FileStore, NamesThatLeadOutsideTheFolderAreRefusedAndNothingIsWrittenThere) {
  struct RefusedCase {
    const char* what;
    // Holds either a string or a path, so that the absolute name is tried in both forms.
    FilesDict::Key name;
    const char* shown;
  };
  TempDir temp;
  fs::create_directories(temp.path() / "outside");
  // Kept in a variable that outlives the table, because the cases store a bare pointer into it as
  // the expected name.
  const std::string absolute = (temp.path() / "outside/abs.txt").string();
  const RefusedCase cases[] = {
      {"parent step", "../outside.txt", "../outside.txt"},
      {"absolute name", absolute, absolute.c_str()},
      {"absolute path", fs::path(absolute), absolute.c_str()},
      {"link inside to a folder outside", "out/planted.txt", "out/planted.txt"},
      {"link inside to a file outside", "out-file", "out-file"},
      {"dangling link inside to a file outside", "gone", "gone"},
  };
  FileStore store(temp.path() / "store");
  // The links are planted after the store exists and point out of it. Names through them look
  // relative and harmless, so a check of the name's text alone would not refuse them.
  fs::create_directory_symlink(temp.path() / "outside", temp.path() / "store/out");
  temp.write("outside/target.txt", "untouched\n");
  fs::create_symlink(temp.path() / "outside/target.txt", temp.path() / "store/out-file");
  // The target does not exist yet. Writing through such a link would create it, so the link has to
  // be refused although it resolves to no file.
  fs::create_symlink(temp.path() / "outside/created.txt", temp.path() / "store/gone");
  for (const RefusedCase& c : cases) {
    FilesDict files;
    // An ordinary entry goes along with each refused one, to show what becomes of the rest of the
    // push.
    files.set("first.txt", "written\n");
    files.set(c.name, "planted\n");
    try {
      store.push(files);
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const core::InvalidValueError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Refusing to write outside the store: ") + c.shown) << c.what;
    }
    // The refusal does not undo the push: the ordinary file is on disk after the exception, so
    // callers cannot treat push as all or nothing.
    EXPECT_EQ(temp.read("store/first.txt"), "written\n") << c.what;
  }
  // The exception alone does not prove that nothing was written first, so each possible target
  // outside the store is checked as well.
  EXPECT_FALSE(fs::exists(temp.path() / "outside.txt"));
  EXPECT_FALSE(fs::exists(temp.path() / "outside/abs.txt"));
  EXPECT_FALSE(fs::exists(temp.path() / "outside/planted.txt"));
  EXPECT_FALSE(fs::exists(temp.path() / "outside/created.txt"));
  EXPECT_EQ(temp.read("outside/target.txt"), "untouched\n");
}

// In a child with a file-size limit of 1024 bytes (SIGXFSZ ignored, so the
// write fails instead of ending the child): 0 when the push failed with an
// OSError.
int push_under_size_limit(const FileStore& store, const std::string& text) {
  std::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are both lowered, and an unprivileged process cannot raise a hard limit
  // again. This must therefore run in a child process.
  const rlimit limit{1024, 1024};
  // Code 2 separates a limit that could not be set from code 1, a push that wrongly succeeded.
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  FilesDict files;
  files.set("big.txt", text);
  try {
    // Pushes through a copy because the parameter is const and push changes the store. The copy
    // works on the same folder.
    FileStore(store).push(files);
  } catch (const core::OSError&) {
    return 0;
  }
  return 1;
}

TEST(FileStore, AWriteThatCannotGetItsSpaceFailsAndKeepsTheOldText) {
  TempDir temp;
  FileStore store(temp.path() / "store");
  // 600 bytes fit under the limit of 1024 and the new text of 4096 does not, so only the
  // replacement can fail.
  const std::string old_text(600, 'a');
  temp.write("store/big.txt", old_text);
  // _Exit ends the child without running exit handlers or static destructors, and its code carries
  // the helper's result to the parent.
  EXPECT_EXIT(std::_Exit(push_under_size_limit(store, std::string(4096, 'b'))), ::testing::ExitedWithCode(0), "");
  // Truncating the old file before writing would already have lost its 600 bytes, so the old text
  // may only give way once the new one is complete.
  EXPECT_EQ(temp.read("store/big.txt"), old_text);
}

}  // namespace
}  // namespace rirorer::utils
