// The related-commit search: its text steps as tables, and the search over
// real histories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/detail/related_commit_search.hpp"
#include "services/git/git_service_local.hpp"
#include "services/git/git_test_support.hpp"
#include "support/core/json_map.hpp"
#include "support/core/pytext.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::git;

// ---- search terms ----

struct TermsCase {
  std::string name;
  std::string text;
  // In lower case, in the order of their first appearance in the text, without repeats.
  std::vector<std::string> terms;
};

class SearchTerms : public ::testing::TestWithParam<TermsCase> {};

TEST_P(SearchTerms, AreExtractedInOrder) { EXPECT_EQ(_extract_search_terms(GetParam().text), GetParam().terms); }

// Brackets, slash, colon and exclamation mark part words, while full stops and hyphens stay in
// them: "(crash) in: parser/lexer.c!" gives crash, parser and lexer.c. "ok" is too short with two
// characters, "2.5" just long enough with three. "failed" is a stop word, but "failed..." with its
// dots is another word and is kept. Lower case reaches beyond ASCII, as the last script row shows.
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchTerms,
    ::testing::Values(
        TermsCase{"FullStopsStayInsideATerm", "Login failed...", {"login", "failed..."}},
        TermsCase{"RepeatsInAnyCaseGiveOneTerm", "Timeout TIMEOUT timeout", {"timeout"}},
        TermsCase{"HyphensAndNumbersStayShortWordsGo", "page-404 2.5 ok", {"page-404", "2.5"}},
        TermsCase{"StopWordsAndShortWordsOnly", "The test failed on it", {}},
        TermsCase{"SeparatorsAtBothEnds", "  (crash) in: parser/lexer.c!  ", {"crash", "parser", "lexer.c"}},
        TermsCase{"WordCharactersOfAnyScript", "Überprüfung_fehlgeschlagen, Ошибка", {"überprüfung_fehlgeschlagen", "ошибка"}},
        TermsCase{"OnlyBlanks", " \n\t ", {}}),
    [](const auto& info) { return info.param.name; });

// ---- score ----

struct ScoreCase {
  std::string name;
  // Feeds only the similarity part of the score; the subject, message and path parts go by the
  // terms, which a row can therefore leave empty.
  std::string search_text;
  std::vector<std::string> terms;
  RelatedCommit commit;
  // Whether git's own search of the messages found the commit, which adds a flat 5.0.
  bool grep_hit;
  double score;
};

// Sets just the fields the rows are scored on; the rest keep their defaults, and none of the
// expected sums holds a bonus for recency.
RelatedCommit commit_with(std::string subject, std::string message, std::vector<std::string> paths = {}) {
  RelatedCommit commit;
  commit.subject = std::move(subject);
  commit.message = std::move(message);
  commit.changed_files = std::move(paths);
  return commit;
}

class RelevanceScore : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(RelevanceScore, AddsUpItsParts) {
  const auto& c = GetParam();
  EXPECT_DOUBLE_EQ(_calculate_relevance_score(c.search_text, c.terms, c.commit, c.grep_hit), c.score);
}

// A term in the subject gives 3.0, one only in the message 1.5, never both for the same term; a
// changed path adds 2.0, so "alpha" in the subject and in src/Alpha.c gives 5.0. Similarity adds
// up to 5.0 but needs more than twenty characters of message: "abcde fghij klmno pq" has exactly
// 20 and gives nothing, while one letter more makes the word sets equal and gives 1.0 * 5.0. A
// short search text gives nothing either, though two of its words match.
INSTANTIATE_TEST_SUITE_P(
    Commits, RelevanceScore,
    ::testing::Values(
        ScoreCase{"SubstringOfTheSubject", "log", {"log"}, commit_with("Fix login redirect", "Fix login redirect"),
                  false, 3.0},
        ScoreCase{"MessageOnly", "beta", {"beta"}, commit_with("alpha", "alpha\n\nbeta"), false, 1.5},
        ScoreCase{"SubjectAndBodyCountOnce", "alpha", {"alpha"}, commit_with("Alpha", "Alpha\n\nalpha again"), false,
                  3.0},
        ScoreCase{"ChangedPathAddsTwo", "alpha", {"alpha"}, commit_with("alpha", "alpha", {"src/Alpha.c", "b"}), false,
                  5.0},
        ScoreCase{"MessageSearchHit", "zzz", {"zzz"}, commit_with("other", "other"), true, 5.0},
        ScoreCase{"TwentyCharacterMessageHasNoSimilarity", "pqr klmno fghij abcde", {},
                  commit_with("abcde fghij klmno pq", "abcde fghij klmno pq"), false, 0.0},
        ScoreCase{"TwentyOneCharacterMessageOfTheSameWords", "pqr klmno fghij abcde", {},
                  commit_with("abcde fghij klmno pqr", "abcde fghij klmno pqr"), false, 5.0},
        ScoreCase{"ShortSearchTextHasNoSimilarity", "abcde fghij", {},
                  commit_with("abcde fghij klmno pqr", "abcde fghij klmno pqr"), false, 0.0}),
    [](const auto& info) { return info.param.name; });

