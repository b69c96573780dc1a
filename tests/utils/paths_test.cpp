/*
 * Checks the path, folder and file helpers against real files, folders and links in temporary
 * folders, from path containment and folder copying to encoded reading and writing and the end of
 * long files. Families of similar inputs run as parameterized tests over small case structs; the
 * rest are single tests. Expected errors are compared by type and, where the text matters, by
 * message, with captured output showing what was printed or logged. Some tests hold scoped objects
 * that change the working folder or time zone, and the project root, fixed at program start, is
 * also checked through a second run of this program.
 */
#include "testing/fakes/support/core/fake_clock.hpp"
#include "utils/paths.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "paths_test_support.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "testing/locations.hpp"

// POSIX leaves the declaration of environ to the program. It stands outside the namespaces, since
// inside one it would name a different variable.
extern char** environ;

namespace rirorer::utils {
namespace {

using paths_test::CapturedModuleLog;
using paths_test::CapturedStdout;
using paths_test::PinnedTimeZone;
using paths_test::ScopedWorkingFolder;
using rirorer::testing::TempDir;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Follows links. A failed stat is recorded without stopping the test, and the zeroed struct is
// returned, so later comparisons then run on zeros.
struct stat stat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Takes the access time first, then the modification time. ASSERT needs a function returning void,
// and on failure it leaves just this helper, so the calling test goes on.
void set_times(const fs::path& path, std::int64_t atime_s, long atime_ns, std::int64_t mtime_s, long mtime_ns) {
  const timespec times[2] = {{static_cast<time_t>(atime_s), atime_ns}, {static_cast<time_t>(mtime_s), mtime_ns}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Replaces until no placeholder is left, searching from the start again after each one; 6 is the
// length of "{root}". The root must not contain the placeholder itself, or the loop would not end.
std::string replace_root(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

// ---- is_path_within_directory ----

struct WithinCase {
  const char* label;
  const char* file;
  const char* directory;
  bool within;
  friend std::ostream& operator<<(std::ostream& os, const WithinCase& c) { return os << c.label; }
};

// {root}/repo/src/a.txt, {root}/repo-old/a.txt, {root}/other/a.txt, and the links
// {root}/repo/escape -> {root}/other, {root}/repo/inner -> src, {root}/loop -> loop.
// The working folder is {root}/repo.
class WithinDirectoryTest : public ::testing::TestWithParam<WithinCase> {
 protected:
  void SetUp() override {
    tmp_.write("repo/src/a.txt", "a");
    tmp_.write("repo-old/a.txt", "a");
    tmp_.write("other/a.txt", "a");
    fs::create_directory_symlink(tmp_.path() / "other", tmp_.path() / "repo/escape");
    fs::create_directory_symlink("src", tmp_.path() / "repo/inner");
    fs::create_symlink("loop", tmp_.path() / "loop");
    cwd_.emplace(tmp_.path() / "repo");
  }
  // The working folder is given back here, before the members and with them tmp_ are destroyed.
  // cwd_ is optional because the folder can be entered only once SetUp has made it.
  void TearDown() override { cwd_.reset(); }
  TempDir tmp_;
  std::optional<ScopedWorkingFolder> cwd_;
};

// Links are resolved before ".." is applied. For repo/escape/../repo-old, escape leads to
// {root}/other, ".." to {root}, and the result is {root}/repo-old, which is outside; shortening
// the text first would give repo/repo-old, which looks inside.
TEST_P(WithinDirectoryTest, ResolvesBothPathsThenComparesPrefixes) {
  const auto& c = GetParam();
  EXPECT_EQ(is_path_within_directory(replace_root(c.file, tmp_.str()), replace_root(c.directory, tmp_.str())),
            c.within);
}

// A shared text prefix is not enough: repo-old begins with repo but is a sibling. Parts that do
// not exist, or a link that leads to itself, are compared as written. Empty text stands for the
// working folder repo, which is why an empty file path is not within src.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithinDirectoryTest,
    ::testing::Values(
        WithinCase{"FileInside", "{root}/repo/src/a.txt", "{root}/repo", true},
        WithinCase{"FolderItself", "{root}/repo", "{root}/repo", true},
        WithinCase{"SiblingWithSamePrefix", "{root}/repo-old/a.txt", "{root}/repo", false},
        WithinCase{"DotDotOut", "{root}/repo/../other/a.txt", "{root}/repo", false},
        WithinCase{"LinkPointingOutside", "{root}/repo/escape/a.txt", "{root}/repo", false},
        WithinCase{"LinkStayingInside", "{root}/repo/inner/a.txt", "{root}/repo", true},
        WithinCase{"DotDotAfterLinkLeavesFromTheTarget", "{root}/repo/escape/../repo-old", "{root}/repo", false},
        WithinCase{"FolderGivenThroughLink", "{root}/other/a.txt", "{root}/repo/escape", true},
        WithinCase{"TrailingSlashOnFolder", "{root}/repo/src/a.txt", "{root}/repo/", true},
        WithinCase{"MissingPartsKeptAsWritten", "{root}/repo/./missing/../src/new.txt", "{root}/repo", true},
        WithinCase{"NeitherExists", "{root}/repo/missing/deeper", "{root}/repo/missing", true},
        WithinCase{"LetterCaseCounts", "{root}/Repo/src/a.txt", "{root}/repo", false},
        WithinCase{"LinkLoopKeptAsWritten", "{root}/loop/a", "{root}", true},
        WithinCase{"RelativeFile", "src/a.txt", "{root}/repo", true},
        WithinCase{"RelativeFileOutside", "../other/a.txt", "{root}/repo", false},
        WithinCase{"BothEmptyAreTheWorkingFolder", "", "", true},
        WithinCase{"EmptyFolderIsTheWorkingFolder", "src/a.txt", "", true},
        WithinCase{"EmptyFileIsTheWorkingFolder", "", "src", false},
        WithinCase{"RootContainsItself", "/", "/", true},
        WithinCase{"RootContainsNothingElse", "{root}/repo", "/", false},
        WithinCase{"DotDotAboveRootStaysAtRoot", "/..", "/", true}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- get_file_extension ----

struct ExtensionCase {
  const char* path;
  const char* extension;
  // Quotes keep the empty path visible in a failure report. These cases have no name function,
  // since paths with slashes and dots cannot serve as test names.
  friend std::ostream& operator<<(std::ostream& os, const ExtensionCase& c) { return os << "'" << c.path << "'"; }
};
class FileExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FileExtensionTest, TakesTheLastDotOfTheLastComponent) {
  EXPECT_EQ(get_file_extension(GetParam().path), GetParam().extension);
}

// Leading dots belong to the name, so "..a" and "..." have no extension, while ".a.b" has ".b". A
// final dot alone gives the extension ".", and a dot in a folder name does not count, so
// "dir.d/file" gives an empty result.
INSTANTIATE_TEST_SUITE_P(Cases, FileExtensionTest,
                         ::testing::Values(ExtensionCase{"archive.tar.gz", ".gz"}, ExtensionCase{"README", ""},
                                           ExtensionCase{".bashrc", ""}, ExtensionCase{"...", ""},
                                           ExtensionCase{"..a", ""}, ExtensionCase{".a.b", ".b"},
                                           ExtensionCase{"name.", "."}, ExtensionCase{"dir.d/file", ""},
                                           ExtensionCase{"/a/b/.hidden.txt", ".txt"}, ExtensionCase{"dir.d/", ""},
                                           ExtensionCase{"", ""}));

// ---- existence and emptiness ----

TEST(PathTests, ExistsFollowsLinksAndAnswersFalseForWhatCannotBeExamined) {
  TempDir tmp;
  auto file = tmp.write("f.txt", "x");
  fs::create_symlink("missing", tmp.path() / "dangling");
  // The dangling link gives false because its target is looked up, and the path below a regular
  // file is answered with false instead of an error. The answers keep the order of the paths.
  EXPECT_EQ(paths_exist({file.string(), tmp.str(), (tmp.path() / "dangling").string(), "", (file / "below").string()}),
            (std::vector<bool>{true, true, false, false, false}));
  EXPECT_TRUE(paths_exist({}).empty());
  EXPECT_TRUE(path_exists(tmp.str()));
}

TEST(PathTests, NotEmptyOnlyForAFolderWithEntries) {
  TempDir tmp;
  auto file = tmp.write("f.txt", "x");
  fs::create_directory(tmp.path() / "empty");
  tmp.write("hidden_only/.keep", "");
  fs::create_directory_symlink("hidden_only", tmp.path() / "link_to_full");
  // f.txt holds data and still gives false, because the question is about folder entries. A hidden
  // entry counts, and a link to a folder is followed.
  EXPECT_EQ(are_paths_not_empty({(tmp.path() / "missing").string(), file.string(), (tmp.path() / "empty").string(),
                                 (tmp.path() / "hidden_only").string(), (tmp.path() / "link_to_full").string()}),
            (std::vector<bool>{false, false, false, true, true}));
  EXPECT_TRUE(are_paths_not_empty({}).empty());
  EXPECT_FALSE(is_path_not_empty(""));
}

// ---- create_folder / create_unique_folder ----

// `shape` spells the text with 'd' for any digit and 'h' for a lowercase hex digit.
bool has_shape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // Characters other than 'd' and 'h' have to match themselves, so a prefix in the shape must
    // contain neither letter; "temp_" and "run_" do not.
    if (shape[i] == 'd' ? !digit : shape[i] == 'h' ? !(digit || (c >= 'a' && c <= 'f')) : c != shape[i]) return false;
  }
  return true;
}

TEST(CreateFolder, CreatesParentsAndLogsThePathAsPassed) {
  TempDir tmp;
  CapturedModuleLog log;
  std::string path = tmp.str() + "/a/b/c/";
  create_folder(path);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "a/b/c"));
  create_folder(path);  // already there: fine, logged again
  EXPECT_EQ(log.str(), "DEBUG Ensured folder exists: " + path + "\nDEBUG Ensured folder exists: " + path + "\n");
}

// A file at the path, a file in place of a parent and an empty path give three different error
// types. The log line has to come after success, or it would show up here.
TEST(CreateFolder, FailuresRaiseAndLogNothing) {
  TempDir tmp;
  CapturedModuleLog log;
  auto file = tmp.write("file", "x");
  EXPECT_THROW(create_folder(file.string()), core::FileExistsError);
  EXPECT_THROW(create_folder((file / "below").string()), core::NotADirectoryError);
  EXPECT_THROW(create_folder(""), core::FileNotFoundError);
  EXPECT_EQ(log.str(), "");
}

TEST(CreateUniqueFolder, NamesTheFolderWithLocalMillisecondsAndAnId) {
  TempDir tmp;
  PinnedTimeZone tz("<+01>-1");
  // 2025-01-31T22:59:59.123987Z is 23:59:59.123987 one hour east of UTC.
  rirorer::testing::FakeClock clock(std::chrono::system_clock::time_point{std::chrono::seconds{1738364399}} +
                        std::chrono::microseconds{123987});
  std::string base = tmp.str() + "/w";
  // The fake clock gives both calls the same time, so only the id can make the names differ.
  std::string first = create_unique_folder(base, "temp", clock);
  std::string second = create_unique_folder(base, "temp", clock);
  for (const std::string& path : {first, second}) {
    ASSERT_TRUE(path.starts_with(base + "/")) << path;
    // The 123987 microseconds are cut to 123 milliseconds, not rounded to 124.
    EXPECT_TRUE(has_shape(path.substr(base.size() + 1), "temp_2025-01-31-23-59-59-123_hhhhhhhh")) << path;
  }
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::is_directory(first));
}

