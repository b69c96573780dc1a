#include "support/core/pytext.hpp"


#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "support/core/errors.hpp"
#include "support/core/format_field_names.hpp"
#include "support/core/line_breaks.hpp"
#include "support/core/line_views.hpp"
#include "support/core/pytext_json.hpp"

namespace rirorer::core {
namespace {

// One code point of a UTF-8 text. A byte that starts no well-formed sequence
// is a unit of its own with the code point U+DC00 + byte, as Python's
// surrogateescape decoding would give.
struct Unit {
  char32_t cp;
  std::size_t size;
  bool valid;
};

Unit next_unit(std::string_view text, std::size_t pos) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int64_t i = static_cast<std::int64_t>(pos);
  const auto length = static_cast<std::int64_t>(text.size());
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  if (c < 0) return {static_cast<char32_t>(0xDC00 | bytes[pos]), 1, false};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i) - pos, true};
}

template <class Visit>
void for_each_unit(std::string_view text, Visit&& visit) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // ASCII, most of any text: no decoding
      visit(Unit{byte, 1, true}, pos);
      ++pos;
      continue;
    }
    Unit unit = next_unit(text, pos);
    visit(unit, pos);
    pos += unit.size;
  }
}

void append_hex(std::string& out, std::string_view prefix, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// str.isprintable() of one character: everything but the categories Cc, Cf,
// Cs, Co, Cn, Zl, Zp and Zs (the ASCII space excepted).
bool is_printable(char32_t cp) {
  if (cp == U' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// str.isspace() of one character: bidirectional class WS, B or S, or category Zs.
bool is_space(char32_t cp) {
  if (cp < 0x80) return cp == U' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
  const auto c = static_cast<UChar32>(cp);
  if (u_charType(c) == U_SPACE_SEPARATOR) return true;
  switch (u_charDirection(c)) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
      return true;
    default:
      return false;
  }
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for_each_unit(text, [&](const Unit& unit, std::size_t) { out += unit.cp; });
  return out;
}

// The part of `text` left after removing leading and/or trailing code points
// for which `strip` holds.
template <class Strip>
std::string_view strip_if(std::string_view text, bool left, bool right, Strip&& strip) {
  std::optional<std::size_t> first_kept;
  std::size_t end_of_last_kept = 0;
  for_each_unit(text, [&](const Unit& unit, std::size_t pos) {
    if (strip(unit.cp)) return;
    if (!first_kept) first_kept = pos;
    end_of_last_kept = pos + unit.size;
  });
  if (!first_kept) return {};
  const std::size_t begin = left ? *first_kept : 0;
  const std::size_t end = right ? end_of_last_kept : text.size();
  return text.substr(begin, end - begin);
}

// strip_if with is_space, looking at the ends byte by byte while they are
// ASCII (a byte below 0x80 is a character of its own wherever it stands);
// only an end that reaches a non-ASCII byte first has the text decoded.
std::string_view strip_spaces(std::string_view text, bool left, bool right) {
  const auto ascii_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
  std::size_t begin = 0, end = text.size();
  if (left)
    while (begin < end && ascii_at(begin) && is_space(static_cast<unsigned char>(text[begin]))) ++begin;
  if (right)
    while (end > begin && ascii_at(end - 1) && is_space(static_cast<unsigned char>(text[end - 1]))) --end;
  if (begin == end) return {};
  if ((left && !ascii_at(begin)) || (right && !ascii_at(end - 1))) return strip_if(text, left, right, is_space);
  return text.substr(begin, end - begin);
}

auto in_set(std::string_view chars) {
  return [set = code_points(chars)](char32_t cp) { return set.find(cp) != std::u32string::npos; };
}

// Python's replacement-field syntax, restricted to named fields. `field`
// renders the value of a name with its conversion ('s' or 'r'); an empty
// result means the name is unknown.
using FieldRenderer = std::function<std::optional<std::string>(const std::string& name, char conversion)>;

struct ReplacementField {
  std::string name;
  char conversion = 's';
};

// The field inside the braces of `whole` ("{name!r}"): a plain name and an
// optional 's' or 'r' conversion; anything else is refused.
ReplacementField parse_field(std::string_view body, std::string_view whole) {
  const std::size_t name_end = std::min(body.find_first_of("!:"), body.size());
  const std::string_view name = body.substr(0, name_end);
  if (name.find('{') != std::string_view::npos) throw InvalidValueError("unexpected '{' in field name");
  char conversion = 's';
  std::string_view spec;
  if (name_end < body.size() && body[name_end] == '!') {
    if (name_end + 1 >= body.size()) throw InvalidValueError("end of string while looking for conversion specifier");
    conversion = body[name_end + 1];
    if (name_end + 2 < body.size() && body[name_end + 2] != ':')
      throw InvalidValueError("expected ':' after conversion specifier");
    if (conversion == 'a') throw InvalidValueError("Conversion !a is not supported: " + py_repr(whole));
    if (conversion != 's' && conversion != 'r')
      throw InvalidValueError(std::string("Unknown conversion specifier ") + conversion);
    if (name_end + 2 < body.size()) spec = body.substr(name_end + 3);
  } else if (name_end < body.size()) {
    spec = body.substr(name_end + 1);
  }
  if (!spec.empty()) throw InvalidValueError("Format specs are not supported: " + py_repr(whole));
  if (name.empty() || std::all_of(name.begin(), name.end(), [](char d) { return d >= '0' && d <= '9'; }))
    throw InvalidValueError("Positional fields are not supported: " + py_repr(whole));
  if (name.find_first_of(".[") != std::string_view::npos)
    throw InvalidValueError("Attribute and index access is not supported: " + py_repr(whole));
  return ReplacementField{std::string(name), conversion};
}

std::string format_named(std::string_view tmpl, const FieldRenderer& field) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c == '}') {
      if (i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      throw InvalidValueError("Single '}' encountered in format string");
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 == tmpl.size()) throw InvalidValueError("Single '{' encountered in format string");
    if (tmpl[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    const std::size_t close = tmpl.find('}', i + 1);
    if (close == std::string_view::npos) throw InvalidValueError("expected '}' before end of string");
    const ReplacementField parsed = parse_field(tmpl.substr(i + 1, close - i - 1), tmpl.substr(i, close - i + 1));
    std::optional<std::string> value = field(parsed.name, parsed.conversion);
    if (!value) throw KeyError(py_repr(parsed.name));
    out += *value;
    i = close + 1;
  }
  return out;
}

// repr of a float from its shortest round-trip digits: fixed notation when
// the decimal point falls within 16 digits, else d.ddde+XX.
std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc{}) throw InvalidValueError("float cannot be rendered");
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // "-1.2345e-05"
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char d : mantissa)
    if (d != '.') digits += d;
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());

  if (point <= -4 || point > 16) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text, bool ensure_ascii) {
  out += '"';
  for_each_unit(text, [&](const Unit& unit, std::size_t pos) {
    const char32_t cp = unit.cp;
    switch (cp) {
      case U'"': out += "\\\""; return;
      case U'\\': out += "\\\\"; return;
      case U'\n': out += "\\n"; return;
      case U'\r': out += "\\r"; return;
      case U'\t': out += "\\t"; return;
      case U'\b': out += "\\b"; return;
      case U'\f': out += "\\f"; return;
      default: break;
    }
    if (cp < 0x20) {
      append_hex(out, "\\u", cp, 4);
    } else if (cp < 0x7F || (!ensure_ascii && unit.valid)) {
      out.append(text.substr(pos, unit.size));
    } else if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      append_hex(out, "\\u", 0xD800 | (v >> 10), 4);
      append_hex(out, "\\u", 0xDC00 | (v & 0x3FF), 4);
    } else {
      append_hex(out, "\\u", cp, 4);
    }
  });
  out += '"';
}