// Common words divided by all distinct words, ignoring case. "Crash in parser" and "crash IN
// lexer" share two of four, 0.5. In the next pair "same," and "same" are different words, so one
// of three is shared. An empty text shares nothing and gives 0.0.
TEST(TextSimilarity, IsTheShareOfCommonWords) {
  EXPECT_DOUBLE_EQ(_text_similarity("Crash in parser", "crash IN lexer"), 0.5);
  EXPECT_DOUBLE_EQ(_text_similarity("same, words", "same words"), 1.0 / 3.0);  // punctuation stays in a word
  EXPECT_DOUBLE_EQ(_text_similarity("", "anything"), 0.0);
}

// ---- patch cut ----

struct CutCase {
  std::string name;
  std::size_t characters;
  bool cut;
};

class PatchCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(PatchCut, CountsCharactersNotBytes) {
  std::string patch;
  // Each "é" is one character but two bytes in UTF-8, so 15000 of them make 30000 bytes and must
  // still pass uncut. A cap counted in bytes would fail the first row.
  for (std::size_t i = 0; i < GetParam().characters; ++i) patch += "é";
  // The marker is added after the cut, so a shortened patch is longer than the cap by the length
  // of the marker.
  const std::string expected =
      GetParam().cut ? core::cut_code_points(patch, RELATED_COMMIT_PATCH_MAX) + "\n\n... [diff truncated for brevity]"
                     : patch;
  EXPECT_EQ(_cut_patch(patch, RELATED_COMMIT_PATCH_MAX), expected);
}

// Both sides of the limit: a patch of exactly the cap is left whole, one character more is cut.
INSTANTIATE_TEST_SUITE_P(Sizes, PatchCut,
                         ::testing::Values(CutCase{"Exactly15000", 15000, false}, CutCase{"Of15001", 15001, true}),
                         [](const auto& info) { return info.param.name; });

// ---- the search over real histories ----

class RelatedCommitSearch : public testing::ServiceSandbox {
 protected:
  RelatedCommitSearch() { git(tmp_.str(), {"init", "-q", repo_}); }
  std::string commit(const std::string& file, const std::string& content, const std::string& message) {
    write(repo_, file, content);
    return commit_all(repo_, message);
  }
  // The limit is how many of the newest commits are looked at, top_k how many of the ranked ones
  // are returned.
  std::vector<RelatedCommit> search(const std::string& text, int limit = 100, int top_k = 5) {
    return host_.find_related_commits_by_text(repo_, text, limit, top_k);
  }
  std::string repo_ = path("repo");
};

TEST_F(RelatedCommitSearch, BlankTextRunsNoGitAndLogsNothing) {
  testing::RecordingGit recorder(path("bin"));
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // Blank text returns before git is run and before anything is logged, unlike text that has words
  // but no usable term, which the next test covers.
  EXPECT_THAT(search(" \n\t\n"), IsEmpty());
  EXPECT_THAT(recorder.calls(), IsEmpty());
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(RelatedCommitSearch, TextWithoutTermsSaysSo) {
  commit("a.txt", "a\n", "first");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THAT(search("The test failed on it"), IsEmpty());
  EXPECT_THAT(log.messages(logging::DEBUG_UI), ElementsAre("No meaningful search terms extracted"));
}

TEST_F(RelatedCommitSearch, OnlyTheFirstTenTermsGoToTheMessageSearch) {
  commit("a.txt", "a\n", "first");
  // Set up after the commit, so that the recorded calls are those of the search alone.
  testing::RecordingGit recorder(path("bin"));
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  search("one1 two2 three3 four4 five5 six6 seven7 eight8 nine9 ten10 eleven11 twelve12", 7);
  std::vector<std::vector<std::string>> greps;
  // The search runs git log in more than one form; the message searches are picked out by their
  // five arguments.
  for (const auto& call : recorder.calls_of("log"))
    if (call.size() == 5) greps.push_back(call);
  // Twelve terms go in and ten calls come out, one for each term in order. The limit of 7 appears
  // as -7 in each of them, and the log line names only the first five terms.
  ASSERT_EQ(greps.size(), 10u);
  EXPECT_EQ(greps.front(), (std::vector<std::string>{"log", "-7", "--format=%H", "--grep=one1", "-i"}));
  EXPECT_EQ(greps.back()[3], "--grep=ten10");
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ::testing::Contains("Searching commits with terms: ['one1', 'two2', 'three3', 'four4', 'five5']..."));
}