TEST(CreateUniqueFolder, EmptyBaseGivesAFolderInTheWorkingFolder) {
  TempDir tmp;
  ScopedWorkingFolder cwd(tmp.path());
  // The default clock is used here, so the digits are checked by shape alone. The result is a bare
  // name, without a leading "./" or slash.
  std::string name = create_unique_folder("", "run");
  EXPECT_TRUE(has_shape(name, "run_dddd-dd-dd-dd-dd-dd-ddd_hhhhhhhh")) << name;
  EXPECT_TRUE(fs::is_directory(tmp.path() / name));
}

// ---- copy_folder ----

struct RefusedCopy {
  const char* label;
  enum Source { missing, dangling_link, regular_file, folder } source;
  bool destination_exists;
  const char* kind;
  const char* message;  // {src} stands for the source path; empty: not checked
  friend std::ostream& operator<<(std::ostream& os, const RefusedCopy& c) { return os << c.label; }
};
class CopyFolderRefusalTest : public ::testing::TestWithParam<RefusedCopy> {};

TEST_P(CopyFolderRefusalTest, PrintsItsLineThenRaisesWithNothingCopied) {
  const auto& c = GetParam();
  TempDir tmp;
  const std::string src = tmp.str() + "/src";
  const std::string dest = tmp.str() + "/dest";
  switch (c.source) {
    case RefusedCopy::missing: break;
    case RefusedCopy::dangling_link: fs::create_symlink("nowhere", src); break;
    case RefusedCopy::regular_file: tmp.write("src", "x"); break;
    case RefusedCopy::folder: tmp.write("src/a.txt", "a"); break;
  }
  if (c.destination_exists) tmp.write("dest/marker", "m");

  CapturedStdout out;
  // If nothing is thrown, both stay empty and the comparison with c.kind fails.
  std::string kind, message;
  try {
    copy_folder(src, dest);
  } catch (const core::OSError& e) {
    kind = e.kind();
    message = e.what();
  }
  // The line is printed before the source and destination are refused, so it appears in these
  // cases as well.
  EXPECT_EQ(out.str(), "Copying folder '" + src + "' to '" + dest + "'...\n");
  EXPECT_EQ(kind, c.kind);
  if (*c.message) {
    // The placeholder used in the table is {root}; here replace_root fills it with the source
    // path, not with the temporary folder.
    EXPECT_EQ(message, replace_root(c.message, src));
  }
  if (c.destination_exists) {
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 1);
    EXPECT_EQ(tmp.read("dest/marker"), "m");
  } else {
    EXPECT_FALSE(fs::exists(dest));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFolderRefusalTest,
    ::testing::Values(
        RefusedCopy{"MissingSource", RefusedCopy::missing, false, "FileNotFoundError",
                    "The source folder '{root}' does not exist."},
        RefusedCopy{"DanglingLinkSource", RefusedCopy::dangling_link, false, "FileNotFoundError",
                    "The source folder '{root}' does not exist."},
        RefusedCopy{"FileSource", RefusedCopy::regular_file, false, "NotADirectoryError",
                    "The source path '{root}' is not a directory."},
        RefusedCopy{"ExistingDestination", RefusedCopy::folder, true, "FileExistsError", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The tree mixes ordinary entries with three that cannot be copied: a dangling link, a link to the
// folder itself and a pipe. Those must not stop the rest; copy_folder finishes the tree and then
// raises one CopyError that lists them.
TEST(CopyFolder, CopiesTheTreeWithModesAndTimesAndReportsFailedEntriesAtTheEnd) {
  TempDir tmp;
  const fs::path src = tmp.path() / "src";
  tmp.write("src/a.txt", "alpha");
  tmp.write("src/.hidden", "h");
  tmp.write("src/sub/b.sh", "#!/bin/sh\n");
  tmp.write("outside/linked.txt", "linked");
  tmp.write("outside/dir/c.txt", "c");
  fs::create_symlink("../outside/linked.txt", src / "file_link");
  fs::create_directory_symlink("../outside/dir", src / "dir_link");
  fs::create_symlink("missing.txt", src / "dangling");
  // Following this link would lead into src again and again, so it has to end as one failed entry.
  fs::create_directory_symlink(".", src / "loop");
  // Opening a pipe for reading normally waits for a writer, so a copy that treated it as a regular
  // file would hang the test.
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0644), 0);
  fs::permissions(src / "a.txt", fs::perms(0640));
  fs::permissions(src / "sub/b.sh", fs::perms(0755));
  fs::permissions(src / "sub", fs::perms(0750));
  set_times(src / "a.txt", 1000000000, 123456789, 1100000000, 500000000);
  set_times(src / "sub/b.sh", 1200000000, 1, 1200000001, 2);
  // Folder times are set after the files are in place, because adding an entry changes the
  // folder's modification time. The copy has to keep the same order: content first, then times.
  set_times(src / "sub", 1300000000, 0, 1300000000, 999);
  set_times(src, 1400000000, 7, 1400000000, 8);

  const fs::path dest = tmp.path() / "out/deep/copy";
  CapturedStdout out;
  std::vector<core::CopyError::Entry> failed;
  try {
    copy_folder(src.string(), dest.string());
    ADD_FAILURE() << "expected a CopyError";
  } catch (const core::CopyError& e) {
    failed = e.entries();
    EXPECT_THAT(e.what(), HasSubstr((src / "dangling").string()));
  }

  // Access times as they were before the copy read the sources (taken before
  // this test reads the copies).
  EXPECT_TRUE(same_time(stat_of(dest / "a.txt").st_atim, timespec{1000000000, 123456789}));
  EXPECT_TRUE(same_time(stat_of(dest / "sub/b.sh").st_atim, timespec{1200000000, 1}));
  EXPECT_TRUE(same_time(stat_of(dest / "sub").st_atim, timespec{1300000000, 0}));

  std::sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.source < b.source; });
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0].source, (src / "dangling").string());
  EXPECT_EQ(failed[0].destination, (dest / "dangling").string());
  EXPECT_THAT(failed[0].reason, HasSubstr("No such file or directory"));
  EXPECT_EQ(failed[1].source, (src / "loop").string());
  EXPECT_EQ(failed[2].source, (src / "pipe").string());

  EXPECT_EQ(tmp.read("out/deep/copy/a.txt"), "alpha");
  EXPECT_EQ(tmp.read("out/deep/copy/.hidden"), "h");
  EXPECT_EQ(tmp.read("out/deep/copy/sub/b.sh"), "#!/bin/sh\n");
  // Links are followed: their targets' content is copied, not the links.
  EXPECT_FALSE(fs::is_symlink(dest / "file_link"));
  EXPECT_EQ(tmp.read("out/deep/copy/file_link"), "linked");
  EXPECT_FALSE(fs::is_symlink(dest / "dir_link"));
  EXPECT_EQ(tmp.read("out/deep/copy/dir_link/c.txt"), "c");
  // symlink_status looks at the entry itself; plain exists would follow a copied dangling link and
  // report nothing there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "dangling")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "pipe")));

  // The empty name stands for the top folder. Access times are left out here, since reading the
  // sources for the copy may have moved them.
  for (const char* name : {"a.txt", "sub/b.sh", "sub", ""}) {
    SCOPED_TRACE(name);
    struct stat from = stat_of(src / name), to = stat_of(dest / name);
    EXPECT_EQ(from.st_mode & 07777, to.st_mode & 07777);
    EXPECT_TRUE(same_time(from.st_mtim, to.st_mtim));
  }
  EXPECT_EQ(stat_of(dest / "a.txt").st_mode & 07777, 0640u);
  EXPECT_EQ(stat_of(dest / "sub").st_mode & 07777, 0750u);
  EXPECT_EQ(out.str(), "Copying folder '" + src.string() + "' to '" + dest.string() + "'...\n");
}

