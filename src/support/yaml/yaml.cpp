#include "support/yaml/yaml.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "support/core/keyed_string_hash.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::yaml {
namespace {

using Kind = Value::Kind;
constexpr std::string_view kStdTag = "tag:yaml.org,2002:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A cursor over a scalar for the YAML 1.1 resolution patterns.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i == s.size(); }
  bool take(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  bool take_any(std::string_view set) {
    if (i < s.size() && set.find(s[i]) != std::string_view::npos) return ++i, true;
    return false;
  }
  bool take_word(std::string_view w) {
    if (s.substr(i, w.size()) == w) return i += w.size(), true;
    return false;
  }
  template <class Pred>
  std::size_t take_while(Pred pred) {
    const std::size_t start = i;
    while (i < s.size() && pred(s[i])) ++i;
    return i - start;
  }
  // [0-9][0-9_]*
  bool digits_underscores() {
    if (i >= s.size() || !is_digit(s[i])) return false;
    take_while([](char c) { return is_digit(c) || c == '_'; });
    return true;
  }
  // (?:[eE][-+][0-9]+)?
  bool optional_exponent() {
    const std::size_t save = i;
    if (take_any("eE") && take_any("-+") && take_while(is_digit) > 0) return true;
    i = save;
    return true;
  }
  // (?::[0-5]?[0-9])+
  bool base60_groups() {
    std::size_t groups = 0;
    while (i < s.size() && s[i] == ':') {
      const std::size_t save = i++;
      if (i + 1 < s.size() && s[i] >= '0' && s[i] <= '5' && is_digit(s[i + 1])) {
        i += 2;
      } else if (i < s.size() && is_digit(s[i])) {
        ++i;
      } else {
        i = save;
        break;
      }
      ++groups;
    }
    return groups > 0;
  }
};

bool is_null_text(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> bool_of(std::string_view s) {
  static constexpr std::string_view yes[] = {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
  static constexpr std::string_view no[] = {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"};
  if (std::find(std::begin(yes), std::end(yes), s) != std::end(yes)) return true;
  if (std::find(std::begin(no), std::end(no), s) != std::end(no)) return false;
  return std::nullopt;
}

bool matches_int(std::string_view s) {
  auto attempt = [&](auto&& body) {
    Cursor c{s};
    c.take_any("-+");
    return body(c) && c.done();
  };
  auto all_of = [](Cursor& c, auto pred) { return c.take_while([&](char ch) { return pred(ch) || ch == '_'; }) > 0; };
  return attempt([&](Cursor& c) { return c.take_word("0b") && all_of(c, [](char ch) { return ch == '0' || ch == '1'; }); }) ||
         attempt([&](Cursor& c) { return c.take('0') && all_of(c, [](char ch) { return ch >= '0' && ch <= '7'; }); }) ||
         attempt([&](Cursor& c) {
           if (c.take('0')) return true;
           return c.take_any("123456789") && (c.take_while([](char ch) { return is_digit(ch) || ch == '_'; }), true);
         }) ||
         attempt([&](Cursor& c) { return c.take_word("0x") && all_of(c, is_hex); }) ||
         attempt([&](Cursor& c) {
           return c.take_any("123456789") && (c.take_while([](char ch) { return is_digit(ch) || ch == '_'; }), true) &&
                  c.base60_groups();
         });
}

bool matches_float(std::string_view s) {
  auto attempt = [&](bool sign, auto&& body) {
    Cursor c{s};
    if (sign) c.take_any("-+");
    return body(c) && c.done();
  };
  auto fraction = [](Cursor& c) {
    c.take_while([](char ch) { return is_digit(ch) || ch == '_'; });
    return true;
  };
  return attempt(true, [&](Cursor& c) { return c.digits_underscores() && c.take('.') && fraction(c) && c.optional_exponent(); }) ||
         attempt(false, [&](Cursor& c) { return c.take('.') && c.digits_underscores() && c.optional_exponent(); }) ||
         attempt(true, [&](Cursor& c) { return c.digits_underscores() && c.base60_groups() && c.take('.') && fraction(c); }) ||
         attempt(true, [&](Cursor& c) { return c.take('.') && (c.take_word("inf") || c.take_word("Inf") || c.take_word("INF")); }) ||
         attempt(false, [&](Cursor& c) { return c.take('.') && (c.take_word("nan") || c.take_word("NaN") || c.take_word("NAN")); });
}

struct Timestamp {
  int year = 0, month = 0, day = 0;
  bool has_time = false;
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  bool has_zone = false;
  int zone_seconds = 0;  // offset east of UTC
};

int number_of(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::optional<Timestamp> timestamp_of(std::string_view s) {
  Cursor c{s};
  Timestamp t;
  auto fixed = [&](std::size_t n, int& out) {
    if (c.i + n > s.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (!is_digit(s[c.i + k])) return false;
    out = number_of(s.substr(c.i, n));
    c.i += n;
    return true;
  };
  auto one_or_two = [&](int& out) {
    const std::size_t start = c.i;
    const std::size_t n = c.take_while(is_digit);
    if (n < 1 || n > 2) return false;
    out = number_of(s.substr(start, n));
    return true;
  };
  if (!fixed(4, t.year) || !c.take('-')) return std::nullopt;
  // The date-only form needs two-digit month and day.
  if (s.size() == 10) {
    if (fixed(2, t.month) && c.take('-') && fixed(2, t.day) && c.done()) return t;
    return std::nullopt;
  }
  if (!one_or_two(t.month) || !c.take('-') || !one_or_two(t.day)) return std::nullopt;
  if (!c.take_any("Tt") && c.take_while([](char ch) { return ch == ' ' || ch == '\t'; }) == 0) return std::nullopt;
  if (!one_or_two(t.hour) || !c.take(':') || !fixed(2, t.minute) || !c.take(':') || !fixed(2, t.second))
    return std::nullopt;
  t.has_time = true;
  if (c.take('.')) {
    const std::size_t start = c.i;
    const std::size_t n = c.take_while(is_digit);
    std::string fraction(s.substr(start, std::min<std::size_t>(n, 6)));
    fraction.resize(6, '0');
    t.microsecond = number_of(fraction);
  }
  c.take_while([](char ch) { return ch == ' ' || ch == '\t'; });
  if (c.take('Z')) {
    t.has_zone = true;
  } else if (c.i < s.size() && (s[c.i] == '+' || s[c.i] == '-')) {
    const bool negative = s[c.i++] == '-';
    int hours = 0, minutes = 0;
    if (!one_or_two(hours)) return std::nullopt;
    if (c.take(':') && !fixed(2, minutes)) return std::nullopt;
    t.has_zone = true;
    t.zone_seconds = (negative ? -1 : 1) * (hours * 3600 + minutes * 60);
  }
  if (!c.done()) return std::nullopt;
  return t;
}

unsigned digit_value(char c) {
  if (is_digit(c)) return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

core::InvalidValueError invalid_int(std::string_view written) {
  return core::InvalidValueError("invalid literal for int(): " + core::py_repr(written));
}

core::InvalidValueError too_many_digits() {
  return core::InvalidValueError("YAML document holds an integer of more than " +
                                 std::to_string(core::MAX_YAML_INT_DIGITS) +
                                 " decimal digits, the bound of an integer");
}

// A number of more bits than this has more decimal digits than the bound
// (log2 10 < 10/3), so it is refused before it is converted.
constexpr std::size_t kMaxIntBits = core::MAX_YAML_INT_DIGITS * 10 / 3 + 1;

struct BignumFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

// OpenSSL's arithmetic on a number fails only where it cannot allocate.
void allocated(int ok) {
  if (!ok) throw std::bad_alloc();
}

Bignum new_bignum() {
  Bignum n(BN_new());
  if (!n) throw std::bad_alloc();
  return n;
}

void check_bits(const BIGNUM& n) {
  if (static_cast<std::size_t>(BN_num_bits(&n)) > kMaxIntBits) throw too_many_digits();
}

// The decimal text of `n`, or the bound's failure.
std::string decimal_of(const BIGNUM& n) {
  check_bits(n);
  struct TextFree {
    void operator()(char* text) const { OPENSSL_free(text); }
  };
  const std::unique_ptr<char, TextFree> text(BN_bn2dec(&n));
  if (!text) throw std::bad_alloc();
  std::string decimal(text.get());
  if (decimal.size() > core::MAX_YAML_INT_DIGITS) throw too_many_digits();
  return decimal;
}

// The decimal text of `digits` (each valid in `base`: 2, 8, 10 or 16; no
// sign, no underscores). Leading zeros cost a step each, and the digits
// after them are converted only when the number is within the bound, so the
// time is linear in the text.
std::string decimal_text(std::string_view digits, unsigned base) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  const std::string_view significant = digits.substr(first);
  if (base == 10) {
    if (significant.size() > core::MAX_YAML_INT_DIGITS) throw too_many_digits();
    return std::string(significant);
  }
  const auto bits_per_digit = static_cast<std::size_t>(std::countr_zero(base));
  const std::size_t bits =
      (significant.size() - 1) * bits_per_digit + static_cast<std::size_t>(std::bit_width(digit_value(significant[0])));
  if (bits > kMaxIntBits) throw too_many_digits();
  // The highest bit is set first, so that the number grows to its size once.
  Bignum n = new_bignum();
  for (std::size_t i = 0; i < significant.size(); ++i) {
    const unsigned digit = digit_value(significant[i]);
    const std::size_t low = (significant.size() - 1 - i) * bits_per_digit;
    for (std::size_t b = bits_per_digit; b-- > 0;)
      if ((digit >> b) & 1u) allocated(BN_set_bit(n.get(), static_cast<int>(low + b)));
  }
  return decimal_of(*n);
}

// Base 60 ("1:30:05", `v` being `written` without its sign and
// underscores): the first group in decimal, every further group one base-60
// digit. The first group is not 0 and each further one multiplies the
// number by 60, so the bound is met within a few thousand groups.
std::string base60_text(std::string_view v, std::string_view written) {
  Bignum n = new_bignum();
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t end = v.find(':', start);
    const std::string_view part = v.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_digit)) throw invalid_int(written);
    if (first) {
      const std::string decimal = decimal_text(part, 10);
      BIGNUM* parsed = n.get();
      allocated(BN_dec2bn(&parsed, decimal.c_str()));
    } else {
      if (part.size() > 9) throw invalid_int(written);
      allocated(BN_mul_word(n.get(), 60));
      allocated(BN_add_word(n.get(), std::stoul(std::string(part))));
      check_bits(*n);
    }
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return decimal_of(*n);
}

// int() as the safe loader constructs it from a matching scalar.
std::string int_text(std::string_view written) {
  std::string v;
  for (char c : written)
    if (c != '_') v += c;
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.erase(0, 1);
  }
  auto in_base = [&](std::string_view digits, unsigned base) {
    if (digits.empty()) throw invalid_int(written);
    for (char c : digits)
      if (!is_hex(c) || digit_value(c) >= base) throw invalid_int(written);
    return decimal_text(digits, base);
  };
  std::string decimal;
  if (v == "0") {
    decimal = "0";
  } else if (v.starts_with("0b")) {
    decimal = in_base(std::string_view(v).substr(2), 2);
  } else if (v.starts_with("0x")) {
    decimal = in_base(std::string_view(v).substr(2), 16);
  } else if (!v.empty() && v[0] == '0') {
    decimal = in_base(v, 8);
  } else if (v.find(':') != std::string::npos) {
    decimal = base60_text(v, written);
  } else {
    decimal = in_base(v, 10);
  }
  return (negative && decimal != "0" ? "-" : "") + decimal;
}

// float() as the safe loader constructs it.
double float_value(std::string_view written) {
  std::string v;
  for (char c : written)
    if (c != '_') v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  double sign = 1;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    if (v[0] == '-') sign = -1;
    v.erase(0, 1);
  }
  if (v == ".inf") return sign * std::numeric_limits<double>::infinity();
  if (v == ".nan") return std::numeric_limits<double>::quiet_NaN();
  auto bad = [&] { return core::InvalidValueError("could not convert string to float: " + core::py_repr(written)); };
  if (v.find(':') != std::string::npos) {
    std::vector<double> parts;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = v.find(':', start);
      const std::string part = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
      char* stop = nullptr;
      const double d = std::strtod(part.c_str(), &stop);
      if (part.empty() || *stop != '\0') throw bad();
      parts.push_back(d);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    double value = 0, base = 1;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it, base *= 60) value += *it * base;
    return sign * value;
  }
  char* stop = nullptr;
  const double d = std::strtod(v.c_str(), &stop);
  if (v.empty() || *stop != '\0' || v.find_first_of("xp") != std::string::npos) throw bad();
  return sign * d;
}

Value scalar(Kind kind, std::string text = {}) {
  Value v;
  v.kind = kind;
  v.text = std::move(text);
  return v;
}

Value implicit_scalar(const std::string& s) {
  if (is_null_text(s)) return scalar(Kind::Null);
  if (auto b = bool_of(s)) {
    Value v = scalar(Kind::Bool);
    v.flag = *b;
    return v;
  }
  if (matches_int(s)) return scalar(Kind::Int, int_text(s));
  if (matches_float(s)) {
    Value v = scalar(Kind::Float);
    v.number = float_value(s);
    return v;
  }
  if (timestamp_of(s)) return scalar(Kind::Timestamp, s);
  return scalar(Kind::Str, s);
}

// The YAML 1.2 core schema: null, true/false in three spellings, decimal,
// 0o and 0x integers, and floats; every other plain scalar is a string (no
// base 60, no yes/no, no timestamps, no underscores in numbers).
Value core_scalar(const std::string& s) {
  if (is_null_text(s)) return scalar(Kind::Null);
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    Value v = scalar(Kind::Bool);
    v.flag = s[0] == 't' || s[0] == 'T';
    return v;
  }
  auto all_in = [](std::string_view digits, auto pred) {
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), pred);
  };
  const std::string_view view(s);
  const std::string_view unsigned_part = view.substr(!view.empty() && (view[0] == '-' || view[0] == '+') ? 1 : 0);
  if (all_in(unsigned_part, is_digit)) {
    const std::string decimal = decimal_text(unsigned_part, 10);
    return scalar(Kind::Int, (view[0] == '-' && decimal != "0" ? "-" : "") + decimal);
  }
  const bool octal = view.starts_with("0o") && all_in(view.substr(2), [](char c) { return c >= '0' && c <= '7'; });
  if (octal || (view.starts_with("0x") && all_in(view.substr(2), is_hex))) {
    return scalar(Kind::Int, decimal_text(view.substr(2), octal ? 8 : 16));
  }
  Cursor c{view};
  c.take_any("+-");
  const bool special = c.take_word(".inf") || c.take_word(".Inf") || c.take_word(".INF");
  const bool nan = view == ".nan" || view == ".NaN" || view == ".NAN";
  bool number = false;
  if (!special && !nan) {
    const std::size_t whole = c.take_while(is_digit);
    const bool dot = c.take('.');
    const std::size_t fraction = dot ? c.take_while(is_digit) : 0;
    bool exponent = true;
    if (c.take_any("eE")) {
      c.take_any("+-");
      exponent = c.take_while(is_digit) > 0;
    }
    number = (whole > 0 || fraction > 0) && exponent;
  }
  if ((special || nan || number) && (nan || c.done())) {
    Value v = scalar(Kind::Float);
    v.number = nan ? std::numeric_limits<double>::quiet_NaN() : float_value(view);
    return v;
  }
  return scalar(Kind::Str, s);
}

