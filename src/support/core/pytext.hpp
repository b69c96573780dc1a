#pragma once
// Texts rendered the way Python renders them. Log lines, error messages and
// request bodies of this system read as Python would have written them, so
// every caller builds them from these helpers rather than by hand.
//
// Text is UTF-8. A byte that is not part of a well-formed UTF-8 sequence is
// treated like Python's "surrogateescape" decoding treats it: as one code
// point of its own (U+DC80..U+DCFF), never whitespace, never printable.
// The JSON-valued helpers (repr of a value, json.dumps, str() of a value)
// are in pytext_json.hpp.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::core {

class Clock;

// ---- repr / str ------------------------------------------------------------------

// repr() of a str: 'text' (or "text" when it holds ' but no "), with \\, the
// quote, \n \r \t and other control characters escaped; printable non-ASCII
// characters stay as they are, non-printable ones become \xNN, \uNNNN or \UNNNNNNNN.
std::string py_repr(std::string_view text);
// Exact matches, so that a literal does not pick the JSON overload.
inline std::string py_repr(const std::string& text) { return py_repr(std::string_view(text)); }
inline std::string py_repr(const char* text) { return py_repr(std::string_view(text)); }

// repr() of a list of str: "['api', 'web']", "[]" for none.
std::string py_list_repr(const std::vector<std::string>& items);

// shlex.quote(): the text as one word of a POSIX shell command line, as it
// is where it holds only letters, digits and @%+=:,./_- (ASCII), else in
// single quotes, each ' written '"'"'; '' for the empty text. For a command
// the system shows a person to run, never for one it runs itself.
std::string shlex_quote(std::string_view text);

// An optional text that is given and not empty (Python's truth of a str or None).
inline bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

// repr() (and str()) of a float: shortest text that reads back as the same
// value, "1.0", "0.5", "1e-05", "1e+16", "inf", "nan".
std::string py_float_repr(double value);

// round(value, ndigits) of a float (0 to 300 places), from the exact binary
// value, an exact tie to the even digit (0.125 gives 0.12); infinities and
// NaN come back as they are.
double py_round(double value, int ndigits);

// str() of a bool.
constexpr std::string_view py_bool_text(bool value) { return value ? "True" : "False"; }

// ---- str.format --------------------------------------------------------------------

// str.format(**values) with named fields: "{name}", "{name!s}", "{name!r}",
// "{{" and "}}". A name not in `values` is a KeyError whose message is the
// name's repr; positional fields, attribute or index access, format specs and
// malformed templates are an InvalidValueError.
std::string str_format(std::string_view tmpl, const std::map<std::string, std::string>& values);

// ---- lines and whitespace -------------------------------------------------------------

// str.splitlines(): splits at \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085,
// U+2028 and U+2029. A trailing line break gives no empty last line; "" gives none.
std::vector<std::string> splitlines(std::string_view text, bool keepends = false);

// str.strip() / lstrip() / rstrip() without an argument: removes Unicode
// whitespace as str.isspace() sees it (including U+00A0, U+3000, U+2028).
std::string py_strip(std::string_view text);
// The same, as the part of `text` it keeps.
std::string_view py_strip_view(std::string_view text);
std::string py_lstrip(std::string_view text);
std::string py_rstrip(std::string_view text);
// ... with an argument: removes the code points that occur in `chars`.
std::string py_strip(std::string_view text, std::string_view chars);
std::string py_lstrip(std::string_view text, std::string_view chars);
std::string py_rstrip(std::string_view text, std::string_view chars);

// str.split() without an argument: the pieces between runs of whitespace (as
// str.isspace() sees it), none empty.
std::vector<std::string> py_split(std::string_view text);

// int() of a str in base 10: white space around, an optional sign, ASCII
// digits with single underscores between them ("1_000"). Nothing where int()
// would raise, or when the value does not fit.
std::optional<long long> py_int(std::string_view text);

// ---- letter case -----------------------------------------------------------------------