[[noreturn]] void throw_not_serializable(const Json& value) {
  throw InvalidValueError(std::string("Object of type ") + (value.is_binary() ? "bytes" : value.type_name()) +
                          " is not JSON serializable");
}

class Dumper {
 public:
  explicit Dumper(const DumpsOptions& options)
      : options_(options),
        item_separator_(options.item_separator.value_or(options.indent ? "," : ", ")),
        indent_(options.indent ? std::max(*options.indent, 0) : 0) {}

  void dump(const Json& value, int level) {
    switch (value.type()) {
      case Json::value_t::null: out_ += "null"; return;
      case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
      case Json::value_t::number_integer: out_ += std::to_string(value.get<std::int64_t>()); return;
      case Json::value_t::number_unsigned: out_ += std::to_string(value.get<std::uint64_t>()); return;
      case Json::value_t::number_float: dump_float(value.get<double>()); return;
      case Json::value_t::string:
        append_json_string(out_, value.get_ref<const std::string&>(), options_.ensure_ascii);
        return;
      case Json::value_t::array: dump_array(value, level); return;
      case Json::value_t::object: dump_object(value, level); return;
      default: throw_not_serializable(value);
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void dump_float(double v) {
    if (std::isnan(v)) out_ += "NaN";
    else if (std::isinf(v)) out_ += v > 0 ? "Infinity" : "-Infinity";
    else out_ += float_repr(v);
  }

  // Opens a container's items; returns what goes between two items.
  std::string open(char bracket, int level) {
    out_ += bracket;
    if (!options_.indent) return item_separator_;
    std::string newline_indent = "\n" + std::string(static_cast<std::size_t>(indent_ * (level + 1)), ' ');
    out_ += newline_indent;
    return item_separator_ + newline_indent;
  }

  void close(char bracket, int level) {
    if (options_.indent) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(indent_ * level), ' ');
    }
    out_ += bracket;
  }