core::InvalidValueError no_constructor(const std::string& tag) {
  return core::InvalidValueError("could not determine a constructor for the tag " + core::py_repr(tag));
}

Value explicit_scalar(const std::string& s, const std::string& tag) {
  const std::string_view name = std::string_view(tag).substr(kStdTag.size());
  if (name == "str") return scalar(Kind::Str, s);
  if (name == "null") return scalar(Kind::Null);
  if (name == "bool") {
    auto b = bool_of(s);
    if (!b) throw core::InvalidValueError("invalid boolean " + core::py_repr(s));
    Value v = scalar(Kind::Bool);
    v.flag = *b;
    return v;
  }
  if (name == "int") return scalar(Kind::Int, int_text(s));
  if (name == "float") {
    Value v = scalar(Kind::Float);
    v.number = float_value(s);
    return v;
  }
  if (name == "timestamp") {
    if (!timestamp_of(s)) throw core::InvalidValueError("invalid timestamp " + core::py_repr(s));
    return scalar(Kind::Timestamp, s);
  }
  throw no_constructor(tag);
}

core::InvalidValueError past_node_bound() {
  return core::InvalidValueError("YAML document expands to more than " + std::to_string(core::MAX_YAML_NODES) +
                                 " nodes, the bound of a document (an alias counts all it names, at every place it "
                                 "stands)");
}

