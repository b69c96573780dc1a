/*
 * Checks how C++ records are read from and written to JSON through field tables. Item, Record and
 * Account each return such a table from json_fields(), which ties a JSON key to a member pointer
 * and its options. from_dict reads a document through the table, to_dict writes one in table
 * order, and text() gives a printable form. Nested records go through their own tables, so the
 * Missing mode and the error messages carry through from Record to Item. Bad input ends in
 * InvalidValueError, whose message error_of hands to the tests.
 */
#include "support/core/json_map.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

namespace json_map_test {

enum class Color { RED, DARK_BLUE };

}  // namespace json_map_test

// The text "dark blue" differs from the name in more than case, so the tests can tell which of the
// two is used: JSON holds the text, the printed form shows both.
template <>
struct rirorer::core::EnumTable<json_map_test::Color> {
  static constexpr std::string_view type_name = "Color";
  static constexpr EnumEntry<json_map_test::Color> entries[] = {
      {json_map_test::Color::RED, "RED", "red"}, {json_map_test::Color::DARK_BLUE, "DARK_BLUE", "dark blue"}};
};

namespace json_map_test {

using rirorer::core::Json;
using rirorer::core::JsonFields;

struct Item {
  std::string id;
  std::optional<int> size;

  static const JsonFields<Item>& json_fields() {
    // Built once, on the first call, and then shared by reference. Plain auto stores the result of
    // the chain by value; a reference could be left pointing at the temporary JsonFields that the
    // chain starts from.
    static const auto fields =
        JsonFields<Item>("Item").field("id", &Item::id, {.required = true}).field("size", &Item::size);
    return fields;
  }
};

// Case-insensitive, unknown texts give no value: the kind of decoder that a
// lenient enum field brings along. It knows nothing about null.
std::optional<Color> lenient_color(const Json& value) {
  // Throws if the value is not a text. The wrong-type case with "lenient": 3 expects this to
  // arrive as an InvalidValueError that names the key.
  std::string text = value.get<std::string>();
  // The cast to unsigned char is needed because std::tolower is undefined for negative char
  // values. "DARK BLUE" becomes "dark blue", which then matches the table exactly; this works only
  // while the table texts are lower case.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return rirorer::core::try_from_text<Color>(text);
}

// Several defaults are deliberately distinct values ("default", "preset", 7), so a kept default
// can be told from a member that was emptied or zeroed.
struct Record {
  std::string name = "default";
  std::optional<std::string> note = "preset";
  int count = 7;
  // Sixteen bits wide, so values outside 0 to 65535 must be refused instead of wrapped.
  std::uint16_t port = 0;
  bool enabled = false;
  double ratio = 0.0;
  Color color = Color::RED;
  std::optional<Color> accent;
  std::vector<Item> items;
  std::optional<std::vector<std::string>> tags;
  std::optional<Item> main_item;
  std::map<std::string, int> limits;
  // Starts as an empty object, not null, which lets the tests tell an absent key from an explicit
  // null.
  Json extra = Json::object();
  std::string label;
  std::vector<std::string> aliases;
  std::optional<std::string> hint;
  std::optional<Color> lenient;

  static const JsonFields<Record>& json_fields() {
    // The order of these calls is the order of the keys that to_dict writes. No type name is
    // passed here. The key may differ from the member, as "mainItem" does, and error messages use
    // the key.
    static const auto fields =
        JsonFields<Record>()
            .field("name", &Record::name, {.required = true})
            .field("note", &Record::note)
            .field("count", &Record::count)
            .field("port", &Record::port)
            .field("enabled", &Record::enabled)
            .field("ratio", &Record::ratio)
            .field("color", &Record::color)
            .field("accent", &Record::accent)
            .field("items", &Record::items)
            .field("tags", &Record::tags)
            .field("mainItem", &Record::main_item)
            .field("limits", &Record::limits)
            .field("extra", &Record::extra)
            .field("label", &Record::label, {.omit_if_empty = true})
            .field("aliases", &Record::aliases, {.omit_if_empty = true})
            .field("hint", &Record::hint, {.omit_if_null = true})
            .field_with<std::optional<Color>>(
                "lenient", &Record::lenient, lenient_color,
                [](const std::optional<Color>& c) {
                  // An empty optional is encoded as JSON null, which omit_if_null then leaves out
                  // of the document.
                  return c ? Json(std::string(rirorer::core::to_text(*c))) : Json();
                },
                {.omit_if_null = true});
    return fields;
  }
};

// A table with a type name: the text form, secrets, and nulls that keep defaults.
struct Account {
  std::optional<std::string> token = "preset";
  // A non-empty default, so that keeping it on null can be told from clearing the list.
  std::vector<int> ports = {80};
  std::optional<std::string> owner_name;
  Color color = Color::DARK_BLUE;
  std::optional<Item> item;
  std::map<std::string, bool> flags;
  double ratio = 0.5;
  std::string local_note;  // never in the JSON form