  void dump_array(const Json& value, int level) {
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    const std::string separator = open('[', level);
    bool first = true;
    for (const auto& item : value) {
      if (!first) out_ += separator;
      first = false;
      dump(item, level + 1);
    }
    close(']', level);
  }

  void dump_object(const Json& value, int level) {
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    std::vector<std::pair<const std::string*, const Json*>> items;
    items.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(&it.key(), &it.value());
    if (options_.sort_keys)
      std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    const std::string separator = open('{', level);
    bool first = true;
    for (const auto& [key, item] : items) {
      if (!first) out_ += separator;
      first = false;
      append_json_string(out_, *key, options_.ensure_ascii);
      out_ += options_.key_separator;
      dump(*item, level + 1);
    }
    close('}', level);
  }

  const DumpsOptions& options_;
  std::string item_separator_;
  int indent_;
  std::string out_;
};

}  // namespace

// ---- repr / str ------------------------------------------------------------------

std::string shlex_quote(std::string_view text) {
  if (text.empty()) return "''";
  const auto safe = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (std::all_of(text.begin(), text.end(), safe)) return std::string(text);
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string_view("'\"'\"'") : std::string_view(&c, 1);
  return quoted + "'";
}

std::string py_list_repr(const std::vector<std::string>& items) {
  std::string text = "[";
  for (const std::string& item : items) text += (text.size() > 1 ? ", " : "") + py_repr(item);
  return text + "]";
}

std::string py_repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for_each_unit(text, [&](const Unit& unit, std::size_t pos) {
    const char32_t cp = unit.cp;
    if (cp == static_cast<char32_t>(quote) || cp == U'\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      append_hex(out, "\\x", cp, 2);
    } else if (cp < 0x7F || (unit.valid && is_printable(cp))) {
      out.append(text.substr(pos, unit.size));
    } else if (cp <= 0xFF) {
      append_hex(out, "\\x", cp, 2);
    } else if (cp <= 0xFFFF) {
      append_hex(out, "\\u", cp, 4);
    } else {
      append_hex(out, "\\U", cp, 8);
    }
  });
  out += quote;
  return out;
}

std::string py_float_repr(double value) { return float_repr(value); }

double py_round(double value, int ndigits) {
  if (!std::isfinite(value)) return value;
  // The fixed form is correctly rounded from the exact binary value, ties to
  // even; reading it back gives the nearest double.
  char text[700];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, ndigits);
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