bool is_merge_key(const std::string& tag, const std::string& text) { return tag == "?" && text == "<<"; }

std::string key_identity(const Value& key) {
  if (key.kind == Kind::Seq || key.kind == Kind::Map)
    throw core::InvalidValueError("while constructing a mapping: found unhashable key");
  return repr(key);
}

struct IdentityHash {
  std::size_t operator()(const std::string& identity) const noexcept { return core::keyed_string_hash(identity); }
};

// A mapping filled entry by entry, as a Python dict is: a key already in it
// (by its repr) takes the new value where it stands. Each key is found
// through a hash of its identity, so a mapping of n entries costs O(n); the
// keys come from the document, so the hash is keyed by the process's secret
// and they cannot be chosen to collide.
class MappingFill {
 public:
  MappingFill() { map_.kind = Kind::Map; }

  void put(Value key, Value value) {
    const auto [place, added] = positions_.try_emplace(key_identity(key), map_.entries.size());
    if (!added) {
      map_.entries[place->second].second = std::move(value);
      return;
    }
    map_.entries.push_back({std::move(key), std::move(value)});
  }

  Value take() { return std::move(map_); }

 private:
  Value map_;
  std::unordered_map<std::string, std::size_t, IdentityHash> positions_;  // key identity -> entry
};