TEST(CopyFolder, CleanTreeCopiesWithoutError) {
  TempDir tmp;
  tmp.write("src/x/y/z.txt", "z");
  fs::create_directory(tmp.path() / "src/empty");
  CapturedStdout out;
  copy_folder(tmp.str() + "/src", tmp.str() + "/dest");
  EXPECT_EQ(tmp.read("dest/x/y/z.txt"), "z");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "dest/empty"));
}

// ---- create_file / write_text ----

TEST(CreateFile, ReplacesContentAndNeverCreatesTheFolder) {
  TempDir tmp;
  tmp.write("f.txt", "old and longer content");
  create_file(tmp.str(), "f.txt", "new\n");
  EXPECT_EQ(tmp.read("f.txt"), "new\n");
  create_file(tmp.str() + "/", "g.txt", "g");
  EXPECT_EQ(tmp.read("g.txt"), "g");
  EXPECT_THROW(create_file(tmp.str() + "/missing", "f.txt", "x"), core::FileNotFoundError);
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
  EXPECT_THROW(create_file(tmp.str(), "", "x"), core::IsADirectoryError);
}

TEST(WriteText, WritesInTheGivenEncoding) {
  TempDir tmp;
  const fs::path path = tmp.path() / "t.txt";
  write_text(path, "caf\xc3\xa9\n");
  EXPECT_EQ(tmp.read("t.txt"), "caf\xc3\xa9\n");
  write_text(path.string(), "caf\xc3\xa9", "latin-1");
  EXPECT_EQ(tmp.read("t.txt"), "caf\xe9");
  // A character the encoding lacks fails before the file is touched.
  EXPECT_THROW(write_text(path, "caf\xc3\xa9", "ascii"), core::EncodeError);
  // The old byte is still there, so encoding has to finish before the file is opened for writing,
  // which would empty it.
  EXPECT_EQ(tmp.read("t.txt"), "caf\xe9");
  EXPECT_THROW(write_text(path, "x", "no-such-encoding"), core::InvalidValueError);
  EXPECT_THROW(write_text(tmp.path() / "missing/t.txt", "x"), core::FileNotFoundError);
}