std::string py_repr(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return std::string(py_bool_text(value.get<bool>()));
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return float_repr(value.get<double>());
    case Json::value_t::string: return py_repr(std::string_view(value.get_ref<const std::string&>()));
    case Json::value_t::array: {
      std::string out = "[";
      for (const auto& item : value) {
        if (out.size() > 1) out += ", ";
        out += py_repr(item);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (out.size() > 1) out += ", ";
        out += py_repr(std::string_view(it.key()));
        out += ": ";
        out += py_repr(it.value());
      }
      return out + "}";
    }
    default: throw_not_serializable(value);
  }
}

std::string py_str(const Json& value) {
  return value.is_string() ? value.get<std::string>() : py_repr(value);
}

std::string json_dumps(const Json& value, const DumpsOptions& options) {
  Dumper dumper(options);
  dumper.dump(value, 0);
  return dumper.take();
}

// ---- str.format --------------------------------------------------------------------

std::string str_format(std::string_view tmpl, const std::map<std::string, std::string>& values) {
  return format_named(tmpl, [&](const std::string& name, char conversion) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return conversion == 'r' ? py_repr(std::string_view(it->second)) : it->second;
  });
}

std::vector<std::string> format_field_names(std::string_view tmpl) {
  std::vector<std::string> names;
  format_named(tmpl, [&](const std::string& name, char) -> std::optional<std::string> {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return std::string();
  });
  return names;
}

std::string str_format(std::string_view tmpl, const Json& values) {
  if (!values.is_object()) throw InvalidValueError("Format values must be a JSON object, got: " + py_repr(values));
  return format_named(tmpl, [&](const std::string& name, char conversion) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return conversion == 'r' ? py_repr(*it) : py_str(*it);
  });
}

// ---- lines and whitespace -------------------------------------------------------------

namespace {

// The bytes a line break can begin with.
constexpr auto kMayBreak = [] {
  std::array<bool, 256> may{};
  for (int byte : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2}) may[byte] = true;
  return may;
}();

#if defined(__SSE2__)
// A mask of the sixteen bytes at `bytes` that may begin a line break (bit k
// for byte k): those in 0x0A-0x0D or 0x1C-0x1E, 0xC2 and 0xE2, the set of
// kMayBreak, found by a few vector comparisons.
unsigned line_break_candidates(const char* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // Bytes within [low, low + span], unsigned: moved down by low, at most span.
  const auto within = [&](char low, char span) {
    const __m128i moved = _mm_sub_epi8(block, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(moved, _mm_set1_epi8(span)), moved);
  };
  const __m128i controls = _mm_or_si128(within(0x0A, 3), within(0x1C, 2));
  const __m128i leads = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(0xC2))),
                                     _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(0xE2))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(controls, leads)));
}
#else
// Whether none of the eight bytes at `bytes` may begin a line break: no
// byte below 0x1F, 0xC2 or 0xE2, tested at once as one word (a byte's high
// bit in `found` marks a byte that may).
bool no_line_break_candidate(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  const auto below = [&](std::uint64_t v, std::uint64_t n) { return (v - kOnes * n) & ~v & kHighs; };
  return (below(word, 0x1F) | below(word ^ (kOnes * 0xC2), 1) | below(word ^ (kOnes * 0xE2), 1)) == 0;
}
#endif

// The position of the first byte at or after `from` that may begin a line
// break, text.size() when there is none. Most bytes of a text are passed
// over a block at a time.
std::size_t next_line_break_candidate(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  for (; from + 16 <= text.size(); from += 16) {
    if (const unsigned found = line_break_candidates(text.data() + from)) return from + std::countr_zero(found);
  }
#endif
  while (from < text.size() && !kMayBreak[static_cast<unsigned char>(text[from])]) {
#if !defined(__SSE2__)
    if (from + 8 <= text.size() && no_line_break_candidate(text.data() + from)) {
      from += 8;
      continue;
    }
#endif
    ++from;
  }
  return from;
}

// The length of the line break at `at`, 0 when the byte there begins none.
std::size_t line_break_length(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte == '\n' || byte == '\v' || byte == '\f' || byte == 0x1C || byte == 0x1D || byte == 0x1E) return 1;
  if (byte == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  if (text.substr(at, 2) == "\xC2\x85") return 2;  // U+0085
  if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9") return 3;  // U+2028, U+2029
  return 0;
}

}  // namespace