// Builds the value tree of a parsed document. yaml-cpp shares the node an
// alias names, while the tree holds a copy of it at every place the alias
// stands, and a merged mapping's entries at every mapping they are merged
// into: a few hundred bytes of nested aliases name billions of nodes. So
// each node and each scalar's text is counted before it is built, and the
// document fails at the first past its bound, with little memory spent.
class Builder {
 public:
  explicit Builder(Schema schema) : schema_(schema) {}

  Value build(const YAML::Node& node, int depth) {
    if (depth > core::MAX_YAML_NESTING) throw core::InvalidValueError("YAML document nested too deeply");
    count_node();
    const std::string& tag = node.Tag();
    const bool standard = tag.starts_with(kStdTag);
    if (!tag.empty() && tag != "?" && tag != "!" && !standard) throw no_constructor(tag);
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return scalar(Kind::Null);
      case YAML::NodeType::Scalar:
        count_text(node.Scalar().size());
        if (tag == "!") return scalar(Kind::Str, node.Scalar());
        if (standard) return explicit_scalar(node.Scalar(), tag);
        return schema_ == Schema::Core ? core_scalar(node.Scalar()) : implicit_scalar(node.Scalar());
      case YAML::NodeType::Sequence: {
        if (standard && tag != std::string(kStdTag) + "seq") throw no_constructor(tag);
        Value seq;
        seq.kind = Kind::Seq;
        for (const auto& item : node) seq.items.push_back(build(item, depth + 1));
        return seq;
      }
      case YAML::NodeType::Map:
        if (standard && tag != std::string(kStdTag) + "map") throw no_constructor(tag);
        return build_map(node, depth);
    }
    return scalar(Kind::Null);
  }

 private:
  Value build_map(const YAML::Node& node, int depth) {
    // Merged entries come first and explicit ones override them; of several
    // merged mappings, the earlier one wins.
    std::vector<Value::Entry> merged;
    std::vector<Value::Entry> own;
    for (const auto& pair : node) {
      const YAML::Node& key = pair.first;
      if (key.IsScalar() && is_merge_key(key.Tag(), key.Scalar())) {
        Value source = build(pair.second, depth + 1);
        std::vector<Value> sources;
        if (source.is_map()) {
          sources.push_back(std::move(source));
        } else if (source.is_seq() && std::all_of(source.items.begin(), source.items.end(),
                                                  [](const Value& v) { return v.is_map(); })) {
          sources = std::move(source.items);
        } else {
          throw core::InvalidValueError(
              "while constructing a mapping: expected a mapping or list of mappings for merging");
        }
        for (auto it = sources.rbegin(); it != sources.rend(); ++it)
          for (auto& entry : it->entries) merged.push_back(std::move(entry));
        continue;
      }
      Value built_key = build(key, depth + 1);
      own.emplace_back(std::move(built_key), build(pair.second, depth + 1));
    }
    MappingFill map;
    for (auto& entry : merged) map.put(std::move(entry.first), std::move(entry.second));
    for (auto& entry : own) map.put(std::move(entry.first), std::move(entry.second));
    return map.take();
  }

  void count_node() {
    if (++nodes_ > core::MAX_YAML_NODES) throw past_node_bound();
  }

  void count_text(std::size_t bytes) {
    text_bytes_ += bytes;
    if (text_bytes_ > core::MAX_YAML_TEXT_BYTES)
      throw core::InvalidValueError("YAML document expands to more than " +
                                    std::to_string(core::MAX_YAML_TEXT_BYTES) +
                                    " bytes of scalar text, the bound of a document (an alias counts all it names, "
                                    "at every place it stands)");
  }

  Schema schema_;
  std::size_t nodes_ = 0;
  std::size_t text_bytes_ = 0;
};

