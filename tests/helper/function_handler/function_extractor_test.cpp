// The calls a JavaScript text makes, the declarations it holds and the
// imports it lists, on the real grammar.
#include "helper/function_handler/function_extractor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rirorer::helper::function_handler {

void PrintTo(const FunctionCall& call, std::ostream* os) {
  *os << "{" << call.name << " source=" << call.source.value_or("<none>") << " lines " << call.start_line << "-"
      << call.end_line << " args:";
  for (const CallArgument& argument : call.arguments) {
    *os << " " << argument.name << "=(" << argument.value.type << ") " << argument.value.value << ";";
  }
  *os << "}";
}

// The trailing "?" marks an optional parameter, and positional prints as 1 or 0, so a failed
// comparison shows those flags too.
void PrintTo(const FunctionDefinition& definition, std::ostream* os) {
  *os << "{" << definition.name << " lines " << definition.start_line << "-" << definition.end_line
      << " positional=" << definition.positional_parameters << " params:";
  for (const FunctionParameter& parameter : definition.arguments) {
    *os << " (" << parameter.type << ") " << parameter.name << (parameter.optional ? "?" : "") << ";";
  }
  *os << "}";
}

namespace {

// Builds the record of an argument passed by position: arg(0, "number", "1") is named
// positional_arg_0, with the grammar's node type and the text as written. Positions count from 0.
CallArgument arg(int position, std::string type, std::string value) {
  return {"positional_arg_" + std::to_string(position), {std::move(type), std::move(value)}};
}
// A JSX attribute keeps its own name instead of a position. For a bare attribute such as disabled,
// both type and value are empty.
CallArgument attr(std::string name, std::string type, std::string value) {
  return {std::move(name), {std::move(type), std::move(value)}};
}
// start and end are 1-based and inclusive. Leaving out source means that no import seen before the
// call supplies the callee's name.
FunctionCall call(std::string name, std::vector<CallArgument> arguments, int start, int end,
                  std::optional<std::string> source = std::nullopt) {
  return {std::move(name), std::move(arguments), std::move(source), start, end};
}

// ---- calls -----------------------------------------------------------------------------

struct CallsCase {
  std::string name;
  std::string js;
  // Expected records in the order of the walk, an enclosing call before those inside it.
  std::vector<FunctionCall> calls;
};
void PrintTo(const CallsCase& c, std::ostream* os) { *os << c.name; }

class ExtractFunctionCalls : public ::testing::TestWithParam<CallsCase> {};

// Compares the complete vectors, so a missing, surplus or reordered record fails as well as a
// wrong field.
TEST_P(ExtractFunctionCalls, ListsTheCallsInPreOrder) {
  EXPECT_EQ(extract_function_calls(GetParam().js), GetParam().calls);
}

// Calls come in pre-order: in p.then(f).catch(g) the catch call encloses the then call and is
// listed first. Imports take effect as the walk meets them, so x(1) above its import has no
// source, and a second import of x changes the source of later calls but not of earlier ones. With
// {a as b}, b() finds no source, nor does a name listed behind a default import. A JSX element
// counts as a call when self-closing: Panel, with its closing tag, gives no record, while the Item
// inside it does.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractFunctionCalls,
    ::testing::Values(
        CallsCase{"EmptyText", "", {}},
        CallsCase{"NestedCallsOuterFirst",
                  "a(b(c()));",
                  {call("a", {arg(0, "call_expression", "b(c())")}, 1, 1),
                   call("b", {arg(0, "call_expression", "c()")}, 1, 1), call("c", {}, 1, 1)}},
        CallsCase{"MemberOptionalAndComputedCallees",
                  "obj.method(x);\na.b.c();\na?.b();\nobj[key]();",
                  {call("obj.method", {arg(0, "identifier", "x")}, 1, 1), call("a.b.c", {}, 2, 2),
                   call("a?.b", {}, 3, 3), call("obj[key]", {}, 4, 4)}},
        CallsCase{"ChainOuterCallFirst",
                  "p.then(f).catch(g);",
                  {call("p.then(f).catch", {arg(0, "identifier", "g")}, 1, 1),
                   call("p.then", {arg(0, "identifier", "f")}, 1, 1)}},
        CallsCase{"CallOfACall", "f()();", {call("f()", {}, 1, 1), call("f", {}, 1, 1)}},
        CallsCase{"CalleeOverSeveralLinesKeepsItsLineBreaks",
                  "\n\nobj\n  .run(\n  1);",
                  {call("obj\n  .run", {arg(0, "number", "1")}, 3, 5)}},
        CallsCase{"NewExpressionIsNoCallButItsArgumentsAre",
                  "new Foo(bar(1));",
                  {call("bar", {arg(0, "number", "1")}, 1, 1)}},
        CallsCase{"ArgumentTypesAndTextsAsWritten",
                  "f('x', \"y\", 2, a.b, () => 1, ...rest);",
                  {call("f",
                        {arg(0, "string", "'x'"), arg(1, "string", "\"y\""), arg(2, "number", "2"),
                         arg(3, "member_expression", "a.b"), arg(4, "arrow_function", "() => 1"),
                         arg(5, "spread_element", "...rest")},
                        1, 1)}},
        CallsCase{"CommentIsAnArgumentAndShiftsTheRest",
                  "f(a, /* c */ b);",
                  {call("f", {arg(0, "identifier", "a"), arg(1, "comment", "/* c */"), arg(2, "identifier", "b")},
                        1, 1)}},
        CallsCase{"DefaultImportGivesTheSourceWithoutQuotes",
                  "import x from './m';\nx(1);",
                  {call("x", {arg(0, "number", "1")}, 2, 2, "./m")}},
        CallsCase{"CallBeforeTheImportHasNoSource",
                  "x(1);\nimport x from './m';",
                  {call("x", {arg(0, "number", "1")}, 1, 1)}},
        CallsCase{"AliasedSpecifierIsRecordedWhole",
                  "import {a as b} from './m';\nb();",
                  {call("b", {}, 2, 2)}},
        CallsCase{"NamedImportsBehindADefaultAreNotLookedAt",
                  "import x, {y} from \"./m\";\nx();\ny();",
                  {call("x", {}, 2, 2, "./m"), call("y", {}, 3, 3)}},
        CallsCase{"NamedImportsAloneAreRecorded",
                  "import {y, z} from '@/lib/util';\ny();\nz();",
                  {call("y", {}, 2, 2, "@/lib/util"), call("z", {}, 3, 3, "@/lib/util")}},
        CallsCase{"NamespaceAndBareImportsRecordNothing",
                  "import * as ns from './m';\nimport './s.css';\nns();",
                  {call("ns", {}, 3, 3)}},
        CallsCase{"LaterImportOfTheSameNameWins",
                  "import x from './a';\nx();\nimport x from './b';\nx();",
                  {call("x", {}, 2, 2, "./a"), call("x", {}, 4, 4, "./b")}},
        CallsCase{"SelfClosingElementWithAttributes",
                  "import Button from './Button';\nconst v = <Button label='Go' onClick={go} />;",
                  {call("Button", {attr("label", "string", "'Go'"), attr("onClick", "jsx_expression", "{go}")}, 2, 2,
                        "./Button")}},
        CallsCase{"ElementWithAClosingTagHasNoRecordOfItsOwn",
                  "const v = <Panel title='t'>\n  <Item id={1} />\n</Panel>;",
                  {call("Item", {attr("id", "jsx_expression", "{1}")}, 2, 2)}},
        CallsCase{"BareAttributeHasAnEmptyValueAndASpreadNone",
                  "const v = <Button disabled {...props} kind='a' />;",
                  {call("Button", {attr("disabled", "", ""), attr("kind", "string", "'a'")}, 1, 1)}},
        CallsCase{"CallsInsideASyntaxErrorAreStillFound",
                  "f(1;\ng(2);",
                  {call("f", {arg(0, "number", "1")}, 1, 1), call("g", {arg(0, "number", "2")}, 2, 2)}}),
    [](const auto& info) { return info.param.name; });

