#include "services/git/helper/detail/search_term_scorers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/core/pytext.hpp"

namespace rirorer::services::git::helper {

namespace {

// Sorted, for a binary search.
constexpr std::array<std::string_view, 18> SEARCH_TERM_STOP_WORDS = {
    "a", "an", "and", "are", "at", "but", "by", "for", "in", "is", "of", "on", "or", "the", "to", "was", "were", "with"};
static_assert(std::is_sorted(SEARCH_TERM_STOP_WORDS.begin(), SEARCH_TERM_STOP_WORDS.end()));

// The declarations the function scorer looks for, each "[+-].*?<keyword>\s+(\w+)" caselessly.
struct IdentifierPattern {
  std::string_view keyword;
  std::string_view type;         // as it stands in "Exact <type> match: ..."
  std::string_view capitalised;  // as it starts "<Type> contains '...': ..."
};

constexpr std::array<IdentifierPattern, 6> IDENTIFIER_PATTERNS = {{{"def", "function", "Function"},
                                                                   {"class", "class", "Class"},
                                                                   {"function", "function", "Function"},
                                                                   {"const", "constant", "Constant"},
                                                                   {"let", "variable", "Variable"},
                                                                   {"var", "variable", "Variable"}}};

constexpr std::array<std::string_view, 5> CODE_CONTEXT_NAMES = {
    "Code identifier", "Function definition", "Class definition", "Variable assignment", "Import statement"};

// A pattern that matches exactly `text`: a backslash before every ASCII
// character that is not a letter or digit (such an escape is always literal).
std::string escape_for_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    if (byte < 0x80 && !alnum) out += '\\';
    out += c;
  }
  return out;
}

// The bytes of the well-formed character at `at`, 0 when none starts there.
std::size_t character_length(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : core::utf8_character_length(text, at);
}

// The length of the run of characters at `at` that are in a class.
template <class InClass>
std::size_t run_length(std::string_view text, std::size_t at, InClass in_class) {
  std::size_t end = at;
  while (end < text.size()) {
    const std::size_t length = character_length(text, end);
    if (length == 0 || !in_class(text.substr(end, length))) break;
    end += length;
  }
  return end - at;
}

std::size_t word_run_length(std::string_view text, std::size_t at) { return run_length(text, at, is_word_character); }
std::size_t space_run_length(std::string_view text, std::size_t at) { return run_length(text, at, is_space_character); }

// Where `keyword` (lower-case ASCII letters) ends when it stands at `at` in
// any case, as a caseless pattern sees it ("s" also matches "ſ" and "k" the
// Kelvin sign, their other cases beyond ASCII); npos when it does not.
std::size_t caseless_keyword_end(std::string_view text, std::size_t at, std::string_view keyword) {
  for (const char letter : keyword) {
    if (at < text.size() && (text[at] | 0x20) == letter) {
      ++at;
    } else if (letter == 's' && text.substr(at, 2) == "\xC5\xBF") {
      at += 2;
    } else if (letter == 'k' && text.substr(at, 3) == "\xE2\x84\xAA") {
      at += 3;
    } else {
      return std::string_view::npos;
    }
  }
  return at;
}

bool holds_text(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void add_points(MatchScore& result, std::int64_t points, std::string text) {
  result.score += points;
  result.matches.push_back(std::move(text));
}

bool is_sign(char c) { return c == '+' || c == '-'; }

// The first position at or after `from` whose byte `test` accepts, the size
// when there is none. Diffs are long and the bytes looked for rare, so where
// SSE2 is there (every x86-64 processor) `block` gives at once the mask of
// the sixteen bytes at a place that `test` accepts (bit k for byte k).
template <class Block, class Test>
std::size_t find_byte(std::string_view text, std::size_t from, Block block, Test test) {
#if defined(__SSE2__)
  for (; from + 16 <= text.size(); from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    if (const auto found = static_cast<unsigned>(block(bytes))) return from + std::countr_zero(found);
  }
#else
  (void)block;
#endif
  while (from < text.size() && !test(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

// The first sign ("+" or "-") at or after `at`, or the end.
std::size_t next_sign(std::string_view diff, std::size_t at) {
  return find_byte(
      diff, at,
      [](auto bytes) {
#if defined(__SSE2__)
        return _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))));
#else
        return bytes;
#endif
      },
      [](unsigned char byte) { return is_sign(static_cast<char>(byte)); });
}