std::string timestamp_repr(std::string_view text) {
  const Timestamp t = *timestamp_of(text);
  if (!t.has_time) return "datetime.date(" + std::to_string(t.year) + ", " + std::to_string(t.month) + ", " +
                          std::to_string(t.day) + ")";
  std::string out = "datetime.datetime(" + std::to_string(t.year) + ", " + std::to_string(t.month) + ", " +
                    std::to_string(t.day) + ", " + std::to_string(t.hour) + ", " + std::to_string(t.minute);
  if (t.second || t.microsecond) out += ", " + std::to_string(t.second);
  if (t.microsecond) out += ", " + std::to_string(t.microsecond);
  if (t.has_zone) {
    if (t.zone_seconds == 0) {
      out += ", tzinfo=datetime.timezone.utc";
    } else {
      const int days = t.zone_seconds < 0 ? -1 : 0;
      const int seconds = t.zone_seconds - days * 86400;
      out += ", tzinfo=datetime.timezone(datetime.timedelta(";
      if (days) out += "days=" + std::to_string(days) + ", ";
      out += "seconds=" + std::to_string(seconds) + "))";
    }
  }
  return out + ")";
}

// Sees every parser event, keeps where each document began and counts the
// nodes of each document as they are read, so that a document of more
// nodes than the builder would take fails here, before any tree of it is
// made. Each event of a node counts once (a scalar, a null, an alias, the
// start of a list or mapping); the builder counts each of them at least
// once (an alias for all it names), except a merge key, which it skips and
// which is not counted here either, named itself or by an alias.
class DocumentEvents final : public YAML::EventHandler {
 public:
  std::vector<YAML::Mark> starts;