// ---- declarations -----------------------------------------------------------------------

FunctionParameter param(std::string type, std::string name, bool optional = false) {
  return {std::move(type), std::move(name), optional};
}

// One lookup: the text searched, the name asked for and the description expected.
struct DefinitionCase {
  std::string name;
  std::string js;
  std::string function_name;
  // Empty when the text has no function declaration of that name.
  std::optional<FunctionDefinition> definition;
};
void PrintTo(const DefinitionCase& c, std::ostream* os) { *os << c.name; }

class FindFunctionDefinition : public ::testing::TestWithParam<DefinitionCase> {};

// Comparing optionals covers both outcomes: an empty result equals std::nullopt, and a found one
// must agree in parameters, line range and the positional flag.
TEST_P(FindFunctionDefinition, DescribesTheFirstDeclarationOfThatName) {
  EXPECT_EQ(find_function_definition(GetParam().js, GetParam().function_name), GetParam().definition);
}

std::string declaration_on_lines_10_to_20() {
  std::string text(9, '\n');
  text += "function f(a) {\n";
  for (int i = 0; i < 9; ++i) text += "  a++;\n";
  return text + "}\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindFunctionDefinition,
    ::testing::Values(
        DefinitionCase{"PlainParameters", "function f(a, b) {}", "f",
                       FunctionDefinition{"f", {param("identifier", "a"), param("identifier", "b")}, 1, 1, true}},
        DefinitionCase{"NoParameters", "function f() {}", "f", FunctionDefinition{"f", {}, 1, 1, true}},
        DefinitionCase{"AsyncDeclaration", "async function f() {}", "f", FunctionDefinition{"f", {}, 1, 1, true}},
        DefinitionCase{"ExportedDeclaration", "export function f(a) {}", "f",
                       FunctionDefinition{"f", {param("identifier", "a")}, 1, 1, true}},
        DefinitionCase{"ArrowInAVariableIsNoDeclaration", "const f = () => {};", "f", std::nullopt},
        DefinitionCase{"FunctionExpressionIsNoDeclaration", "const f = function () {};", "f", std::nullopt},
        DefinitionCase{"MethodIsNoDeclaration", "class C { f() {} }\nconst o = { f() {} };", "f", std::nullopt},
        DefinitionCase{"GeneratorIsNoDeclaration", "function* f() {}", "f", std::nullopt},
        DefinitionCase{"NestedDeclarationIsFound", "function outer() {\n  function f(x) {}\n}", "f",
                       FunctionDefinition{"f", {param("identifier", "x")}, 2, 2, true}},
        DefinitionCase{"FirstOfTwoDeclarations", "function g() {\n  function f(a) {}\n}\nfunction f(b, c) {}", "f",
                       FunctionDefinition{"f", {param("identifier", "a")}, 2, 2, true}},
        DefinitionCase{"MemberNameNeverMatches", "function method() {}", "obj.method", std::nullopt},
        DefinitionCase{"QuoteAndBackslashAreComparedLiterally", "function f() {}", "f\") (#eq? @x \"\\",
                       std::nullopt},
        DefinitionCase{"ObjectPatternWithDefaultAndPlainParameter", "function f({a, b = 2}, c) {}", "f",
                       FunctionDefinition{"f",
                                          {param("shorthand_property_identifier_pattern", "a"),
                                           param("object_assignment_pattern", "b", true), param("identifier", "c")},
                                          1, 1, false}},
        DefinitionCase{"DefaultOutsideAnObjectPatternIsNotOptional", "function f(a = 1) {}", "f",
                       FunctionDefinition{"f", {param("assignment_pattern", "a = 1")}, 1, 1, true}},
        DefinitionCase{"RestAndArrayPatterns", "function f([x, y], ...rest) {}", "f",
                       FunctionDefinition{"f", {param("array_pattern", "[x, y]"), param("rest_pattern", "...rest")}, 1,
                                          1, true}},
        DefinitionCase{"PairAndRestInsideAnObjectPattern", "function f({a: alias, ...others}) {}", "f",
                       FunctionDefinition{"f", {param("pair_pattern", "a: alias"), param("rest_pattern", "...others")},
                                          1, 1, false}},
        DefinitionCase{"CommentIsAParameter", "function f(a /* c */, b) {}", "f",
                       FunctionDefinition{"f",
                                          {param("identifier", "a"), param("comment", "/* c */"),
                                           param("identifier", "b")},
                                          1, 1, true}},
        DefinitionCase{"LinesSpanTheBody", declaration_on_lines_10_to_20(), "f",
                       FunctionDefinition{"f", {param("identifier", "a")}, 10, 20, true}},
        DefinitionCase{"FoundDespiteASyntaxErrorElsewhere", "f(1;\n\nfunction f(a) {}", "f",
                       FunctionDefinition{"f", {param("identifier", "a")}, 3, 3, true}}),
    [](const auto& info) { return info.param.name; });