// What a run of "." matches from `from` on: the rest of the line, up to a
// line feed or a byte outside well-formed UTF-8 (no pattern character
// matches one) or the end. Most lines are ASCII alone: the first line feed
// or byte beyond ASCII is found a block at a time, and only a line with such
// a byte is decoded, from that byte on.
std::string_view rest_of_line(std::string_view diff, std::size_t from) {
  const std::size_t stop = find_byte(
      diff, from,
      [](auto bytes) {
#if defined(__SSE2__)
        return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), bytes));
#else
        return bytes;
#endif
      },
      [](unsigned char byte) { return byte == '\n' || byte >= 0x80; });
  if (stop == diff.size() || diff[stop] == '\n') return diff.substr(from, stop - from);
  const std::size_t line_end = std::min(diff.find('\n', stop), diff.size());
  return diff.substr(from, stop - from + core::valid_utf8_length(diff.substr(stop, line_end - stop)));
}

// Whether one of "def", "class", "function", "const", "let" and "var" ends
// just before the blank at `blank` (by its last letter, "t" ends two).
bool declaration_keyword_ends_at(std::string_view line, std::size_t blank) {
  const std::string_view before = line.substr(0, blank);
  if (before.empty()) return false;
  switch (before.back()) {
    case 'f': return before.ends_with("def");
    case 's': return before.ends_with("class");
    case 'n': return before.ends_with("function");
    case 't': return before.ends_with("const") || before.ends_with("let");
    case 'r': return before.ends_with("var");
    default: return false;
  }
}

// The first blank at or after `from` that a declaration keyword may end: one
// after "f", "s", "n", "t" or "r", the keywords' last letters; the size when
// none. Most blanks of a line are not after one, and a block at a time
// passes over them (with SSE2).
std::size_t next_keyword_blank(std::string_view line, std::size_t from) {
  from = std::max<std::size_t>(from, 1);  // a blank that begins the line ends no keyword
#if defined(__SSE2__)
  for (; from + 16 <= line.size(); from += 16) {
    const char* at = line.data() + from;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    __m128i after_last_letter = _mm_cmpeq_epi8(before, _mm_set1_epi8('f'));
    for (const char letter : {'s', 'n', 't', 'r'})
      after_last_letter = _mm_or_si128(after_last_letter, _mm_cmpeq_epi8(before, _mm_set1_epi8(letter)));
    const __m128i blanks = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), after_last_letter);
    if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(blanks))) return from + std::countr_zero(found);
  }
#endif
  const auto ends_keyword = [](char c) { return c == 'f' || c == 's' || c == 'n' || c == 't' || c == 'r'; };
  while (from < line.size() && !(line[from] == ' ' && ends_keyword(line[from - 1]))) ++from;
  return from;
}

}  // namespace

std::vector<std::string> _extract_search_terms(std::string_view search_string) {
  static const regex::Regex separator(R"([^\w\-\.]+)");
  std::vector<std::string> terms;
  for (std::string& piece : separator.split(core::py_strip(search_string))) {
    if (core::code_point_count(piece) <= 2) continue;
    if (std::binary_search(SEARCH_TERM_STOP_WORDS.begin(), SEARCH_TERM_STOP_WORDS.end(), core::py_lower(piece)))
      continue;
    terms.push_back(std::move(piece));
  }
  return terms;
}

SearchQuery::SearchQuery(std::string search_string, std::vector<std::string> search_terms)
    : search_string_(std::move(search_string)),
      terms_(std::move(search_terms)),
      lowered_search_string_(core::py_lower(search_string_)) {
  const regex::Flags caseless{.case_insensitive = true};
  for (const std::string& term : terms_) {
    lowered_terms_.push_back(core::py_lower(term));
    term_word_patterns_.emplace_back(R"(\b)" + escape_for_pattern(term) + R"(\b)", caseless);
  }
  const std::string escaped = escape_for_pattern(search_string_);
  for (const std::string& pattern : {R"(\b)" + escaped + R"(\b)", R"(def\s+.*)" + escaped, R"(class\s+.*)" + escaped,
                                     escaped + R"(\s*=)", "import.*" + escaped})
    code_context_patterns_.emplace_back(pattern, caseless);
}