  static const JsonFields<Account>& json_fields() {
    // Shows the options that affect the text form: .secret masks a value, .name replaces the label
    // while the JSON key stays "ownerName", and text_only adds a member that has no JSON key at
    // all. keep_default_on_null changes reading only.
    static const auto fields = JsonFields<Account>("Account")
                                   .field("token", &Account::token, {.keep_default_on_null = true, .secret = true})
                                   .field("ports", &Account::ports, {.keep_default_on_null = true})
                                   .field("ownerName", &Account::owner_name, {.name = "owner_name"})
                                   .field("color", &Account::color)
                                   .field("item", &Account::item)
                                   .field("flags", &Account::flags)
                                   .field("ratio", &Account::ratio)
                                   .text_only("local_note", &Account::local_note);
    return fields;
  }
};

}  // namespace json_map_test

namespace rirorer::core {
namespace {

using json_map_test::Account;
using json_map_test::Color;
using json_map_test::Item;
using json_map_test::Record;

// Catches InvalidValueError alone. An exception of another type, for instance one from the JSON
// library, passes through and fails the calling test.
std::string error_of(const Json& document, Missing missing = Missing::Infer) {
  try {
    from_dict<Record>(document, missing);
  } catch (const InvalidValueError& e) {
    return e.what();
  }
  return "no error";
}

TEST(JsonMapTest, ReadsEveryKindOfField) {
  const Record r = from_dict<Record>(Json::parse(R"({
    "name": "n", "note": "x", "count": -3, "port": 8080, "enabled": true, "ratio": 2,
    "color": "dark blue", "accent": "red", "items": [{"id": "a", "size": 1}, {"id": "b"}],
    "tags": ["t"], "mainItem": {"id": "m"}, "limits": {"cpu": 2}, "extra": {"any": [1]},
    "label": "l", "aliases": ["x"], "hint": "h", "lenient": "DARK BLUE"})"));
  EXPECT_EQ(r.name, "n");
  EXPECT_EQ(r.note, "x");
  EXPECT_EQ(r.count, -3);
  EXPECT_EQ(r.port, 8080);
  EXPECT_TRUE(r.enabled);
  // The document holds the integer 2, which a double field accepts; the reverse, 1.5 for the int
  // "count", is refused further down.
  EXPECT_EQ(r.ratio, 2.0);
  EXPECT_EQ(r.color, Color::DARK_BLUE);
  EXPECT_EQ(r.accent, Color::RED);
  // Stops the test here if the size is wrong, since the lines below index into the vector.
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].id, "a");
  EXPECT_EQ(r.items[0].size, 1);
  EXPECT_EQ(r.items[1].size, std::nullopt);
  EXPECT_EQ(r.tags, std::vector<std::string>{"t"});
  ASSERT_TRUE(r.main_item);
  EXPECT_EQ(r.main_item->id, "m");
  EXPECT_EQ(r.limits, (std::map<std::string, int>{{"cpu", 2}}));
  EXPECT_EQ(r.extra, Json::parse(R"({"any": [1]})"));
  EXPECT_EQ(r.lenient, Color::DARK_BLUE);
}

TEST(JsonMapTest, AbsentKeepsDefaultsNullEmptiesOptionals) {
  // Even the required "name" may be absent when no mode is passed.
  const Record absent = from_dict<Record>(Json::object());
  EXPECT_EQ(absent.name, "default");
  EXPECT_EQ(absent.note, "preset");
  EXPECT_EQ(absent.count, 7);
  EXPECT_EQ(absent.extra, Json::object());

  const Record nulls = from_dict<Record>(Json::parse(R"({"name": null, "note": null, "count": null, "tags": null,
                                                         "mainItem": null, "extra": null, "lenient": null})"));
  EXPECT_EQ(nulls.name, "default");   // cannot be empty: default kept
  EXPECT_EQ(nulls.count, 7);
  EXPECT_EQ(nulls.note, std::nullopt);  // optional: emptied, even with a non-empty default
  EXPECT_EQ(nulls.tags, std::nullopt);
  EXPECT_EQ(nulls.main_item, std::nullopt);
  EXPECT_TRUE(nulls.extra.is_null());        // a raw JSON field holds what the document says
  EXPECT_EQ(nulls.lenient, std::nullopt);    // without asking the field's own decoder
}

