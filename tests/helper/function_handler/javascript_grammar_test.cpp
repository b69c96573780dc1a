// The built JavaScript grammar: every node type and field the analysis reads
// exists, and parsers of several threads work side by side.
#include "helper/function_handler/syntax_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "helper/function_handler/function_extractor.hpp"
#include "support/core/errors.hpp"

namespace rirorer::helper::function_handler {
namespace {

// Tree-sitter refuses a language outside this inclusive range when it is set on a parser, so a
// mismatch shows up here before parsing fails.
TEST(JavascriptGrammar, IsOfALanguageVersionTheLibraryLoads) {
  const std::uint32_t version = ts_language_version(JS_LANGUAGE);
  EXPECT_GE(version, static_cast<std::uint32_t>(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION));
  EXPECT_LE(version, static_cast<std::uint32_t>(TREE_SITTER_LANGUAGE_VERSION));
}

TEST(JavascriptGrammar, HasEveryNodeTypeTheAnalysisReads) {
  const std::vector<std::string> node_types = {
      "import_statement", "import_clause", "named_imports", "import_specifier", "namespace_import",
      "identifier", "string", "string_fragment", "call_expression", "new_expression", "member_expression",
      "arrow_function", "spread_element", "comment", "number", "jsx_element", "jsx_self_closing_element",
      "jsx_opening_element", "jsx_attribute", "jsx_expression", "function_declaration",
      "generator_function_declaration", "formal_parameters", "object_pattern", "object_assignment_pattern",
      "shorthand_property_identifier_pattern", "assignment_pattern", "rest_pattern", "array_pattern",
      "pair_pattern"};
  for (const std::string& type : node_types) {
    // Symbol 0 means the name is unknown. The final true asks for named nodes, so an anonymous
    // token spelled the same does not satisfy the check.
    EXPECT_NE(ts_language_symbol_for_name(JS_LANGUAGE, type.data(), static_cast<std::uint32_t>(type.size()), true), 0)
        << "the grammar has no node type " << type;
  }
}

TEST(JavascriptGrammar, HasEveryFieldTheAnalysisReads) {
  for (const std::string field : {"source", "function", "arguments", "name", "attribute", "parameters", "left"}) {
    // Field ids start at 1; 0 means there is no such field.
    EXPECT_NE(ts_language_field_id_for_name(JS_LANGUAGE, field.data(), static_cast<std::uint32_t>(field.size())), 0)
        << "the grammar has no field " << field;
  }
}

// The broken second line marks the root as having an error, yet the statement before it stays
// readable, without its line break.
TEST(JavascriptGrammar, ParsesJsxAndKeepsSyntaxErrorsInTheTree) {
  const SyntaxTree tree("const a = <B c='1' />;\nf(;\n");
  EXPECT_TRUE(ts_node_has_error(tree.root()));
  EXPECT_EQ(node_type(tree.root()), "program");
  EXPECT_EQ(tree.text(named_children(tree.root()).front()), "const a = <B c='1' />;");
}

TEST(JavascriptGrammar, QueryErrorsNameTheirKind) {
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_THROW((Query{JS_LANGUAGE, "(no_such_node) @x"}), core::InvalidValueError);
  try {
    Query{JS_LANGUAGE, "(call_expression nofield: (identifier))"};
    FAIL() << "an unknown field compiled";
  } catch (const core::InvalidValueError& error) {
    // The offset counts from 0: the bracket, the 15 letters of call_expression and a space take 0
    // to 16, so nofield begins at 17.
    EXPECT_STREQ(error.what(), "The query does not compile: field error at offset 17");
  }
}

TEST(JavascriptGrammar, ThreadsParseWithParsersOfTheirOwn) {
  const std::string text = "import x from './m';\nx(1, <B a='2' />);\nfunction f({a, b = 1}) { g(a); }\n";
  const std::vector<FunctionCall> expected = extract_function_calls(text);
  // The three are x, the element B among its arguments, and g in the function body.
  ASSERT_EQ(expected.size(), 3u);
  std::vector<std::thread> threads;
  // One counter per thread, sized beforehand, so the threads write to separate elements and need
  // no lock.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        if (extract_function_calls(text) != expected) ++mismatches[t];
        if (!find_function_definition(text, "f")) ++mismatches[t];
      }
    });
  }
  // Joining comes before the counters are read, and destroying a thread that is still joinable
  // would end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace rirorer::helper::function_handler