MatchScore search_in_message(std::string_view commit_message, const SearchQuery& query) {
  MatchScore result;
  if (holds_text(core::py_lower(commit_message), query.lowered_search_string()))
    add_points(result, 8, "Exact match in message: '" + query.search_string() + "'");
  for (std::size_t i = 0; i < query.terms().size(); ++i)
    if (query.term_word_patterns()[i].search(commit_message))
      add_points(result, 3, "Message contains: '" + query.terms()[i] + "'");
  return result;
}

MatchScore search_in_files(std::string_view commit_diff, const SearchQuery& query) {
  static const regex::Regex file_header(R"(diff --git a/(.*?) b/)");
  MatchScore result;
  file_header.for_each_match(commit_diff, [&](const regex::Match& match) {
    const std::string path(match.group(1));
    const std::string lowered = core::py_lower(path);
    if (holds_text(lowered, query.lowered_search_string())) add_points(result, 6, "File path match: " + path);
    for (std::size_t i = 0; i < query.terms().size(); ++i)
      if (holds_text(lowered, query.lowered_terms()[i]))
        add_points(result, 2, "File contains term '" + query.terms()[i] + "': " + path);
  });
  return result;
}

MatchScore search_in_functions(std::string_view commit_diff, const SearchQuery& query) {
  MatchScore result;
  for (const IdentifierPattern& kind : IDENTIFIER_PATTERNS) {
    for (std::string_view name : caseless_declaration_names(commit_diff, kind.keyword)) {
      const std::string identifier(name);
      const std::string lowered = core::py_lower(identifier);
      const std::string type(kind.type);
      if (lowered == query.lowered_search_string())
        add_points(result, 8, "Exact " + type + " match: " + identifier);
      else if (holds_text(lowered, query.lowered_search_string()))
        add_points(result, 4, "Partial " + type + " match: " + identifier);
      for (std::size_t i = 0; i < query.terms().size(); ++i)
        if (holds_text(lowered, query.lowered_terms()[i]))
          add_points(result, 2, std::string(kind.capitalised) + " contains '" + query.terms()[i] + "': " + identifier);
    }
  }
  return result;
}

MatchScore search_in_content(std::string_view commit_diff, const SearchQuery& query) {
  MatchScore result;
  if (holds_text(core::py_lower(commit_diff), query.lowered_search_string()))
    add_points(result, 10, "Exact match: '" + query.search_string() + "'");
  for (std::size_t i = 0; i < query.terms().size(); ++i) {
    std::int64_t term_count = 0;
    query.term_word_patterns()[i].for_each_match(commit_diff, [&](const regex::Match&) { ++term_count; });
    if (term_count > 0)
      add_points(result, 2 * term_count,
                 "Term '" + query.terms()[i] + "': " + std::to_string(term_count) + " occurrences");
  }
  for (std::size_t i = 0; i < CODE_CONTEXT_NAMES.size(); ++i)
    if (query.code_context_patterns()[i].search(commit_diff))
      add_points(result, 5, std::string(CODE_CONTEXT_NAMES[i]) + " match");
  return result;
}

// The pattern's matches found by a scan, as the pattern engine finds them:
// a sign not followed by a sign, then the rest of its line; a sign with
// nothing after it starts no match. The search goes on where a match ends.
std::vector<std::string_view> changed_line_captures(std::string_view diff) {
  std::vector<std::string_view> captures;
  for (std::size_t at = next_sign(diff, 0); at < diff.size(); at = next_sign(diff, at)) {
    const std::size_t from = at + 1;
    if (from < diff.size() && is_sign(diff[from])) {
      at = from;  // no match here; the next sign may start one
      continue;
    }
    const std::string_view rest = rest_of_line(diff, from);
    if (!rest.empty()) captures.push_back(rest);
    at = from + rest.size();
  }
  return captures;
}

