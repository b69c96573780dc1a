// YAML documents resolved as a YAML 1.1 safe loader resolves them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/core/errors.hpp"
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
