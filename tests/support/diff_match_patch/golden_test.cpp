// The port against the reference library: tests/data/dmp_golden/*.json hold
// inputs and the reference's outputs (written by scripts/dmp_golden.py, run
// by hand); every file's every case must come out the same here. A diff
// list is stored as [operation, length] spans over its two texts; a long
// text derived from a case's text1 as pieces of it (see the script).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/core/u32text.hpp"
#include "support/diff_match_patch/diff_match_patch.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/locations.hpp"

namespace rirorer::dmp {
namespace {

using nlohmann::json;

std::filesystem::path golden_folder() {
  return std::filesystem::path(rirorer::testing::source_dir()) / "tests" / "data" / "dmp_golden";
}

std::vector<std::string> golden_file_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(golden_folder(), ec)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

json golden_load(const std::string& name) {
  std::ifstream in(golden_folder() / (name + ".json"), std::ios::binary);
  return json::parse(in);
}

std::u32string golden_text(const json& value) { return core::decode_utf8(value.get<std::string>()); }

// A text stored either whole or as pieces of `base`: [start, length] copies
// that much of it, a string stands for itself.
std::u32string golden_text_from(const json& value, std::u32string_view base) {
  if (value.is_string()) return golden_text(value);
  std::u32string text;
  for (const json& piece : value) {
    if (piece.is_string()) {
      text += golden_text(piece);
    } else {
      text += base.substr(piece.at(0).get<std::size_t>(), piece.at(1).get<std::size_t>());
    }
  }
  return text;
}

// The diffs that [operation, length] spans stand for: equalities and
// deletions are cut from text1 in turn, insertions from text2.
Diffs golden_expand(const json& spans, std::u32string_view text1, std::u32string_view text2) {
  Diffs diffs;
  std::size_t at1 = 0;
  std::size_t at2 = 0;
  for (const json& span : spans) {
    const auto op = static_cast<Operation>(span.at(0).get<int>());
    const auto length = span.at(1).get<std::size_t>();
    if (op == DIFF_INSERT) {
      diffs.push_back({op, std::u32string(text2.substr(at2, length))});
    } else {
      diffs.push_back({op, std::u32string(text1.substr(at1, length))});
    }
    if (op != DIFF_INSERT) at1 += length;
    if (op != DIFF_DELETE) at2 += length;
  }
  return diffs;
}

std::string golden_show(const Diff& diff) {
  const char* mark = diff.op == DIFF_DELETE ? "-" : diff.op == DIFF_INSERT ? "+" : "=";
  return mark + std::to_string(diff.text.size()) + "[" + core::encode_utf8(diff.text.substr(0, 60)) + "]";
}

// Equal diff lists, or where they part (whole lists can be thousands long).
::testing::AssertionResult golden_same(const Diffs& actual, const Diffs& expected) {
  const std::size_t common = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!(actual[i] == expected[i])) {
      return ::testing::AssertionFailure() << "diff " << i << ": port " << golden_show(actual[i]) << ", reference "
                                           << golden_show(expected[i]);
    }
  }
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << "port has " << actual.size() << " diffs, reference " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

// An engine with a case's settings, on a clock that never moves: a case's
// time limit is kept but never reached, as it was not in the reference.
diff_match_patch golden_engine(const json& settings, const core::Clock& clock) {
  diff_match_patch dmp(clock);
  dmp.Diff_Timeout = settings.at("Diff_Timeout").get<double>();
  dmp.Diff_EditCost = settings.at("Diff_EditCost").get<int>();
  dmp.Match_Threshold = settings.at("Match_Threshold").get<double>();
  dmp.Match_Distance = settings.at("Match_Distance").get<std::int64_t>();
  dmp.Patch_DeleteThreshold = settings.at("Patch_DeleteThreshold").get<double>();
  dmp.Patch_Margin = settings.at("Patch_Margin").get<std::int64_t>();
  dmp.Match_MaxBits = settings.at("Match_MaxBits").get<std::int64_t>();
  return dmp;
}

using GoldenCleanup = void (diff_match_patch::*)(Diffs&) const;

// diff_main, then each clean-up on its own and the strategies' pair.
void golden_check_diff(const json& c, diff_match_patch& dmp) {
  const std::u32string text1 = golden_text(c.at("text1"));
  const std::u32string text2 = golden_text_from(c.at("text2"), text1);
  const Diffs raw = dmp.diff_main(text1, text2, c.at("checklines").get<bool>());
  EXPECT_TRUE(golden_same(raw, golden_expand(c.at("diff_main"), text1, text2))) << "diff_main";
  const std::vector<std::pair<const char*, GoldenCleanup>> cleanups = {
      {"diff_cleanupSemantic", &diff_match_patch::diff_cleanupSemantic},
      {"diff_cleanupSemanticLossless", &diff_match_patch::diff_cleanupSemanticLossless},
      {"diff_cleanupEfficiency", &diff_match_patch::diff_cleanupEfficiency},
      {"diff_cleanupMerge", &diff_match_patch::diff_cleanupMerge},
  };
  for (const auto& [key, cleanup] : cleanups) {
    Diffs diffs = raw;
    (dmp.*cleanup)(diffs);
    EXPECT_TRUE(golden_same(diffs, golden_expand(c.at(key), text1, text2))) << key;
  }
  Diffs both = raw;
  dmp.diff_cleanupSemantic(both);
  dmp.diff_cleanupEfficiency(both);
  EXPECT_TRUE(golden_same(both, golden_expand(c.at("semantic_then_efficiency"), text1, text2)))
      << "semantic_then_efficiency";
}

// Lines to characters, a diff of those, characters back to lines.
void golden_check_line_mode(const json& c, diff_match_patch& dmp) {
  const std::u32string text1 = golden_text(c.at("text1"));
  const std::u32string text2 = golden_text_from(c.at("text2"), text1);
  const LinesToChars lines = dmp.diff_linesToChars(text1, text2);
  EXPECT_TRUE(lines.chars1 == golden_text(c.at("chars1"))) << "chars1";
  EXPECT_TRUE(lines.chars2 == golden_text(c.at("chars2"))) << "chars2";
  std::vector<std::u32string> line_array;
  for (const json& line : c.at("line_array")) line_array.push_back(golden_text(line));
  EXPECT_TRUE(lines.lineArray == line_array) << "line_array";
  Diffs diffs = dmp.diff_main(lines.chars1, lines.chars2, false);
  dmp.diff_charsToLines(diffs, lines.lineArray);
  EXPECT_TRUE(golden_same(diffs, golden_expand(c.at("diffs"), text1, text2)));
}

Patches golden_patches(const json& stored) {
  Patches patches;
  for (const json& p : stored) {
    Patch patch;
    for (const json& d : p.at("diffs")) {
      patch.diffs.push_back({static_cast<Operation>(d.at(0).get<int>()), golden_text(d.at(1))});
    }
    patch.start1 = p.at("start1").get<std::int64_t>();
    patch.start2 = p.at("start2").get<std::int64_t>();
    patch.length1 = p.at("length1").get<std::int64_t>();
    patch.length2 = p.at("length2").get<std::int64_t>();
    patches.push_back(std::move(patch));
  }
  return patches;
}

// The cleaned diff, patch_make from it, patch_apply onto each target.
void golden_check_patch(const json& c, diff_match_patch& dmp) {
  const std::u32string text1 = golden_text(c.at("text1"));
  const std::u32string text2 = golden_text_from(c.at("text2"), text1);
  Diffs diffs = dmp.diff_main(text1, text2, false);
  dmp.diff_cleanupSemantic(diffs);
  dmp.diff_cleanupEfficiency(diffs);
  const Diffs expected_diffs = golden_expand(c.at("diffs"), text1, text2);
  EXPECT_TRUE(golden_same(diffs, expected_diffs)) << "the patch's diff";
  // The patches from the reference's own diff, so that a diff fault above
  // does not hide how the patch functions fare.
  const Patches patches = dmp.patch_make(text1, expected_diffs);
  const Patches expected = golden_patches(c.at("patches"));
  ASSERT_EQ(patches.size(), expected.size());
  for (std::size_t i = 0; i < patches.size(); ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    EXPECT_TRUE(golden_same(patches[i].diffs, expected[i].diffs));
    EXPECT_EQ(patches[i].start1, expected[i].start1);
    EXPECT_EQ(patches[i].start2, expected[i].start2);
    EXPECT_EQ(patches[i].length1, expected[i].length1);
    EXPECT_EQ(patches[i].length2, expected[i].length2);
  }
  for (std::size_t i = 0; i < c.at("applies").size(); ++i) {
    const json& apply = c.at("applies").at(i);
    const std::u32string target = golden_text_from(apply.at("target"), text1);
    SCOPED_TRACE("apply " + std::to_string(i) + (i == 0 ? " (onto text1)" : ""));
    const PatchResult result = dmp.patch_apply(expected, target);
    EXPECT_TRUE(result.text == golden_text_from(apply.at("text"), text1)) << "patched text";
    EXPECT_EQ(result.applied, apply.at("applied").get<std::vector<bool>>());
  }
}

void golden_check_match(const json& c, diff_match_patch& dmp) {
  const std::u32string text = golden_text(c.at("text"));
  for (const json& search : c.at("searches")) {
    const std::u32string pattern = golden_text(search.at(0));
    const auto loc = search.at(1).get<std::int64_t>();
    EXPECT_EQ(dmp.match_main(text, pattern, loc), search.at(2).get<std::int64_t>())
        << core::encode_utf8(pattern) << " near " << loc;
  }
}

// Each kind of golden file and how its cases are checked.
const std::map<std::string, std::function<void(const json&, diff_match_patch&)>>& golden_kinds() {
  static const std::map<std::string, std::function<void(const json&, diff_match_patch&)>> kinds = {
      {"diff", golden_check_diff},
      {"line_mode", golden_check_line_mode},
      {"patch", golden_check_patch},
      {"match", golden_check_match},
  };
  return kinds;
}

class DmpGoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DmpGoldenTest, PortEqualsTheReference) {
  const json document = golden_load(GetParam());
  const auto kind = golden_kinds().find(document.at("kind").get<std::string>());
  ASSERT_NE(kind, golden_kinds().end()) << "unknown kind " << document.at("kind");
  ASSERT_FALSE(document.at("cases").empty());
  for (const json& c : document.at("cases")) {
    SCOPED_TRACE(GetParam() + ": " + c.at("name").get<std::string>());
    rirorer::testing::FakeClock clock;
    diff_match_patch dmp = golden_engine(c.at("settings"), clock);
    kind->second(c, dmp);
    EXPECT_FALSE(dmp.deadline_reached());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DmpGoldenTest, ::testing::ValuesIn(golden_file_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(DmpGoldenFilesTest, EveryKindHasItsFile) {
  std::vector<std::string> kinds;
  for (const std::string& name : golden_file_names()) kinds.push_back(golden_load(name).at("kind").get<std::string>());
  for (const auto& [kind, check] : golden_kinds()) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  }
}

}  // namespace
}  // namespace rirorer::dmp