// Both declaration patterns, "[+-].*?<keyword><spacing>(\w+)", found by a scan
// as the pattern engine finds them: from a sign, the first name that
// `first_name` finds on the rest of its line (a keyword there, its spacing and
// a name; a view into the diff); the search goes on after the name. When a
// sign's line holds no name, no later sign on it does either.
template <class FirstName>
std::vector<std::string_view> signed_line_names(std::string_view diff, FirstName first_name) {
  std::vector<std::string_view> names;
  for (std::size_t at = next_sign(diff, 0); at < diff.size(); at = next_sign(diff, at)) {
    const std::string_view line = rest_of_line(diff, at + 1);
    at = at + 1 + line.size();
    if (const std::string_view name = first_name(diff, line); !name.empty()) {
      names.push_back(name);
      at = static_cast<std::size_t>(name.data() - diff.data()) + name.size();
    }
  }
  return names;
}

std::vector<std::string_view> declared_identifiers(std::string_view diff) {
  // Each keyword ends with its one blank, and none ends another: the first
  // blank that ends a keyword and has a name after it marks the first place.
  std::vector<std::string_view> identifiers = signed_line_names(diff, [](std::string_view, std::string_view line) {
    for (std::size_t blank = next_keyword_blank(line, 1); blank < line.size();
         blank = next_keyword_blank(line, blank + 1)) {
      if (!declaration_keyword_ends_at(line, blank)) continue;
      if (const std::size_t length = word_run_length(line, blank + 1); length > 0)
        return line.substr(blank + 1, length);
    }
    return std::string_view();
  });
  std::sort(identifiers.begin(), identifiers.end());
  identifiers.erase(std::unique(identifiers.begin(), identifiers.end()), identifiers.end());
  return identifiers;
}

std::vector<std::string_view> caseless_declaration_names(std::string_view diff, std::string_view keyword) {
  // The keyword in any case, white space (which may run on over line ends) and a name.
  return signed_line_names(diff, [&](std::string_view text, std::string_view line) {
    const auto line_at = static_cast<std::size_t>(line.data() - text.data());
    for (std::size_t p = 0; p < line.size(); ++p) {
      const std::size_t keyword_end = caseless_keyword_end(line, p, keyword);
      if (keyword_end == std::string_view::npos) continue;
      const std::size_t spaces = space_run_length(text, line_at + keyword_end);
      if (spaces == 0) continue;
      const std::size_t name_at = line_at + keyword_end + spaces;
      if (const std::size_t length = word_run_length(text, name_at); length > 0) return text.substr(name_at, length);
    }
    return std::string_view();
  });
}

double calculate_similarity(const TermCounts& query_counts, TokenInterner& interner, std::string_view commit_diff) {
  if (core::py_strip_view(commit_diff).empty()) return 0.0;
  if (query_counts.empty()) return 0.0;  // what the cosine gives a text without tokens
  // The stripped changed lines that are not empty, counted as joined by blanks.
  std::vector<std::string_view> lines;
  for (std::string_view capture : changed_line_captures(commit_diff)) {
    const std::string_view line = core::py_strip_view(capture);
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) return 0.0;
  return 3.0 * tfidf_cosine(query_counts, interner.count(lines));
}

MatchScore _search_in_message(std::string_view commit_message, std::string_view search_string,
                              const std::vector<std::string>& search_terms) {
  return search_in_message(commit_message, SearchQuery(std::string(search_string), search_terms));
}

MatchScore _search_in_files(std::string_view commit_diff, std::string_view search_string,
                            const std::vector<std::string>& search_terms) {
  return search_in_files(commit_diff, SearchQuery(std::string(search_string), search_terms));
}

MatchScore _search_in_functions(std::string_view commit_diff, std::string_view search_string,
                                const std::vector<std::string>& search_terms) {
  return search_in_functions(commit_diff, SearchQuery(std::string(search_string), search_terms));
}

MatchScore _search_in_content(std::string_view commit_diff, std::string_view search_string,
                              const std::vector<std::string>& search_terms) {
  return search_in_content(commit_diff, SearchQuery(std::string(search_string), search_terms));
}

double _calculate_similarity(std::string_view search_string, std::string_view commit_diff) {
  TokenInterner interner;
  const TermCounts query_counts = interner.count(search_string);
  return calculate_similarity(query_counts, interner, commit_diff);
}

}  // namespace rirorer::services::git::helper