std::vector<std::string_view> splitlines_views(std::string_view text, bool keepends) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = next_line_break_candidate(text, 0); at < text.size();) {
    const std::size_t eol = line_break_length(text, at);
    if (eol == 0) {
      at = next_line_break_candidate(text, at + 1);
      continue;
    }
    lines.push_back(text.substr(start, at - start + (keepends ? eol : 0)));
    start = at + eol;
    at = next_line_break_candidate(text, start);
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> splitlines(std::string_view text, bool keepends) {
  const std::vector<std::string_view> views = splitlines_views(text, keepends);
  return {views.begin(), views.end()};
}

// A break is settled once the three bytes from its first one are there (the
// longest break, U+2028, has three) or nothing more is to come.
void LineBreakScanner::scan(std::string_view text, bool last, const OnBreak& on_break) {
  std::size_t at = next_line_break_candidate(text, 0);
  while (at < text.size()) {
    if (!last && at + 3 > text.size()) break;
    const std::size_t eol = line_break_length(text, at);
    if (eol == 0) {
      at = next_line_break_candidate(text, at + 1);
      continue;
    }
    on_break(base_ + at + eol);
    at = next_line_break_candidate(text, at + eol);
  }
  at = std::min(at, text.size());
  base_ += at;
  held_.assign(text.substr(at));
}

void LineBreakScanner::feed(std::string_view piece, const OnBreak& on_break) {
  if (held_.empty()) {
    scan(piece, false, on_break);
    return;
  }
  joined_.assign(held_);
  joined_.append(piece);
  scan(joined_, false, on_break);
}

void LineBreakScanner::finish(const OnBreak& on_break) {
  joined_.swap(held_);
  held_.clear();
  scan(joined_, true, on_break);
  joined_.clear();
}

std::string_view py_strip_view(std::string_view text) { return strip_spaces(text, true, true); }
std::string py_strip(std::string_view text) { return std::string(strip_spaces(text, true, true)); }
std::string py_lstrip(std::string_view text) { return std::string(strip_spaces(text, true, false)); }
std::string py_rstrip(std::string_view text) { return std::string(strip_spaces(text, false, true)); }
std::string py_strip(std::string_view text, std::string_view chars) {
  return std::string(strip_if(text, true, true, in_set(chars)));
}
std::string py_lstrip(std::string_view text, std::string_view chars) {
  return std::string(strip_if(text, true, false, in_set(chars)));
}
std::string py_rstrip(std::string_view text, std::string_view chars) {
  return std::string(strip_if(text, false, true, in_set(chars)));
}

std::optional<long long> py_int(std::string_view text) {
  const std::string trimmed = py_strip(text);
  std::string_view rest(trimmed);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '_' || rest.back() == '_') return std::nullopt;
  // The magnitude is gathered as a negative number, which reaches the
  // smallest long long too.
  long long value = 0;
  constexpr long long lowest = std::numeric_limits<long long>::min();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '_' && rest[i - 1] != '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == lowest) return std::nullopt;
  return -value;
}

std::vector<std::string> py_split(std::string_view text) {
  std::vector<std::string> pieces;
  std::optional<std::size_t> start;
  for_each_unit(text, [&](const Unit& unit, std::size_t pos) {
    if (!is_space(unit.cp)) {
      if (!start) start = pos;
      return;
    }
    if (start) pieces.emplace_back(text.substr(*start, pos - *start));
    start.reset();
  });
  if (start) pieces.emplace_back(text.substr(*start));
  return pieces;
}

// ---- letter case -----------------------------------------------------------------------