// str.lower(): Unicode's full lower-case mapping, one character possibly
// becoming several ("İ" gives "i̇"), a capital sigma at the end of a word
// becoming the final form.
std::string py_lower(std::string_view text);
// The same, appended to `out` (a buffer kept between texts).
void append_py_lower(std::string_view text, std::string& out);
// str.upper(): Unicode's full upper-case mapping ("ß" gives "SS").
std::string py_upper(std::string_view text);

// ---- code points -----------------------------------------------------------------------

// len() of the text as a str.
std::size_t code_point_count(std::string_view text);
// The characters of the text as a str: one code point each, a byte outside a
// well-formed sequence as its escaped surrogate (U+DC80..U+DCFF).
std::u32string code_points(std::string_view text);
// text[:n]: the first n code points; never ends inside a UTF-8 sequence.
std::string cut_code_points(std::string_view text, std::size_t n);
// text[-n:] (the whole text when it is shorter): the last n code points.
std::string last_code_points(std::string_view text, std::size_t n);
// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The length of the longest well-formed prefix of `text`.
std::size_t valid_utf8_length(std::string_view text);
// The bytes of the well-formed character at `at` (below text.size()), 0
// when none starts there.
std::size_t utf8_character_length(std::string_view text, std::size_t at);
// Where a text cut at `at` (at most text.size()) begins without half a
// character: `at` moved past the UTF-8 continuation bytes there, at most
// three (a longer run holds no character to keep whole).
std::size_t character_boundary_from(std::string_view text, std::size_t at);
// Where a text cut to its first `at` bytes (at most text.size()) ends
// without half a character: `at` moved back to the start of the
// well-formed character that the byte at `at` continues, at most three
// bytes; `at` itself where that byte starts a character or continues none.
std::size_t character_boundary_before(std::string_view text, std::size_t at);
// bytes.decode("utf-8", "replace"): each ill-formed sequence (its maximal
// subpart) becomes U+FFFD; the rest stays as it is.
std::string replace_invalid_utf8(std::string_view bytes);
// CR LF and a lone CR each become LF, as a file read with universal newlines.
std::string universal_newlines(std::string_view text);
// Appends the UTF-8 form of one code point (up to U+10FFFF; a surrogate is
// written in the same three-byte pattern, unchecked).
void append_utf8(std::string& out, char32_t code_point);

// ---- ISO 8601 time stamps ---------------------------------------------------------------

enum class IsoTimespec {
  Auto,          // microseconds, left out when zero
  Milliseconds,  // always three digits, truncated
  Microseconds,  // always six digits
};

struct IsoOptions {
  IsoTimespec timespec = IsoTimespec::Auto;
  bool zulu = false;  // "Z" instead of "+00:00"
};

// datetime.isoformat() of the time as an aware UTC datetime:
// "2025-01-31T22:59:59.123456+00:00"; with zulu and milliseconds
// "2025-01-31T22:59:59.123Z". Sub-microsecond parts are truncated.
std::string iso_format(std::chrono::system_clock::time_point when, IsoOptions options = {});
// iso_format of the clock's current time.
std::string utc_now_iso(const Clock& clock, IsoOptions options = {});

// time.strftime(format) of the time in this machine's local time zone (TZ);
// whole seconds.
std::string local_strftime(std::chrono::system_clock::time_point when, const char* format);

// datetime.fromisoformat() as of Python 3.11: calendar or ISO week dates, with
// or without separators, any single character between date and time, time
// as HH, HH:MM, HH:MM:SS or their compact forms with an optional fraction of
// a second ("." or ","; digits past the sixth are dropped), and "Z" or an offset
// (+HH, +HH:MM, +HH:MM:SS[.ffffff] or compact). A text without an offset is
// taken as UTC. Any other text, or a time the system clock cannot hold, is
// an InvalidValueError.
std::chrono::system_clock::time_point parse_iso_datetime(std::string_view text);

// The same reading, with the date and time of day kept as written and the
// zone designator given apart (absent when the text has none): what a naive
// reading of the wall clock in the text sees.
struct IsoDateTimeParts {
  std::chrono::sys_time<std::chrono::microseconds> written;
  std::optional<std::chrono::microseconds> offset;
};
IsoDateTimeParts parse_iso_datetime_parts(std::string_view text);

}  // namespace rirorer::core