TEST_F(RelatedCommitSearch, RanksWithinTheNewestCommitsAndLeavesEmptyMessagesOut) {
  // The best match by its subject, but the limit of 2 takes in only the two commits after it, so
  // it must not be found.
  const std::string old_hit = commit("a.txt", "a\n", "parser crash");  // outside the two newest
  // Within the two newest, yet left out for its empty message, which leaves a single result.
  commit("b.txt", "b\n", "");
  const std::string newest = commit("parser.c", "c\n", "unrelated");
  const auto found = search("parser crash", 2);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].sha, newest);
  // The subject "unrelated" holds neither term; the score comes from "parser" in the path
  // parser.c, 2.0, and 3.0 for being the newest.
  EXPECT_DOUBLE_EQ(found[0].relevance_score, 2.0 + 3.0);  // path hit and the newest's bonus
  // Ranks start at 1, for the newest commit.
  EXPECT_EQ(found[0].recency_rank, 1);
  EXPECT_EQ(found[0].message, found[0].subject);
  EXPECT_NE(found[0].sha, old_hit);
}

// The files a commit changed are named as they are in the tree, never in
// git's quoted form.
TEST_F(RelatedCommitSearch, ChangedFilesAreNamedByteForByte) {
  write(repo_, "données.py", "x = 1\n");
  write(repo_, "new\nline.txt", "n\n");
  write(repo_, " spaced ", "s\n");
  // This is the repository's first commit, so the files of a commit without a parent have to be
  // listed as well.
  commit_all(repo_, "parser crash");
  const std::vector<RelatedCommit> found = search("parser");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_THAT(found[0].changed_files, ::testing::UnorderedElementsAre("données.py", "new\nline.txt", " spaced "));
}

TEST_F(RelatedCommitSearch, ZeroTopKFetchesNoPatch) {
  commit("a.txt", "a\n", "parser crash");
  testing::RecordingGit recorder(path("bin"));
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THAT(search("parser", 100, 0), IsEmpty());
  // The third argument is where a call that fetches a patch has --patch, after "show" and the
  // format. With nothing to return, no patch may be asked for.
  for (const auto& call : recorder.calls_of("show")) EXPECT_NE(call[2], "--patch");
  // Candidates were found and then cut to none, so the closing line counts zero. With a limit of
  // zero, in the next test, the search ends earlier and with other words.
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(), "Found 0 related commits for search");
}

TEST_F(RelatedCommitSearch, ZeroLimitFindsNoCandidate) {
  commit("a.txt", "a\n", "parser crash");
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  EXPECT_THAT(search("parser", 0), IsEmpty());
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(), "No commit candidates found");
}

TEST_F(RelatedCommitSearch, FolderWithoutRepositoryIsAnEmptyResultAndAnErrorLine) {
  const std::string plain = path("plain");
  std::filesystem::create_directories(plain);
  rirorer::testing::LogCapture log(testing::SERVICE_LOGGER);
  // Git's failure is not passed on to the caller: the search answers with an empty list and leaves
  // one line at ERROR, so an empty result alone does not tell a failure from no match.
  EXPECT_THAT(host_.find_related_commits_by_text(plain, "parser crash", 100, 5), IsEmpty());
  EXPECT_THAT(log.messages(logging::ERROR),
              ElementsAre(StartsWith("Error finding related commits by text: Git failed: fatal: not a git repository")));
}

TEST_F(RelatedCommitSearch, LongPatchIsCutToItsFirstCharacters) {
  // A one-line file whose patch comes out one character over the cap.
  commit("f.txt", std::string(100, 'x'), "parser");
  // The patch of a 100-character line, headers included. All but 100 of its characters are the
  // fixed part, which stays the same whatever the length of the line.
  const std::size_t small_patch = core::code_point_count(search("parser")[0].diff.value());
  // Solves for the line that brings the patch to the cap plus one. If the small patch had 250
  // characters, 150 of them fixed, the line would be 100 + 15000 + 1 - 250 = 14851 long, and 14851
  // + 150 = 15001.
  write(repo_, "f.txt", std::string(100 + RELATED_COMMIT_PATCH_MAX + 1 - small_patch, 'x'));
  // Amended, not committed on top: the patch then still adds a new file, with no removed line in
  // it, and the commit stays the only one, so the first result is sure to be it.
  git(repo_, {"commit", "-q", "-a", "--amend", "-m", "parser"});
  const std::string full = git(repo_, {"show", "--format=", "--patch", "-M", "HEAD"});
  const std::string diff = search("parser")[0].diff.value();
  EXPECT_EQ(diff, core::cut_code_points(full, RELATED_COMMIT_PATCH_MAX) + "\n\n... [diff truncated for brevity]");
}

TEST_F(RelatedCommitSearch, RecordKeysComeInTheirOrder) {
  commit("a.txt", "a\n", "parser crash");
  const auto found = search("parser");
  ASSERT_EQ(found.size(), 1u);
  const core::Json record = core::to_dict(found[0]);
  std::vector<std::string> keys;
  // Collects the keys as the record yields them, so the comparison below pins their order and not
  // only their presence.
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ElementsAre("sha", "short_sha", "message", "subject", "author", "changed_files", "diff",
                                "relevance_score", "recency_rank"));
  // The patch is optional in the commit, but a returned result has been given one, so it must come
  // out as text and not as null.
  EXPECT_TRUE(record["diff"].is_string());
}

}  // namespace
}  // namespace rirorer::services::git