namespace {

// The root locale's full case mapping of well-formed UTF-8, appended to `out`
// as ICU writes it (no UTF-16 copy in between).
void append_icu_case(std::string_view text, bool upper, std::string& out) {
  icu::StringByteSink<std::string> sink(&out);
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (upper) icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  else icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
}

// Maps a well-formed run piece by piece. A mapping depends on its context
// only through the final-sigma rule, and a blank or a line feed (neither
// cased nor case-ignorable) ends any context: so the run is cut after each,
// pieces of ASCII alone are mapped byte by byte (many at once) and only the
// others go through ICU, which is what makes lowering a whole diff cheap.
void append_case_mapped(std::string_view run, bool upper, std::string& out) {
  const char first = upper ? 'a' : 'A';
  std::size_t ascii_from = 0;   // ASCII pieces from here on are not written yet
  std::size_t piece_start = 0;
  bool ascii = true;
  auto write_ascii = [&](std::size_t end) {
    const std::size_t at = out.size();
    out.append(run.substr(ascii_from, end - ascii_from));
    for (std::size_t k = at; k < out.size(); ++k) {
      if (static_cast<unsigned char>(out[k] - first) < 26) out[k] = static_cast<char>(out[k] ^ 0x20);
    }
  };
  for (std::size_t i = 0; i < run.size(); ++i) {
    const auto byte = static_cast<unsigned char>(run[i]);
    ascii = ascii && byte < 0x80;
    if (byte != ' ' && byte != '\n' && i + 1 < run.size()) continue;
    if (!ascii) {
      write_ascii(piece_start);
      append_icu_case(run.substr(piece_start, i + 1 - piece_start), upper, out);
      ascii_from = i + 1;
    }
    piece_start = i + 1;
    ascii = true;
  }
  write_ascii(run.size());
}

// A stray byte stands for itself, as an escaped surrogate has no case.
void append_case_mapped_units(std::string_view text, bool upper, std::string& out) {
  std::size_t run_start = 0;
  for_each_unit(text, [&](const Unit& unit, std::size_t pos) {
    if (unit.valid) return;
    append_case_mapped(text.substr(run_start, pos - run_start), upper, out);
    out += text.substr(pos, unit.size);
    run_start = pos + unit.size;
  });
  append_case_mapped(text.substr(run_start), upper, out);
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight ASCII bytes with the letters from `first` to `first` + 25 switched
// in case: a byte's top bit, after adding 0x80 - bound, tells whether it is at
// least the bound (no carry crosses bytes below 0x80).
std::uint64_t switch_ascii_case(std::uint64_t word, unsigned char first) {
  const std::uint64_t from_first = word + (0x80 - first) * kEveryByte;
  const std::uint64_t past_last = word + (0x80 - first - 26) * kEveryByte;
  return word ^ (((from_first & ~past_last) & kHighBits) >> 2);
}

// Appends bytes with their ASCII letters mapped: eight at a time when all
// are ASCII, one by one otherwise (the other bytes are copied as they are).
void append_ascii_case_mapped(std::string_view ascii, bool upper, std::string& out, bool ascii_only = true) {
  const unsigned char first = upper ? 'a' : 'A';
  const std::size_t at = out.size();
  out.resize(at + ascii.size());
  char* to = out.data() + at;
  std::size_t i = 0;
  for (; ascii_only && i + 8 <= ascii.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, ascii.data() + i, 8);
    word = switch_ascii_case(word, first);
    std::memcpy(to + i, &word, 8);
  }
  for (; i < ascii.size(); ++i) {
    const auto byte = static_cast<unsigned char>(ascii[i]);
    to[i] = static_cast<char>(static_cast<unsigned char>(byte - first) < 26 ? byte ^ 0x20 : byte);
  }
}

// The position of the first byte at or after `from` that is not ASCII, or the size.
std::size_t next_non_ascii(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & kHighBits) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

bool ends_case_context(char c) { return c == ' ' || c == '\n'; }

// Whether the case mapping leaves every character beyond ASCII in a piece as
// it is (most letters of a word already in lower case, or of a script without
// case): then no such character has a context to look at either, as only
// characters that change do (the final sigma), and the piece needs no ICU.
bool keeps_other_characters(std::string_view piece, bool upper) {
  const UProperty changes = upper ? UCHAR_CHANGES_WHEN_UPPERCASED : UCHAR_CHANGES_WHEN_LOWERCASED;
  for (std::size_t at = next_non_ascii(piece, 0); at < piece.size(); at = next_non_ascii(piece, at)) {
    const Unit unit = next_unit(piece, at);
    if (!unit.valid || u_hasBinaryProperty(static_cast<UChar32>(unit.cp), changes)) return false;
    at += unit.size;
  }
  return true;
}

// Mostly ASCII, most texts are mapped in long ASCII stretches; a blank or a
// line feed ends every case context and every UTF-8 sequence, so only the
// piece between the blanks or line feeds around each non-ASCII byte goes
// the long way.
void append_py_case(std::string_view text, bool upper, std::string& out) {
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t other = next_non_ascii(text, done);
    if (other == text.size()) break;
    std::size_t piece_start = other;
    while (piece_start > done && !ends_case_context(text[piece_start - 1])) --piece_start;
    std::size_t piece_end = other;
    while (piece_end < text.size() && !ends_case_context(text[piece_end])) ++piece_end;
    piece_end = std::min(piece_end + 1, text.size());
    append_ascii_case_mapped(text.substr(done, piece_start - done), upper, out);
    const std::string_view piece = text.substr(piece_start, piece_end - piece_start);
    if (keeps_other_characters(piece, upper)) {
      append_ascii_case_mapped(piece, upper, out, /*ascii_only=*/false);
    } else {
      append_case_mapped_units(piece, upper, out);
    }
    done = piece_end;
  }
  append_ascii_case_mapped(text.substr(done), upper, out);
}