// ---- imports ------------------------------------------------------------------------------

struct ImportsCase {
  std::string name;
  std::string js;
  // The exact standard output, closing line break included.
  std::string printed;
};
void PrintTo(const ImportsCase& c, std::ostream* os) { *os << c.name; }

class ExportImportedFunctions : public ::testing::TestWithParam<ImportsCase> {};

// The listing goes to standard output and is not returned, so the test captures the stream around
// the call.
TEST_P(ExportImportedFunctions, PrintsTheNamesBySourceOnOneLine) {
  ::testing::internal::CaptureStdout();
  export_imported_functions(GetParam().js);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().printed);
}

// Keys are the import sources with their quotes, so './m' and "./m" make two entries. A further
// import from the same key replaces its list: a and then b from './m' leaves just ['b']. An alias
// is listed beside the original name, giving 'b', 'c' for b as c. Namespace and bare imports still
// create a key with an empty list, whereas an empty source creates none.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportImportedFunctions,
    ::testing::Values(
        ImportsCase{"DefaultImportKeyedWithItsQuotes", "import x from './m';", "{\"'./m'\": ['x']}\n"},
        ImportsCase{"SpecifiersWithTheirAliases", "import {a, b as c} from './n';",
                    "{\"'./n'\": ['a', 'b', 'c']}\n"},
        ImportsCase{"DefaultAndNamed", "import x, {y} from './m';", "{\"'./m'\": ['x', 'y']}\n"},
        ImportsCase{"NamespaceAndBareImportsListTheirKeys", "import * as ns from './m';\nimport './styles.css';",
                    "{\"'./m'\": [], \"'./styles.css'\": []}\n"},
        ImportsCase{"LaterStatementReplacesTheList", "import a from './m';\nimport {b} from './m';",
                    "{\"'./m'\": ['b']}\n"},
        ImportsCase{"QuotesMakeTwoKeys", "import a from './m';\nimport b from \"./m\";",
                    "{\"'./m'\": ['a'], '\"./m\"': ['b']}\n"},
        ImportsCase{"EmptySourceIsNotListed", "import x from '';", "{}\n"},
        ImportsCase{"NoImports", "const a = 1;\nf(a);", "{}\n"}),
    [](const auto& info) { return info.param.name; });

