// YAML documents resolved as a YAML 1.1 safe loader resolves them.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "support/yaml/yaml.hpp"

namespace rirorer::yaml {
namespace {

struct ScalarCase {
  const char* yaml;  // the value of key "v"
  bool truthy;
  const char* repr;
  friend std::ostream& operator<<(std::ostream& os, const ScalarCase& c) { return os << c.yaml; }
};

class YamlScalarTest : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(YamlScalarTest, ResolvedAsAYaml11SafeLoaderWould) {
  const Value doc = load(std::string("v: ") + GetParam().yaml + "\n");
  const Value* v = doc.find("v");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(truthy(*v), GetParam().truthy);
  EXPECT_EQ(repr(*v), GetParam().repr);
}

INSTANTIATE_TEST_SUITE_P(
    Scalars, YamlScalarTest,
    ::testing::Values(ScalarCase{"~", false, "None"}, ScalarCase{"Null", false, "None"}, ScalarCase{"nUll", true, "'nUll'"},
                      ScalarCase{"off", false, "False"}, ScalarCase{"On", true, "True"}, ScalarCase{"'no'", true, "'no'"},
                      ScalarCase{"0", false, "0"}, ScalarCase{"-0", false, "0"}, ScalarCase{"0x0", false, "0"},
                      ScalarCase{"0x1F", true, "31"}, ScalarCase{"0b101", true, "5"}, ScalarCase{"017", true, "15"},
                      ScalarCase{"1_000", true, "1000"}, ScalarCase{"1:30", true, "90"}, ScalarCase{"0o17", true, "'0o17'"},
                      ScalarCase{"0.0", false, "0.0"}, ScalarCase{"1e3", true, "'1e3'"}, ScalarCase{"1.0e+3", true, "1000.0"},
                      ScalarCase{".5", true, "0.5"}, ScalarCase{"-.inf", true, "-inf"}, ScalarCase{".NaN", true, "nan"},
                      ScalarCase{"\"0\"", true, "'0'"}, ScalarCase{"''", false, "''"}, ScalarCase{"!!str 12", true, "'12'"},
                      ScalarCase{"!!int '12'", true, "12"}, ScalarCase{"[]", false, "[]"}, ScalarCase{"{}", false, "{}"},
                      ScalarCase{"2001-12-14t21:59:43.10-05:00", true,
                                 "datetime.datetime(2001, 12, 14, 21, 59, 43, 100000, "
                                 "tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=68400)))"},
                      ScalarCase{"{a: [1, x]}", true, "{'a': [1, 'x']}"}));

struct CoreCase {
  const char* yaml;  // the value of key "v"
  const char* core;  // repr under the core schema
  const char* yaml11;  // repr under YAML 1.1
  friend std::ostream& operator<<(std::ostream& os, const CoreCase& c) { return os << c.yaml; }
};

class YamlCoreSchemaTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(YamlCoreSchemaTest, ResolvesPlainScalarsByTheCoreSchema) {
  const std::string text = std::string("v: ") + GetParam().yaml + "\n";
  EXPECT_EQ(repr(*load(text, Schema::Core).find("v")), GetParam().core);
  EXPECT_EQ(repr(*load(text).find("v")), GetParam().yaml11);
}

INSTANTIATE_TEST_SUITE_P(
    Scalars, YamlCoreSchemaTest,
    ::testing::Values(CoreCase{"8080", "8080", "8080"}, CoreCase{"\"8080\"", "'8080'", "'8080'"},
                      CoreCase{"8080:80", "'8080:80'", "'8080:80'"}, CoreCase{"22:22", "'22:22'", "1342"},
                      CoreCase{"yes", "'yes'", "True"}, CoreCase{"TRUE", "True", "True"},
                      CoreCase{"~", "None", "None"}, CoreCase{"0o17", "15", "'0o17'"}, CoreCase{"017", "17", "15"},
                      CoreCase{"0x1F", "31", "31"}, CoreCase{"-12", "-12", "-12"}, CoreCase{"1_000", "'1_000'", "1000"},
                      CoreCase{"1e3", "1000.0", "'1e3'"}, CoreCase{"1.", "1.0", "1.0"}, CoreCase{"-.inf", "-inf", "-inf"},
                      CoreCase{".", "'.'", "'.'"}, CoreCase{"2001-12-14", "'2001-12-14'", "datetime.date(2001, 12, 14)"}));

TEST(YamlMerge, MergedKeysComeFirstAndExplicitOnesWin) {
  const Value doc = load("base: &b {path: /a, base_branch: main}\nrepo:\n  <<: *b\n  path: /b\n");
  EXPECT_EQ(repr(*doc.find("repo")), "{'path': '/b', 'base_branch': 'main'}");
}

// A document and what it reads as.
struct DocumentCase {
  const char* name;
  std::string yaml;
  std::string repr;  // of the whole document
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

// Anchors, aliases and merge keys as compose files use them: an alias reads
// as what it names, merged entries come first and the mapping's own win.
class YamlAliasTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(YamlAliasTest, AnAliasReadsAsWhatItNames) {
  EXPECT_EQ(repr(load(GetParam().yaml, Schema::Core)), GetParam().repr);
}

INSTANTIATE_TEST_SUITE_P(
    Compose, YamlAliasTest,
    ::testing::Values(
        DocumentCase{"scalar_alias", "x-image: &image python:3.12\nservices:\n  a: {image: *image}\n  b: {image: *image}\n",
                  "{'x-image': 'python:3.12', 'services': {'a': {'image': 'python:3.12'}, 'b': {'image': 'python:3.12'}}}"},
        DocumentCase{"list_alias", "x-ports: &ports ['8080:80', '9229:9229']\nservices:\n  main_app: {ports: *ports}\n",
                  "{'x-ports': ['8080:80', '9229:9229'], 'services': {'main_app': {'ports': ['8080:80', '9229:9229']}}}"},
        DocumentCase{"merge_key_own_entries_win",
                  "x-common: &common\n  restart: always\n  environment: {A: '1'}\nservices:\n  main_app:\n"
                  "    <<: *common\n    restart: 'no'\n    ports: ['80:80']\n",
                  "{'x-common': {'restart': 'always', 'environment': {'A': '1'}}, 'services': {'main_app': "
                  "{'restart': 'no', 'environment': {'A': '1'}, 'ports': ['80:80']}}}"},
        DocumentCase{"merge_of_a_list_the_earlier_wins",
                  "x-a: &a {image: a, user: root}\nx-b: &b {image: b, init: true}\nservices:\n  web:\n"
                  "    <<: [*a, *b]\n",
                  "{'x-a': {'image': 'a', 'user': 'root'}, 'x-b': {'image': 'b', 'init': True}, 'services': "
                  "{'web': {'image': 'a', 'init': True, 'user': 'root'}}}"},
        DocumentCase{"merge_of_a_mapping_with_its_own_merge",
                  "x-base: &base {restart: always}\nx-app: &app {<<: *base, image: app}\nservices:\n"
                  "  main_app: {<<: *app, ports: ['8080:8080']}\n  worker: {<<: *app, command: work}\n",
                  "{'x-base': {'restart': 'always'}, 'x-app': {'restart': 'always', 'image': 'app'}, 'services': "
                  "{'main_app': {'restart': 'always', 'image': 'app', 'ports': ['8080:8080']}, 'worker': "
                  "{'restart': 'always', 'image': 'app', 'command': 'work'}}}"},
        DocumentCase{"anchor_redefined_later_aliases_take_the_new_one", "- &x 1\n- *x\n- &x 2\n- *x\n",
                  "[1, 1, 2, 2]"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a document expands to is bounded: every node built counts (each
// scalar, key, list and mapping, an alias for all it names at every place
// it stands, a merged mapping at every mapping it is merged into; a merge
// key builds nothing), and every byte of scalar text. A row at a bound
// loads; one past it fails naming the bound.
std::string repeated(const std::string& item, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += item;
  return out;
}

// A list of `nodes` nodes: itself, a list of 99 scalars anchored and
// aliased (100 nodes each time), and single scalars for the rest.
std::string aliased_list(std::size_t nodes) {
  const std::size_t rest = nodes - 1;
  return "[&a [" + repeated("x, ", 98) + "x]" + repeated(", *a", rest / 100 - 1) + repeated(", x", rest % 100) + "]";
}

// A list of `nodes` nodes: itself, a mapping of 4 entries anchored (9
// nodes), mappings that merge it (10 nodes each: the mapping and what it
// merges; the merge key builds nothing) and single scalars for the rest.
std::string merged_list(std::size_t nodes) {
  const std::size_t rest = nodes - 10;
  return "[&m {a: x, b: x, c: x, d: x}" + repeated(", {<<: *m}", rest / 10) + repeated(", x", rest % 10) + "]";
}

// A list of `nodes` nodes: itself and plain scalars.
std::string plain_list(std::size_t nodes) { return "[" + repeated("x, ", nodes - 2) + "x]"; }

// A list of `nodes` nodes whose merge keys, written as `key`, build nothing:
// itself, a plain "<<" anchored, an empty mapping anchored, mappings that
// merge it (2 nodes each: the mapping and the empty mapping merged) and a
// single scalar for the rest.
std::string merge_keys_list(std::size_t nodes, const std::string& key) {
  const std::size_t rest = nodes - 3;
  return "[&k <<, &m {}" + repeated(", {" + key + " : *m}", rest / 2) + repeated(", x", rest % 2) + "]";
}

// A list of `scalars` copies of one anchored text of `bytes` bytes (two-byte
// characters, so that bytes and not characters are counted), and `extra`
// bytes of one more scalar.
std::string aliased_text(std::size_t bytes, std::size_t scalars, std::size_t extra) {
  return "[&t \"" + repeated("\xc3\xa9", bytes / 2) + "\"" + repeated(", *t", scalars - 1) +
         (extra ? ", " + std::string(extra, 'x') : "") + "]";
}

const std::string kPastNodes = "YAML document expands to more than 100000 nodes, the bound of a document";
const std::string kPastText = "YAML document expands to more than 16777216 bytes of scalar text, the bound of a document";

struct BudgetCase {
  const char* name;
  std::string yaml;
  std::optional<std::string> error;  // the start of the failure's message; none: it loads
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class YamlBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(YamlBudgetTest, ADocumentLoadsUpToTheBoundsAndFailsPastThem) {
  const BudgetCase& c = GetParam();
  for (Schema schema : {Schema::Yaml11, Schema::Core}) {
    if (!c.error) {
      EXPECT_NO_THROW(load(c.yaml, schema));
      continue;
    }
    try {
      load(c.yaml, schema);
      ADD_FAILURE() << "no error";
    } catch (const core::InvalidValueError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(*c.error)) << error.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, YamlBudgetTest,
    ::testing::Values(BudgetCase{"aliases_at_the_node_bound", aliased_list(core::MAX_YAML_NODES)},
                      BudgetCase{"aliases_one_node_past", aliased_list(core::MAX_YAML_NODES + 1), kPastNodes},
                      BudgetCase{"merges_at_the_node_bound", merged_list(core::MAX_YAML_NODES)},
                      BudgetCase{"merges_one_node_past", merged_list(core::MAX_YAML_NODES + 1), kPastNodes},
                      BudgetCase{"plain_list_at_the_node_bound", plain_list(core::MAX_YAML_NODES)},
                      BudgetCase{"plain_list_one_node_past", plain_list(core::MAX_YAML_NODES + 1), kPastNodes},
                      BudgetCase{"merge_keys_at_the_node_bound", merge_keys_list(core::MAX_YAML_NODES, "<<")},
                      BudgetCase{"merge_keys_one_node_past", merge_keys_list(core::MAX_YAML_NODES + 1, "<<"),
                                 kPastNodes},
                      BudgetCase{"aliased_merge_keys_at_the_node_bound", merge_keys_list(core::MAX_YAML_NODES, "*k")},
                      BudgetCase{"aliased_merge_keys_one_node_past", merge_keys_list(core::MAX_YAML_NODES + 1, "*k"),
                                 kPastNodes},
                      BudgetCase{"text_at_the_byte_bound", aliased_text(std::size_t{1} << 20, 16, 0)},
                      BudgetCase{"text_one_byte_past", aliased_text(std::size_t{1} << 20, 16, 1), kPastText}),
    [](const auto& info) { return std::string(info.param.name); });

// A block mapping of `count` entries `k<i % keys>: <i>` (a key repeats once
// i reaches `keys`), and the repr of what it reads as: each key in the order
// it first came, with the value of its last entry.
DocumentCase repeated_keys(const char* name, std::size_t count, std::size_t keys) {
  DocumentCase c{name, {}, "{"};
  for (std::size_t i = 0; i < count; ++i) c.yaml += "k" + std::to_string(i % keys) + ": " + std::to_string(i) + "\n";
  for (std::size_t k = 0; k < keys && k < count; ++k) {
    const std::size_t last = k + (count - 1 - k) / keys * keys;
    c.repr += (k ? ", 'k" : "'k") + std::to_string(k) + "': " + std::to_string(last);
  }
  c.repr += "}";
  return c;
}

// A mapping of `keys` entries anchored, and one that merges it and then
// writes every other of those keys again and as many new ones: the merged
// keys keep their places, the own value of a key written again wins.
DocumentCase merged_and_overridden(std::size_t keys) {
  DocumentCase c{"large_merge_overridden_in_place", "base: &b\n", "{'base': {"};
  std::string merged = "m:\n  <<: *b\n";
  std::string own_repr;
  for (std::size_t i = 0; i < keys; ++i) {
    const std::string key = "k" + std::to_string(i);
    c.yaml += "  " + key + ": b\n";
    c.repr += (i ? ", '" : "'") + key + "': 'b'";
    own_repr += (i ? ", '" : "'") + key + "': " + (i % 2 ? "'b'" : "'m'");
    if (i % 2 == 0) merged += "  " + key + ": m\n";
  }
  for (std::size_t i = 0; i < keys / 2; ++i) {
    merged += "  n" + std::to_string(i) + ": m\n";
    own_repr += ", 'n" + std::to_string(i) + "': 'm'";
  }
  c.yaml += merged;
  c.repr += "}, 'm': {" + own_repr + "}}";
  return c;
}

// A mapping reads in time linear in its entries, with Python's dict order:
// a key read again overrides the value where that key first stood, merged
// entries come first and the mapping's own follow them.
class YamlMappingTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(YamlMappingTest, KeysKeepTheirFirstPlaceAndTheLastValue) {
  EXPECT_EQ(repr(load(GetParam().yaml)), GetParam().repr);
}

// The large rows hold just under core::MAX_YAML_NODES nodes; a mapping
// searched on every insertion took minutes on them.
INSTANTIATE_TEST_SUITE_P(
    Keys, YamlMappingTest,
    ::testing::Values(DocumentCase{"repeated_key_overrides_in_place", "a: 1\nb: 2\na: 3\nc: 4\nb: 5\n",
                                  "{'a': 3, 'b': 5, 'c': 4}"},
                      DocumentCase{"merged_list_then_own_keys_repeated",
                                  "x: &x {a: 1, b: 2}\nz: &z {b: 7, d: 8}\ny: {c: 0, <<: [*z, *x], a: 4, c: 5}\n",
                                  "{'x': {'a': 1, 'b': 2}, 'z': {'b': 7, 'd': 8}, 'y': {'a': 4, 'b': 7, 'd': 8, "
                                  "'c': 5}}"},
                      DocumentCase{"equal_reprs_are_one_key", "1: a\n'1': b\n0x1: c\n", "{1: 'c', '1': 'b'}"},
                      repeated_keys("distinct_keys_49999", 49'999, 49'999),
                      repeated_keys("repeated_keys_49999_over_1000", 49'999, 1'000),
                      merged_and_overridden(16'000)),
    [](const auto& info) { return std::string(info.param.name); });

// An integer's decimal form is bounded as Python bounds int/str conversion:
// past core::MAX_YAML_INT_DIGITS digits the document fails naming the
// bound, whatever the base it was written in.
const std::string kPastDigits = "YAML document holds an integer of more than 4300 decimal digits";

// The decimal text of the digits `digits` in `base`, one digit at a time on
// decimal digits (least significant first): slow and plain, the oracle of
// the rows below.
std::string schoolbook_decimal(const std::vector<unsigned>& digits, unsigned base) {
  std::string reversed = "0";
  for (unsigned digit : digits) {
    unsigned carry = digit;
    for (char& d : reversed) {
      const unsigned v = static_cast<unsigned>(d - '0') * base + carry;
      d = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    for (; carry; carry /= 10) reversed += static_cast<char>('0' + carry % 10);
  }
  while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
  return {reversed.rbegin(), reversed.rend()};
}

enum class Schemas { Both, Yaml11Only, CoreOnly };

struct IntCase {
  const char* name;
  std::string yaml;  // the value of key "v"
  Schemas schemas;
  // The repr it reads as, made when the row runs; none: the document fails
  // past the bound.
  std::function<std::string()> repr;
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class YamlIntBoundTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(YamlIntBoundTest, AnIntegerReadsExactlyUpToTheBoundAndFailsPastIt) {
  const IntCase& c = GetParam();
  const std::string expected = c.repr ? c.repr() : "";
  for (Schema schema : {Schema::Yaml11, Schema::Core}) {
    if ((schema == Schema::Yaml11 && c.schemas == Schemas::CoreOnly) ||
        (schema == Schema::Core && c.schemas == Schemas::Yaml11Only))
      continue;
    const std::string text = "v: " + c.yaml + "\n";
    if (c.repr) {
      EXPECT_EQ(repr(*load(text, schema).find("v")), expected);
      continue;
    }
    try {
      load(text, schema);
      ADD_FAILURE() << "no error";
    } catch (const core::InvalidValueError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(kPastDigits)) << error.what();
    }
  }
}

const std::string kDigits4300(4300, '9');
std::vector<unsigned> hex_f(std::size_t count) { return std::vector<unsigned>(count, 15); }  // 16^count - 1
std::vector<unsigned> power_of_two(std::size_t exponent) {  // in binary digits
  std::vector<unsigned> bits(exponent + 1, 0);
  bits[0] = 1;
  return bits;
}
std::vector<unsigned> base60_groups(std::size_t groups) {  // 1:59:59...: 2 * 60^groups - 1
  std::vector<unsigned> digits(groups + 1, 59);
  digits[0] = 1;
  return digits;
}

INSTANTIATE_TEST_SUITE_P(
    Digits, YamlIntBoundTest,
    ::testing::Values(
        IntCase{"decimal_at_the_bound", kDigits4300, Schemas::Both, [] { return kDigits4300; }},
        IntCase{"decimal_one_digit_past", kDigits4300 + "9", Schemas::Both, nullptr},
        IntCase{"decimal_leading_zeros_uncounted", std::string(100'000, '0') + kDigits4300, Schemas::CoreOnly,
                [] { return kDigits4300; }},
        IntCase{"hex_at_the_bound", "0x" + std::string(3571, 'f'), Schemas::Both,
                [] { return schoolbook_decimal(hex_f(3571), 16); }},
        IntCase{"negative_hex_at_the_bound", "-0x" + std::string(3571, 'F'), Schemas::Yaml11Only,
                [] { return "-" + schoolbook_decimal(hex_f(3571), 16); }},
        IntCase{"hex_one_digit_past", "0x" + std::string(3572, 'f'), Schemas::Both, nullptr},
        IntCase{"hex_a_megabyte_past", "0x" + std::string(std::size_t{1} << 20, 'f'), Schemas::Both, nullptr},
        IntCase{"hex_a_megabyte_of_leading_zeros", "0x" + std::string(std::size_t{1} << 20, '0') + "1F",
                Schemas::Both, [] { return std::string("31"); }},
        IntCase{"binary_at_the_bound", "0b1" + std::string(14284, '0'), Schemas::Yaml11Only,
                [] { return schoolbook_decimal(power_of_two(14284), 2); }},
        IntCase{"binary_one_digit_past", "0b1" + std::string(14285, '0'), Schemas::Yaml11Only, nullptr},
        IntCase{"octal_past", "0" + std::string(4800, '7'), Schemas::Both, nullptr},
        IntCase{"octal_0o_past", "0o" + std::string(4800, '7'), Schemas::CoreOnly, nullptr},
        IntCase{"base60_within", "1" + repeated(":59", 2417), Schemas::Yaml11Only,
                [] { return schoolbook_decimal(base60_groups(2417), 60); }},
        IntCase{"base60_past", "1" + repeated(":59", 2500), Schemas::Yaml11Only, nullptr},
        IntCase{"tagged_hex_past", "!!int 0x" + std::string(100'000, 'f'), Schemas::Both, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A stray "," outside a flow collection, alone or after a document, is a
// syntax error rather than an endless run of empty documents.
TEST(YamlStream, AStrayFlowEntryIsRefused) {
  for (const char* text : {",", ",'", ", \"", "[a],", ",\xdf\xa4\xd2\""})
    EXPECT_THROW(load(text), core::InvalidValueError) << text;
}

TEST(YamlStream, OneDocumentAtMost) {
  EXPECT_EQ(load("").kind, Value::Kind::Null);
  EXPECT_EQ(repr(load("--- [1]\n...\n")), "[1]");
  EXPECT_THROW(load("--- a\n--- b\n"), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::yaml
