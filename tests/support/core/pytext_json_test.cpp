/*
 * Checks the Python-style text made from JSON values against strings written out in full: repr and
 * str, json.dumps under its options, and str.format fed from a JSON object. Tables of named rows
 * drive the repr and dumps checks, each row pairing a value with the exact text expected; single
 * tests cover overload choice and refusals. Members are expected in their stored order unless
 * sorting is asked for. Binary values have no such text and must throw rather than print
 * something.
 */
#include "support/core/pytext_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::core {
namespace {

// ---- repr / str of values -------------------------------------------------------------

struct ValueCase {
  const char* name;
  Json value;
  std::string expected;
  // The suite is instantiated without a name generator, so its tests are numbered; googletest
  // prints the parameter through this operator, which is how a failing row shows its name.
  friend std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << c.name; }
};

class ValueReprTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueReprTest, MatchesPython) { EXPECT_EQ(py_repr(GetParam().value), GetParam().expected); }

// The unsigned row is 2^64 - 1, which a signed or floating-point reading would change. A number
// parsed with a point stays a float, so "1.0" keeps its ".0". Quotes are chosen string by string:
// in the nested row only "it's" takes double quotes, its neighbours keep single ones.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueReprTest,
    ::testing::Values(
        ValueCase{"none", Json(), "None"}, ValueCase{"true", Json(true), "True"},
        ValueCase{"false", Json(false), "False"}, ValueCase{"negative", Json(-5), "-5"},
        ValueCase{"unsigned_max", Json::parse("18446744073709551615"), "18446744073709551615"},
        ValueCase{"float_whole", Json::parse("1.0"), "1.0"}, ValueCase{"float_small", Json::parse("0.00001"), "1e-05"},
        ValueCase{"string", Json("it's"), R"("it's")"}, ValueCase{"empty_list", Json::array(), "[]"},
        ValueCase{"list", Json::parse(R"(["a", "b"])"), "['a', 'b']"},
        ValueCase{"dict_keeps_key_order", Json::parse(R"({"b": 1, "a": 2})"), "{'b': 1, 'a': 2}"},
        ValueCase{"nested",
                  Json::parse(R"({"k": "v", "n": 1, "l": [null, true, false, 1.5, "it's"], "d": {}})"),
                  R"({'k': 'v', 'n': 1, 'l': [None, True, False, 1.5, "it's"], 'd': {}})"}));

TEST(ValueReprTest, BytesAreNotAPythonJsonValue) {
  EXPECT_THROW(py_repr(Json::binary({1, 2})), InvalidValueError);
}

// Json can be built from a string implicitly, so a text argument could fit both overloads; these
// calls have to compile as well as give the right result.
TEST(ValueReprTest, TextOverloadsStayUnambiguousBesideTheJsonOne) {
  const std::string text = "it's";
  EXPECT_EQ(py_repr(text), R"("it's")");
  EXPECT_EQ(py_repr("x"), "'x'");
  EXPECT_EQ(py_repr(std::string_view("x")), "'x'");
  EXPECT_EQ(py_repr(Json("x")), "'x'");
}

// Only a string at the top goes out bare. Inside a list it is written as its repr, so ["a"] still
// shows quotes around a.
TEST(PyStrTest, StringsAsTheyAreOthersAsRepr) {
  EXPECT_EQ(py_str(Json("it's")), "it's");
  EXPECT_EQ(py_str(Json(3)), "3");
  EXPECT_EQ(py_str(Json()), "None");
  EXPECT_EQ(py_str(Json::parse(R"(["a"])")), "['a']");
}

// ---- json.dumps ------------------------------------------------------------------------

struct DumpsCase {
  const char* name;
  Json value;
  DumpsOptions options;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const DumpsCase& c) { return os << c.name; }
};

class DumpsTest : public ::testing::TestWithParam<DumpsCase> {};

TEST_P(DumpsTest, MatchesPython) { EXPECT_EQ(json_dumps(GetParam().value, GetParam().options), GetParam().expected); }

// The raw literal leaves the backslash escapes to the JSON parser, so the stored text holds the
// real DEL, U+0001, newline and other control characters.
const Json kMixed = Json::parse(R"({"b": [1, 2.0, {"x": null}], "a": "é😀\u007f\u0001\"\\\n\b\f"})");
const Json kNested = Json::parse(R"({"b": [1, [], {}], "a": {"z": true, "y": false}})");

// U+1F600 lies above U+FFFF and is escaped as a pair: 0x1F600 - 0x10000 is 0xF600, whose upper ten
// bits give d83d and lower ten de00. DEL is escaped only under ensure_ascii, U+0001 either way.
// The bad byte FF becomes U+DC00 + FF, a lone surrogate with no UTF-8 form, so it stays an escape
// even without ensure_ascii. An indent of 0 still breaks lines, unlike no indent, and empty
// containers stay on one line.
INSTANTIATE_TEST_SUITE_P(
    Documents, DumpsTest,
    ::testing::Values(
        DumpsCase{"default_ensure_ascii_with_emoji_surrogates", kMixed, {},
                  R"({"b": [1, 2.0, {"x": null}], "a": "\u00e9\ud83d\ude00\u007f\u0001\"\\\n\b\f"})"},
        DumpsCase{"no_ensure_ascii_keeps_text_and_del",
                  Json::parse(R"({"a": "é😀\u007f\u0001"})"),
                  {.ensure_ascii = false},
                  "{\"a\": \"é😀\x7f\\u0001\"}"},
        DumpsCase{"indent_and_sort_keys", kNested, {.indent = 2, .sort_keys = true},
                  "{\n"
                  "  \"a\": {\n"
                  "    \"y\": false,\n"
                  "    \"z\": true\n"
                  "  },\n"
                  "  \"b\": [\n"
                  "    1,\n"
                  "    [],\n"
                  "    {}\n"
                  "  ]\n"
                  "}"},
        DumpsCase{"indent_zero_gives_newlines_only", kNested, {.indent = 0},
                  "{\n\"b\": [\n1,\n[],\n{}\n],\n\"a\": {\n\"z\": true,\n\"y\": false\n}\n}"},
        DumpsCase{"indent_with_spaced_item_separator",
                  Json::parse("[1, [2, 3]]"),
                  {.indent = 2, .item_separator = ", "},
                  "[\n  1, \n  [\n    2, \n    3\n  ]\n]"},
        DumpsCase{"compact_separators", Json::parse(R"({"a": [1, 2]})"), {.item_separator = ",", .key_separator = ":"},
                  R"({"a":[1,2]})"},
        DumpsCase{"floats_like_python",
                  Json::array({NAN, HUGE_VAL, -HUGE_VAL, 1e-05, 1e16, 0.5, -0.0}), {},
                  "[NaN, Infinity, -Infinity, 1e-05, 1e+16, 0.5, -0.0]"},
        DumpsCase{"sort_keys_by_code_point", Json::parse(R"({"é": 1, "a": 2, "Z": 3, "😀": 4, "ü": 5})"),
                  {.sort_keys = true, .ensure_ascii = false}, R"({"Z": 3, "a": 2, "é": 1, "ü": 5, "😀": 4})"},
        DumpsCase{"invalid_byte_as_surrogate_escape", Json("\xFF"), {}, R"("\udcff")"},
        DumpsCase{"invalid_byte_escaped_without_ensure_ascii", Json("\xFF"), {.ensure_ascii = false},
                  R"("\udcff")"},
        DumpsCase{"scalars", Json::array({nullptr, true, false, -7, "s"}), {}, R"([null, true, false, -7, "s"])"}));

TEST(DumpsTest, BytesAreNotSerializable) {
  EXPECT_THROW(json_dumps(Json::binary({1})), InvalidValueError);
}

// ---- str.format with JSON values -------------------------------------------------------

TEST(StrFormatJsonTest, ValuesRenderAsPythonStr) {
  const Json values = Json::parse(R"({"name": "it's", "count": 3, "items": ["a", "b"], "flag": true, "none": null})");
  // A plain field uses str and !r uses repr: name comes out bare first and quoted later, while
  // count reads 3 both ways.
  EXPECT_EQ(str_format("{name} has {count} items: {items} {flag} {none} {name!r} {count!r}", values),
            R"(it's has 3 items: ['a', 'b'] True None "it's" 3)");
}

// The same template fails in two ways: an object without the name is a KeyError, and a value that
// is no object at all is an InvalidValueError.
TEST(StrFormatJsonTest, MissingNameAndNonObject) {
  EXPECT_THROW(str_format("{x}", Json::object()), KeyError);
  EXPECT_THROW(str_format("{x}", Json::array()), InvalidValueError);
}

}  // namespace
}  // namespace rirorer::core
