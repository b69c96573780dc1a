// The numbers of the changed lines of a new text, and how they meet the
// lines of the calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/function_handler/function_extractor.hpp"

namespace rirorer::helper::function_handler {
namespace {

// Eight distinct, mutually dissimilar lines.
const std::vector<std::string> kBase = {
    "import React from 'react';", "const total = items.length;", "function render() {", "  return null;",
    "export default render;",     "let counter = 0;",            "window.addEventListener('load', start);",
    "// end of module"};

// An empty `lines` gives the empty text; `final_end` false leaves the last line without its end
// while the ends between lines stay.
std::string joined(std::vector<std::string> lines, const std::string& end = "\n", bool final_end = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() || final_end ? end : "");
  return text;
}

// `at` counts from zero, so 4 is line five. `removed` 0 makes a pure insertion, an empty
// `replacement` a pure deletion; `at + removed` must not pass the end of `lines`.
std::vector<std::string> with(std::vector<std::string> lines, std::size_t at, std::vector<std::string> replacement,
                              std::size_t removed) {
  lines.erase(lines.begin() + static_cast<long>(at), lines.begin() + static_cast<long>(at + removed));
  lines.insert(lines.begin() + static_cast<long>(at), replacement.begin(), replacement.end());
  return lines;
}

struct ModifiedCase {
  std::string name;
  std::string before;
  std::string after;
  std::vector<int> lines;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the
// bytes of the struct.
void PrintTo(const ModifiedCase& c, std::ostream* os) { *os << c.name; }

class GetModifiedLines : public ::testing::TestWithParam<ModifiedCase> {};

// Whole vectors are compared, so order and repeated numbers count.
TEST_P(GetModifiedLines, NumbersTheChangedLinesInTheNewText) {
  EXPECT_EQ(get_modified_lines(GetParam().before, GetParam().after), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetModifiedLines,
    ::testing::Values(
        ModifiedCase{"EqualTexts", joined(kBase), joined(kBase), {}},
        ModifiedCase{"CrLfAgainstLf", joined(kBase), joined(kBase, "\r\n"), {}},
        ModifiedCase{"OnlyTheFinalLineEnd", joined(kBase), joined(kBase, "\n", false), {}},
        ModifiedCase{"EmptyOldText", "", "a();\nb();\nc();\n", {1, 2, 3}},
        ModifiedCase{"EmptyNewText", "a();\nb();\nc();\n", "", {0, 0, 0}},
        ModifiedCase{"InsertedAsLineFive", joined(kBase), joined(with(kBase, 4, {"added(5);"}, 0)), {5}},
        ModifiedCase{"FirstLineDeleted", joined(kBase), joined(with(kBase, 0, {}, 1)), {0}},
        ModifiedCase{"DeletedBetweenNewLinesFourAndFive", joined(kBase), joined(with(kBase, 4, {}, 1)), {4}},
        ModifiedCase{"SimilarReplacementOfLineFive", joined(kBase),
                     joined(with(kBase, 4, {"export default renders;"}, 1)), {4, 5}},
        ModifiedCase{"TwoDissimilarLinesByOneShorterSideFirst", joined(kBase),
                     joined(with(kBase, 4, {"zzz"}, 2)), {5, 5, 5}},
        ModifiedCase{"OneDissimilarLineByTwo", joined(kBase), joined(with(kBase, 4, {"zzz", "qqq"}, 1)),
                     {4, 5, 6}},
        ModifiedCase{"EveryLineEndOfSplitlinesCounts", "a\nb\n", "a\x0c" "x\nb\n", {2}}),
    [](const auto& info) { return info.param.name; });

TEST(GetModifiedLines, ALoneCarriageReturnShiftsTheLinesAgainstTheCallLines) {
  // The modified lines count the lone CR as a line end, tree-sitter's rows do not.
  const std::string after = "const a = 1;\rf();\n";
  EXPECT_EQ(get_modified_lines("const a = 1;\n", after), (std::vector<int>{2}));
  const std::vector<FunctionCall> calls = extract_function_calls(after);
  // An assertion that stops the test, since calls[0] below needs an element.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].start_line, 1);
  EXPECT_TRUE(get_function_calls_from_lines(after, {2}).empty());
  EXPECT_EQ(get_function_calls_from_lines(after, {1}), calls);
}

}  // namespace
}  // namespace rirorer::helper::function_handler