// ---- get_file_content ----

struct ContentCase {
  const char* label;
  // A std::string, because UTF-16 data holds zero bytes, at which a plain C string would end.
  std::string bytes;
  std::string encoding;
  std::string text;
  friend std::ostream& operator<<(std::ostream& os, const ContentCase& c) { return os << c.label; }
};
class FileContentTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(FileContentTest, DecodesAndTranslatesLineBreaks) {
  TempDir tmp;
  auto path = tmp.write("f.txt", GetParam().bytes);
  CapturedStdout out;
  EXPECT_EQ(get_file_content(path.string(), GetParam().encoding), GetParam().text);
  EXPECT_EQ(out.str(), "");
}

// In "c\n\r\r\nd" the LF, the lone CR and the CR LF pair give three LFs. The UTF-16 case has a
// two-byte mark and three two-byte units, 8 bytes in all; the mark is dropped, and breaks can be
// translated only after decoding, since a zero byte stands between CR and LF. Its literal is split
// so that "a" is not read as part of the \xfe escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileContentTest,
    ::testing::Values(ContentCase{"Empty", "", "utf-8", ""},
                      ContentCase{"CrLfAndLoneCr", "a\r\nb\rc\n\r\r\nd", "utf-8", "a\nb\nc\n\n\nd"},
                      ContentCase{"MultiByteKept", "h\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\xef\xbb\xbf", "utf-8",
                                  "h\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\xef\xbb\xbf"},
                      ContentCase{"EncodingNameSpelledOtherwise", "ok\r\n", "UTF8", "ok\n"},
                      ContentCase{"Latin1", "caf\xe9\r\n", "latin-1", "caf\xc3\xa9\n"},
                      ContentCase{"Utf16", std::string("\xff\xfe" "a\0\r\0\n\0", 8), "utf-16", "a\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadBytesCase {
  const char* label;
  std::string bytes;
  friend std::ostream& operator<<(std::ostream& os, const BadBytesCase& c) { return os << c.label; }
};
class FileContentDecodeErrorTest : public ::testing::TestWithParam<BadBytesCase> {};

TEST_P(FileContentDecodeErrorTest, PrintsTheLineAndPassesTheErrorOn) {
  TempDir tmp;
  auto path = tmp.write("bad.txt", "fine line\n" + GetParam().bytes + "\n");
  CapturedStdout out;
  EXPECT_THROW(get_file_content(path.string()), core::DecodeError);
  EXPECT_EQ(out.str(), "Failed to decode " + path.string() + " using utf-8.\n");
}

// C0 AF and E0 80 AF spell "/" in more bytes than needed, ED A0 80 is the surrogate U+D800, and F4
// 90 80 80 is U+110000, one above the highest code point. In the last case a CR splits E2 82 AC;
// dropping it before decoding would turn bad text into a valid character.
INSTANTIATE_TEST_SUITE_P(Cases, FileContentDecodeErrorTest,
                         ::testing::Values(BadBytesCase{"StrayByte", "\xff"},
                                           BadBytesCase{"ContinuationWithoutLead", "\x80"},
                                           BadBytesCase{"Overlong", "\xc0\xaf"},
                                           BadBytesCase{"OverlongThreeBytes", "\xe0\x80\xaf"},
                                           BadBytesCase{"Surrogate", "\xed\xa0\x80"},
                                           BadBytesCase{"AboveUnicode", "\xf4\x90\x80\x80"},
                                           BadBytesCase{"CutShort", "\xe2\x82"},
                                           BadBytesCase{"CutByLineBreak", "\xe2\x82\r\xac"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The printed line belongs to decode errors; a missing file, a folder or an unknown encoding
// raises its own error in silence.
TEST(FileContent, OtherFailuresPrintNothing) {
  TempDir tmp;
  CapturedStdout out;
  EXPECT_THROW(get_file_content(tmp.str() + "/missing.txt"), core::FileNotFoundError);
  EXPECT_THROW(get_file_content(tmp.str()), core::IsADirectoryError);
  EXPECT_THROW(get_file_content(tmp.write("f", "x").string(), "no-such-encoding"), core::InvalidValueError);
  EXPECT_EQ(out.str(), "");
}

TEST(FileContent, DecodeErrorInAnotherEncodingNamesThatEncoding) {
  TempDir tmp;
  auto path = tmp.write("f.txt", "caf\xe9");
  CapturedStdout out;
  EXPECT_THROW(get_file_content(path.string(), "ascii"), core::DecodeError);
  EXPECT_EQ(out.str(), "Failed to decode " + path.string() + " using ascii.\n");
}

// ---- get_last_lines ----

struct LastLinesCase {
  const char* label;
  std::string content;
  int count;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const LastLinesCase& c) { return os << c.label; }
};
class LastLinesTest : public ::testing::TestWithParam<LastLinesCase> {};

TEST_P(LastLinesTest, KeepsTheLastLinesInFileOrder) {
  TempDir tmp;
  auto path = tmp.write("f.txt", GetParam().content);
  EXPECT_EQ(get_last_lines(path.string(), GetParam().count), GetParam().expected);
}

std::string numbered_lines(int count, const char* line_break) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + line_break;
  return text;
}

// A CR LF pair split by the 64 KiB read size must still count as one break.
std::string crlf_across_reads() {
  // With the CR these are 65536 bytes, exactly 64 KiB, so the LF opens the next read.
  std::string text(65535, 'x');
  text += "\r\nlast\r\n";
  return text;
}

// Breaks come back as LF, and a last line without one counts as a line but gets none added. In
// "a\n\n\n" the last two lines are empty, which gives "\n\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, LastLinesTest,
    ::testing::Values(LastLinesCase{"EmptyFile", "", 50, ""},
                      LastLinesCase{"FewerLinesThanAsked", "a\nb\nc\n", 50, "a\nb\nc\n"},
                      LastLinesCase{"NoFinalBreak", "a\nb\nc", 2, "b\nc"},
                      LastLinesCase{"ZeroLines", "a\nb\n", 0, ""},
                      LastLinesCase{"CrLfAndLoneCr", "a\r\nb\rc\r\n", 2, "b\nc\n"},
                      LastLinesCase{"EmptyLinesCount", "a\n\n\n", 2, "\n\n"},
                      LastLinesCase{"ManyLines", numbered_lines(100000, "\n"), 3,
                                    "line 99998\nline 99999\nline 100000\n"},
                      LastLinesCase{"ManyCrLfLines", numbered_lines(30000, "\r\n"), 1, "line 30000\n"},
                      LastLinesCase{"CrLfAcrossReads", crlf_across_reads(), 1, "last\n"},
                      LastLinesCase{"CrLfAcrossReadsTwoLines", crlf_across_reads(), 2,
                                    std::string(65535, 'x') + "\nlast\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LastLines, InvalidTextAnywhereFailsEvenIfTheLastLinesAreFine) {
  TempDir tmp;
  auto path = tmp.write("f.txt", "bad \xff\n" + numbered_lines(10, "\n"));
  EXPECT_THROW(get_last_lines(path.string(), 2), core::DecodeError);
  // Even when no line is asked for, the whole file is decoded.
  EXPECT_THROW(get_last_lines(path.string(), 0), core::DecodeError);
}

TEST(LastLines, MissingFileAndNegativeCountRaise) {
  TempDir tmp;
  EXPECT_THROW(get_last_lines(tmp.str() + "/missing"), core::FileNotFoundError);
  auto path = tmp.write("f.txt", "a\n");
  EXPECT_THROW(get_last_lines(path.string(), -1), core::InvalidValueError);
}

// ---- get_log_file_end ----

struct LogEndCase {
  const char* label;
  std::string content;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const LogEndCase& c) { return os << c.label; }
};
class LogEndTest : public ::testing::TestWithParam<LogEndCase> {};

TEST_P(LogEndTest, HoldsTheEndOfTheLog) {
  TempDir tmp;
  auto path = tmp.write("run.log", GetParam().content);
  EXPECT_EQ(get_log_file_end(path.string(), 10), GetParam().expected);
}

// The bound of 10 counts file bytes before translation: "first line\nlast line\r\n" has 22, so 12
// are left out, and the kept "ast line\r\n" shrinks to nine characters. "ab", five two-byte
// characters and "z" make 13 bytes; cutting after 3 would split the first of those characters, so
// it is dropped whole and 4 are reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogEndTest,
    ::testing::Values(LogEndCase{"WithinTheBound", "a\r\nb\rc\n", "a\nb\nc\n"},
                      LogEndCase{"ExactlyTheBound", "0123456789", "0123456789"},
                      LogEndCase{"LongerKeepsItsEnd", "first line\nlast line\r\n", "[... 12 earlier bytes left out ...]\nast line\n"},
                      LogEndCase{"ACharacterAtTheCutGoesWhole", "ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z",
                                 "[... 4 earlier bytes left out ...]\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z"}),
    [](const auto& info) { return std::string(info.param.label); });

// Bad text anywhere fails as get_file_content fails, also far before the
// end that is kept; a character cut by one read of the file is no bad text.
TEST(LogEnd, InvalidTextAnywhereFailsAsTheWholeFileWould) {
  TempDir tmp;
  std::string split_character(65535, 'x');
  split_character += "\xC3\xA9 end";
  auto fine = tmp.write("fine.log", split_character);
  // Counted from 0, the character takes bytes 65535 and 65536, on both sides of a 64 KiB boundary.
  // Of 65541 bytes the last 4 are kept, which leaves 65537.
  EXPECT_EQ(get_log_file_end(fine.string(), 4), "[... 65537 earlier bytes left out ...]\n end");
  auto bad = tmp.write("bad.log", "bad \xff\n" + std::string(200000, 'y'));
  CapturedStdout out;
  EXPECT_THROW(get_log_file_end(bad.string(), 100), core::DecodeError);
  EXPECT_EQ(out.str(), "Failed to decode " + bad.string() + " using utf-8.\n");
  EXPECT_THROW(get_log_file_end(tmp.str() + "/missing.log", 100), core::FileNotFoundError);
}

// The pieces cover the whole file in order, each after the overlap it
// shares with the one before.
TEST(LogEnd, PiecesCoverTheWholeFileWithTheirOverlap) {
  TempDir tmp;
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += "line " + std::to_string(i) + "\xC3\xA9\n";
  auto path = tmp.write("run.log", content);
  std::string joined;
  std::size_t pieces = 0;
  get_log_file_end(path.string(), 100, [&](std::string_view piece) {
    if (pieces++ > 0) {
      // remove_prefix is undefined on a piece shorter than the overlap, so the length is asserted
      // first. A failure leaves the callback, not the test.
      ASSERT_GE(piece.size(), 16u);
      // joined holds the text without repeats, so its last 16 bytes are what the new piece has to
      // begin with.
      EXPECT_EQ(piece.substr(0, 16), std::string_view(joined).substr(joined.size() - 16));
      piece.remove_prefix(16);
    }
    joined.append(piece);
  }, 16);
  EXPECT_GT(pieces, 4u);
  EXPECT_EQ(joined, content);
}

// ---- get_last_modified_file_by_name ----

TEST(LastFileByName, PlainStringOrderOfRegularFilesOnly) {
  TempDir tmp;
  // In byte order "Z" comes before "a", and "log_10" before "log_2" because "1" is less than "2".
  // The folder zz and the dangling link would sort later but are no regular files.
  for (const char* name : {"Z.log", "a.log", "log_10.txt", "log_2.txt"}) tmp.write(name, "x");
  fs::create_directory(tmp.path() / "zz");
  fs::create_symlink("missing", tmp.path() / "zzz_dangling");
  // The oldest file by time is still the answer: only names count.
  set_times(tmp.path() / "log_2.txt", 100, 0, 100, 0);
  EXPECT_EQ(get_last_modified_file_by_name(tmp.str()), std::optional<std::string>("log_2.txt"));
}

TEST(LastFileByName, FolderWithoutFilesGivesNothing) {
  TempDir tmp;
  EXPECT_EQ(get_last_modified_file_by_name(tmp.str()), std::nullopt);
  fs::create_directory(tmp.path() / "only_a_folder");
  EXPECT_EQ(get_last_modified_file_by_name(tmp.str()), std::nullopt);
}

TEST(LastFileByName, NotAFolderIsAnInvalidValue) {
  TempDir tmp;
  for (const std::string& path : {tmp.write("file", "x").string(), tmp.str() + "/missing"}) {
    try {
      get_last_modified_file_by_name(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const core::InvalidValueError& e) {
      EXPECT_EQ(std::string(e.what()), "The folder path " + path + " does not exist or is not a directory.");
    }
  }
}

// ---- PROJECT_ROOT / PREPROMPTS_PATH ----

TEST(ProjectRoot, FollowsTheEnvironmentOrTheSourceTree) {
  // An empty variable counts as unset. This test also runs in the child started by the next one,
  // where the override is set.
  const char* env = std::getenv("RIRORER_PROJECT_ROOT");
  EXPECT_EQ(PROJECT_ROOT, fs::path(env && *env ? env : rirorer::testing::source_dir()));
  EXPECT_EQ(PREPROMPTS_PATH, PROJECT_ROOT / "preprompts");
}

TEST(ProjectRoot, EnvironmentOverrideIsReadAtStart) {
  // The root is fixed when the program starts, so the override is checked in
  // a fresh run of this test program.
  std::vector<std::string> env_text;
  // An inherited override is left out, so that the child sees just the value added below.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("RIRORER_PROJECT_ROOT=")) env_text.emplace_back(*e);
  env_text.emplace_back("RIRORER_PROJECT_ROOT=/opt/rirorer-resources");
  std::vector<char*> envp;
  // These pointers refer to the strings' own buffers, so env_text must not change from here until
  // the spawn. The list ends with a null pointer, as posix_spawn expects.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = fs::read_symlink("/proc/self/exe").string();
  // Selects one other test, so the child does not start a child of its own. The text must follow
  // that test's name, because GoogleTest by default exits with 0 when no test matches.
  std::string filter = "--gtest_filter=ProjectRoot.FollowsTheEnvironmentOrTheSourceTree";
  char* argv[] = {program.data(), filter.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(rc, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is tested first; a failed
  // expectation in the child gives a status other than 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PathTests, OverwriteInPlaceCreatesAMissingFileAndWritesThroughALinkKeepingIt) {
  TempDir dir;
  overwrite_file_in_place(dir.str() + "/new.txt", "made");
  EXPECT_EQ(dir.read("new.txt"), "made");
  const fs::path target = dir.write("target.txt", "a longer old text");
  fs::create_symlink("target.txt", dir.path() / "link.txt");
  // Writing a new file and renaming it over the path would replace the link; here the bytes go to
  // target.txt and the link remains. The shorter text also shows that the old tail is cut off.
  overwrite_file_in_place(dir.str() + "/link.txt", "short");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(dir.read("target.txt"), "short");
  overwrite_file_in_place(target.string(), "");
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_THROW(overwrite_file_in_place(dir.str() + "/no/such/folder.txt", "x"), core::FileNotFoundError);
}

}  // namespace
}  // namespace rirorer::utils