TEST(GetUsedFunctions, PrintsTheListingAndNeverCallsTheLoader) {
  int loads = 0;
  ::testing::internal::CaptureStdout();
  // The loader counts its calls, so the zero expected below shows that the listing needs the given
  // text alone and does not load ./m.
  get_used_functions("import x from './m';\nx();", [&](const std::string&) {
    ++loads;
    return std::string();
  });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"'./m'\": ['x']}\n");
  EXPECT_EQ(loads, 0);
}

// ---- calls on lines -------------------------------------------------------------------------

struct SelectionCase {
  std::string name;
  std::string js;
  // 1-based line numbers, which may repeat or lie outside every call.
  std::vector<int> lines;
  std::vector<std::string> selected;  // "name start-end"
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class GetFunctionCallsFromLines : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(GetFunctionCallsFromLines, SelectsTheOutermostCallOnceForItsLines) {
  // The full extraction serves as reference: a selected call has to equal one of these records, so
  // selection may not trim or rebuild them.
  const std::vector<FunctionCall> all = extract_function_calls(GetParam().js);
  std::vector<std::string> selected;
  for (const FunctionCall& found : get_function_calls_from_lines(GetParam().js, GetParam().lines)) {
    // The very records the extraction gives.
    EXPECT_NE(std::find(all.begin(), all.end(), found), all.end());
    // Reduces a record to its name and range, such as "f 1-2", to keep the table rows short; the
    // other fields are covered by the comparison with the extraction.
    selected.push_back(found.name + " " + std::to_string(found.start_line) + "-" + std::to_string(found.end_line));
  }
  EXPECT_EQ(selected, GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetFunctionCallsFromLines,
    ::testing::Values(
        SelectionCase{"NoLines", "f();", {}, {}},
        SelectionCase{"LineZeroAndUncoveredLinesSelectNothing", "const a = 1;\nf();", {0, 1}, {}},
        SelectionCase{"TwoLinesOfOneCall", "f(\n1);", {1, 2}, {"f 1-2"}},
        SelectionCase{"RepeatedLine", "\n\nf();", {3, 3}, {"f 3-3"}},
        SelectionCase{"RepeatedLineThenAnotherCall", "\n\nf();\n\ng();", {3, 3, 5}, {"f 3-3", "g 5-5"}},
        SelectionCase{"NestedCallsGiveTheOuterOne", "\n\n\na(b(c()));", {4}, {"a 4-4"}},
        SelectionCase{"FirstOfTwoCallsOnALine", "\n\n\n\n\n\na(); b();", {7}, {"a 7-7"}},
        SelectionCase{"CallbackLineSelectsTheOuterCall", "outer(() => {\n  inner();\n});", {2}, {"outer 1-3"}},
        SelectionCase{"CallEndingAboveTheNextOne", "f(\n1);\ng();", {2, 3}, {"f 1-2", "g 3-3"}},
        SelectionCase{"CallCoveringBothLines", "f(\n1,\n2); g();", {2, 3}, {"f 1-3"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::helper::function_handler