TEST(JsonMapTest, UnknownKeysAreIgnored) {
  // Keys are matched by exact case: "Name" is just another unknown key, and its 5 would otherwise
  // be refused as the wrong type.
  const Record r = from_dict<Record>(Json::parse(R"({"name": "n", "surprise": {"deep": [1, 2]}, "Name": 5})"));
  EXPECT_EQ(r.name, "n");
}

TEST(JsonMapTest, RequiredKeysInferredOrStrict) {
  EXPECT_EQ(from_dict<Record>(Json::object(), Missing::Infer).name, "default");
  EXPECT_EQ(error_of(Json::object(), Missing::Strict), "Missing required key 'name'");
  // Strictness reaches nested records, and the message leads to the nested key.
  const Json nested = Json::parse(R"({"name": "n", "items": [{"size": 1}]})");
  // The inferred id is the default of Item::id, an empty string.
  EXPECT_EQ(from_dict<Record>(nested).items.at(0).id, "");
  // The outer field puts its own key in front of the inner message; the position in the list is
  // not given.
  EXPECT_EQ(error_of(nested, Missing::Strict), "Invalid value for 'items': Missing required key 'id'");
  // Strict reading refuses null where the field cannot be empty.
  EXPECT_EQ(error_of(Json::parse(R"({"name": null})"), Missing::Strict),
            "Invalid value for 'name': null is not allowed");
  // An optional and a raw JSON field can both hold null, so strict mode accepts it for them. The
  // other keys are absent but not marked required.
  EXPECT_NO_THROW(from_dict<Record>(Json::parse(R"({"name": "n", "note": null, "extra": null})"), Missing::Strict));
}

struct WrongTypeCase {
  const char* document;
  const char* key;
  friend std::ostream& operator<<(std::ostream& os, const WrongTypeCase& c) { return os << c.document; }
};

class JsonMapWrongTypeTest : public ::testing::TestWithParam<WrongTypeCase> {};

TEST_P(JsonMapWrongTypeTest, IsInvalidValueNamingTheKey) {
  const std::string message = error_of(Json::parse(GetParam().document));
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // The reason after the colon is left open.
  EXPECT_EQ(message.rfind(std::string("Invalid value for '") + GetParam().key + "': ", 0), 0u) << message;
}

// The numeric cases are values that a plain cast would change silently: 4294967296 is 2^32 and
// would become 0 in a 32-bit int, 70000 would wrap to 4464 in the port, and -1 to 65535. No
// conversion between kinds is made either: "7" is no number and 1 is no bool. Errors inside a list
// or map, such as [5] or {"cpu": "x"}, are reported under the key of the outer field.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonMapWrongTypeTest,
    ::testing::Values(WrongTypeCase{R"({"count": "7"})", "count"}, WrongTypeCase{R"({"count": 1.5})", "count"},
                      WrongTypeCase{R"({"count": 4294967296})", "count"},
                      WrongTypeCase{R"({"port": -1})", "port"}, WrongTypeCase{R"({"port": 70000})", "port"},
                      WrongTypeCase{R"({"enabled": 1})", "enabled"}, WrongTypeCase{R"({"ratio": "1"})", "ratio"},
                      WrongTypeCase{R"({"name": 5})", "name"}, WrongTypeCase{R"({"note": 5})", "note"},
                      WrongTypeCase{R"({"color": "purple"})", "color"}, WrongTypeCase{R"({"color": 3})", "color"},
                      WrongTypeCase{R"({"items": {}})", "items"}, WrongTypeCase{R"({"items": [5]})", "items"},
                      WrongTypeCase{R"({"tags": "a"})", "tags"}, WrongTypeCase{R"({"mainItem": []})", "mainItem"},
                      WrongTypeCase{R"({"limits": {"cpu": "x"}})", "limits"},
                      WrongTypeCase{R"({"lenient": 3})", "lenient"}));

TEST(JsonMapTest, DocumentMustBeAnObject) {
  EXPECT_THROW(from_dict<Record>(Json::array()), InvalidValueError);
  EXPECT_THROW(from_dict<Record>(Json("x")), InvalidValueError);
}