std::string py_case(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  append_py_case(text, upper, out);
  return out;
}

}  // namespace

std::string py_lower(std::string_view text) { return py_case(text, false); }
void append_py_lower(std::string_view text, std::string& out) { append_py_case(text, false, out); }
std::string py_upper(std::string_view text) { return py_case(text, true); }

// ---- code points -----------------------------------------------------------------------

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for_each_unit(text, [&](const Unit&, std::size_t) { ++count; });
  return count;
}

std::u32string code_points(std::string_view text) {
  std::u32string result;
  for_each_unit(text, [&](const Unit& unit, std::size_t) { result += unit.cp; });
  return result;
}

std::string cut_code_points(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < n && pos < text.size(); ++taken) pos += next_unit(text, pos).size;
  return std::string(text.substr(0, pos));
}

std::string last_code_points(std::string_view text, std::size_t n) {
  const std::size_t count = code_point_count(text);
  if (count <= n) return std::string(text);
  std::size_t pos = 0;
  for (std::size_t skipped = 0; skipped < count - n; ++skipped) pos += next_unit(text, pos).size;
  return std::string(text.substr(pos));
}

void append_utf8(std::string& out, char32_t code_point) {
  const auto byte = [&](char32_t value) { out += static_cast<char>(value); };
  if (code_point < 0x80) {
    byte(code_point);
  } else if (code_point < 0x800) {
    byte(0xC0 | (code_point >> 6));
    byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    byte(0xE0 | (code_point >> 12));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  } else {
    byte(0xF0 | (code_point >> 18));
    byte(0x80 | ((code_point >> 12) & 0x3F));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
}

std::size_t valid_utf8_length(std::string_view text) {
  for (std::size_t pos = next_non_ascii(text, 0); pos < text.size();) {
    const Unit unit = next_unit(text, pos);
    if (!unit.valid) return pos;
    pos = next_non_ascii(text, pos + unit.size);
  }
  return text.size();
}

bool is_valid_utf8(std::string_view text) { return valid_utf8_length(text) == text.size(); }

std::size_t utf8_character_length(std::string_view text, std::size_t at) {
  const Unit unit = next_unit(text, at);
  return unit.valid ? unit.size : 0;
}

std::size_t character_boundary_from(std::string_view text, std::size_t at) {
  for (int skipped = 0; skipped < 3 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
       ++skipped)
    ++at;
  return at;
}

std::size_t character_boundary_before(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  // A character is at most four bytes: its start lies within the three
  // bytes before `at`, so ICU looks at those alone (and its indices stay small).
  const std::size_t window = std::min<std::size_t>(at, 3);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data() + at - window);
  auto i = static_cast<std::int32_t>(window);
  U8_SET_CP_START(data, 0, i);
  return at - window + static_cast<std::size_t>(i);
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);  // an ill-formed sequence is passed over as a whole
    if (c < 0)
      text += "\xEF\xBF\xBD";
    else
      text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return text;
}

std::string universal_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace rirorer::core
