#pragma once
// YAML documents read the way a YAML 1.1 "safe" loader reads them: plain
// scalars resolved to null, booleans (yes/no/on/off/true/false), integers
// (with 0b, 0x, leading-0 octal and base-60 forms), floats, timestamps and
// strings; quoted scalars are strings; the standard explicit tags are
// honoured and any other tag is refused; "<<" merge keys are applied. The
// result is a plain value tree, so that callers can ask for Python's
// truthiness and repr of what the operator wrote.
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::yaml {

struct Value {
  enum class Kind { Null, Bool, Int, Float, Str, Timestamp, Seq, Map };

  Kind kind = Kind::Null;
  bool flag = false;   // Bool
  double number = 0;   // Float
  // Str: the text. Int: the value in decimal ("-12"). Timestamp: as written.
  std::string text;
  std::vector<Value> items;                      // Seq
  struct Entry;
  std::vector<Entry> entries;  // Map: unique keys, first-insertion order

  bool is_str() const { return kind == Kind::Str; }
  bool is_map() const { return kind == Kind::Map; }
  bool is_seq() const { return kind == Kind::Seq; }
  // The value under the string key `key` of a mapping, or null.
  const Value* find(std::string_view key) const;
};

// A mapping's key and value. Not a std::pair: a pair of Value inside Value
// asks, while Value is still being defined, whether Value can be made from
// {}, which clang refuses.
struct Value::Entry {
  Value first;
  Value second;
};

// How plain scalars are resolved: as the YAML 1.1 safe loader described at
// the top of this file does, or by the YAML 1.2 core schema (null, the
// true/false spellings, decimal, 0o and 0x integers, floats; everything else
// a string, so `22:22` and `yes` stay text). Quoted scalars are strings
// under both; explicit tags and merge keys are read alike.
enum class Schema { Yaml11, Core };

// The single document of `text`; an empty stream is null. An alias stands
// for a copy of what it names, so a document's value tree may be far larger
// than its text: it is bounded (core::MAX_YAML_NODES nodes, every scalar,
// key, list and mapping built, merged mappings included, and
// core::MAX_YAML_TEXT_BYTES bytes of scalar text). The node bound is judged
// while the text is first read too, so that a long plain document fails
// after reading no more than the bound's worth of nodes, before any tree of
// it is made; that count (each node written, an alias once) is never more
// than the tree's. yaml-cpp reads a flow collection begun in block context
// whole before its first node comes out, so that one costs its text's
// tokens before it is counted: a file is bounded in bytes before it is
// loaded (core::MAX_YAML_FILE_BYTES). An integer is bounded as
// Python bounds its int/str conversion: its decimal form, in whatever base it
// is written, has at most core::MAX_YAML_INT_DIGITS digits. Reading costs
// time linear in the document's size: a mapping finds a repeated key
// through a hash keyed by the process's secret, and an integer past its
// bound is refused before it is converted.
//   InvalidValueError  more than one document, a tag without a safe
//                      constructor, an unhashable key, a bad merge, a
//                      document past any of these bounds (naming it), or a
//                      syntax error (with the parser's message)
Value load(const std::string& text, Schema schema = Schema::Yaml11);

// bool() of the Python value: null, false, 0, 0.0, "" and empty collections are false.
bool truthy(const Value& value);

// repr() of the Python value: None, True, 5, 1.5, 'text', [...], {...},
// datetime.date(2024, 1, 31).
std::string repr(const Value& value);

}  // namespace rirorer::yaml