TEST(JsonMapTest, ToDictWritesDeclarationOrderAndOmitRules) {
  Record r;
  // The default "preset" would otherwise be written, and the test needs a null without an omit
  // rule.
  r.note.reset();
  const Json out = to_dict(r);
  std::vector<std::string> keys;
  // The expected order is that of the table, so this also relies on Json keeping insertion order;
  // sorted keys would put "accent" first.
  for (const auto& [key, value] : out.items()) keys.push_back(key);
  // label (empty string), aliases (empty list) and hint/lenient (null) are left out;
  // note is null but has no omit rule.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "note", "count", "port", "enabled", "ratio", "color", "accent",
                                            "items", "tags", "mainItem", "limits", "extra"}));
  EXPECT_TRUE(out["note"].is_null());
  EXPECT_EQ(out["color"], "red");
  EXPECT_EQ(out["items"], Json::array());
}

TEST(JsonMapTest, OmitRulesKeepValuesThatAreNotEmpty) {
  Record r;
  r.label = "l";
  r.aliases = {"a"};
  r.hint = "";  // omit_if_null keeps an empty string
  r.lenient = Color::DARK_BLUE;
  const Json out = to_dict(r);
  EXPECT_EQ(out["label"], "l");
  EXPECT_EQ(out["aliases"], Json::parse(R"(["a"])"));
  EXPECT_EQ(out["hint"], "");
  EXPECT_EQ(out["lenient"], "dark blue");
}

TEST(JsonMapTest, NestedRecordsRoundTrip) {
  Record r;
  r.name = "n";
  r.color = Color::DARK_BLUE;
  r.items = {Item{"a", 1}, Item{"b", std::nullopt}};
  r.main_item = Item{"m", 2};
  // An optional that holds an empty list is not an empty optional: it is written as [], not null.
  r.tags = std::vector<std::string>{};
  r.limits = {{"cpu", 2}};
  const Json out = to_dict(r);
  EXPECT_EQ(out["items"], Json::parse(R"([{"id": "a", "size": 1}, {"id": "b", "size": null}])"));
  EXPECT_EQ(out["tags"], Json::array());
  // Compares documents because Record declares no operator==. Strict mode can read the output
  // back, since to_dict wrote "name" and each "id", and the keys it left out are not required.
  EXPECT_EQ(to_dict(from_dict<Record>(out, Missing::Strict)), out);
}

TEST(JsonMapTest, NullKeepsTheDefaultOfMarkedFieldsInEitherMode) {
  // "token" and "ports" carry keep_default_on_null, "ownerName" does not and is emptied. The mark
  // also makes null acceptable for "ports" in strict mode, where an unmarked field that cannot be
  // empty, such as Record's "name", refuses it.
  for (Missing missing : {Missing::Infer, Missing::Strict}) {
    const Account a = from_dict<Account>(Json::parse(R"({"token": null, "ports": null, "ownerName": null})"), missing);
    EXPECT_EQ(a.token, "preset");  // an optional keeps its default instead of being emptied
    EXPECT_EQ(a.ports, std::vector<int>{80});
    EXPECT_EQ(a.owner_name, std::nullopt);
  }
}

TEST(JsonMapTest, TextFormShowsFieldsInOrderWithSecretsMasked) {
  Account a;
  a.owner_name = "it's";
  a.item = Item{"i", std::nullopt};
  a.flags = {{"on", true}};
  a.local_note = "n";
  const std::string text = Account::json_fields().text(a);
  // The names in front of the parentheses are those passed to the JsonFields constructors, also
  // for the nested Item. An enum shows its type name, member name and text, and a text with an
  // apostrophe switches to double quotes.
  EXPECT_EQ(text,
            "Account(token='***', ports=[80], owner_name=\"it's\", color=<Color.DARK_BLUE: 'dark blue'>, "
            "item=Item(id='i', size=None), flags={'on': True}, ratio=0.5, local_note='n')");
  // An unset secret prints as None, not as the mask, so the text form still tells whether a token
  // is present.
  a.token.reset();
  EXPECT_EQ(Account::json_fields().text(a).rfind("Account(token=None, ", 0), 0u);
  // The text-only member stays out of the JSON form.
  EXPECT_EQ(Account::json_fields().keys(),
            (std::vector<std::string>{"token", "ports", "ownerName", "color", "item", "flags", "ratio"}));
  EXPECT_FALSE(to_dict(a).contains("local_note"));
}

}  // namespace
}  // namespace rirorer::core