  void OnDocumentStart(const YAML::Mark& mark) override {
    starts.push_back(mark);
    nodes_ = 0;
    open_.clear();
    merge_anchors_.clear();
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { node(false); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override { node(merge_anchors_.contains(anchor)); }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& text) override {
    const bool merge_text = is_merge_key(tag, text);
    if (merge_text && anchor != YAML::NullAnchor) merge_anchors_.insert(anchor);
    node(merge_text);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(false);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(true);
  }
  void OnMapEnd() override { close(); }

 private:
  // An open list or mapping; of a mapping, whether its next node is a key.
  struct Open {
    bool mapping;
    bool key_next;
  };

  // A node begun: counted unless it is a merge key (`merge_text`: it reads
  // as the plain text "<<").
  void begin(bool merge_text) {
    const bool key = !open_.empty() && open_.back().mapping && open_.back().key_next;
    if (merge_text && key) return;
    if (++nodes_ > core::MAX_YAML_NODES) throw past_node_bound();
  }
  // A node ended: in a mapping, a key is followed by its value.
  void end() {
    if (!open_.empty() && open_.back().mapping) open_.back().key_next = !open_.back().key_next;
  }
  void node(bool merge_text) {
    begin(merge_text);
    end();
  }
  void open(bool mapping) {
    begin(false);
    open_.push_back({mapping, true});
  }
  void close() {
    open_.pop_back();
    end();
  }

  std::size_t nodes_ = 0;
  std::vector<Open> open_;
  std::unordered_set<YAML::anchor_t> merge_anchors_;  // anchors of a plain "<<"
};

// The documents of the stream, counted up to two, each read no further than
// its node past the bound. yaml-cpp reads a stray "," outside a flow
// collection as an empty document without moving past it, so asking it for
// every document never ends; a document that begins where the previous one
// began is that stray token, a syntax error.
std::size_t count_documents(const std::string& text) {
  std::istringstream input(text);
  YAML::Parser parser(input);
  DocumentEvents handler;
  while (handler.starts.size() < 2 && parser.HandleNextDocument(handler)) {
    const auto& starts = handler.starts;
    if (starts.size() == 2 && starts[0].pos == starts[1].pos)
      throw core::InvalidValueError("while parsing a block node: expected the node content at line " +
                                    std::to_string(starts[1].line + 1) + ", column " +
                                    std::to_string(starts[1].column + 1));
  }
  return handler.starts.size();
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  for (const auto& entry : entries)
    if (entry.first.is_str() && entry.first.text == key) return &entry.second;
  return nullptr;
}

Value load(const std::string& text, Schema schema) {
  YAML::Node document;
  try {
    const std::size_t count = count_documents(text);
    if (count > 1)
      throw core::InvalidValueError("expected a single document in the stream, but found another document");
    if (count == 0) return scalar(Kind::Null);
    document = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    throw core::InvalidValueError(e.what());
  }
  return Builder(schema).build(document, 0);
}

bool truthy(const Value& value) {
  switch (value.kind) {
    case Kind::Null: return false;
    case Kind::Bool: return value.flag;
    case Kind::Int: return value.text != "0";
    case Kind::Float: return value.number != 0.0;
    case Kind::Str: return !value.text.empty();
    case Kind::Timestamp: return true;
    case Kind::Seq: return !value.items.empty();
    case Kind::Map: return !value.entries.empty();
  }
  return false;
}

std::string repr(const Value& value) {
  switch (value.kind) {
    case Kind::Null: return "None";
    case Kind::Bool: return std::string(core::py_bool_text(value.flag));
    case Kind::Int: return value.text;
    case Kind::Float: return core::py_float_repr(value.number);
    case Kind::Str: return core::py_repr(value.text);
    case Kind::Timestamp: return timestamp_repr(value.text);
    case Kind::Seq: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) out += (i ? ", " : "") + repr(value.items[i]);
      return out + "]";
    }
    case Kind::Map: {
      std::string out = "{";
      for (std::size_t i = 0; i < value.entries.size(); ++i)
        out += (i ? ", " : "") + repr(value.entries[i].first) + ": " + repr(value.entries[i].second);
      return out + "}";
    }
  }
  return "None";
}

}  // namespace rirorer::yaml
