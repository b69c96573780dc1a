#include "ai_v2/ai_tools/relative_indenter.hpp"

#include <algorithm>

#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

constexpr char32_t kOutdentArrow = U'\u2190';

bool is_cr_or_lf(char32_t c) { return c == U'\r' || c == U'\n'; }

// The line without the CR and LF characters at its end.
std::u32string_view without_line_end(std::u32string_view line) {
  while (!line.empty() && is_cr_or_lf(line.back())) line.remove_suffix(1);
  return line;
}

// The length of the white space that starts the line's text before its end.
std::size_t indentation_length(std::u32string_view line) {
  const std::u32string_view body = without_line_end(line);
  std::size_t n = 0;
  while (n < body.size() && core::is_white_space(body[n])) ++n;
  return n;
}

// The relative form of a text that does not hold the marker.
std::u32string relative_form(std::u32string_view text, char32_t marker) {
  std::u32string out;
  out.reserve(text.size() + text.size() / 4);
  std::u32string_view prev_indent;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = core::line_end(text, start);
    const std::u32string_view line = text.substr(start, end - start);
    start = end;
    const std::size_t n = indentation_length(line);
    const std::u32string_view indent = line.substr(0, n);
    if (n > prev_indent.size()) {
      out += indent.substr(prev_indent.size());  // the white space it gained
    } else if (n < prev_indent.size()) {
      out.append(prev_indent.size() - n, marker);  // one marker per character lost
    }
    out += U'\n';
    out += line.substr(n);
    prev_indent = indent;
  }
  return out;
}

}  // namespace

RelativeIndenter::RelativeIndenter(std::span<const std::u32string> texts) : marker(kOutdentArrow) {
  const bool arrow_taken = std::any_of(texts.begin(), texts.end(), [](const std::u32string& text) {
    return core::find_char(text, kOutdentArrow) != std::u32string::npos;
  });
  if (!arrow_taken) return;
  std::unordered_set<char32_t> chars;
  for (const std::u32string& text : texts) chars.insert(text.begin(), text.end());
  marker = select_unique_marker(chars);
}

char32_t RelativeIndenter::select_unique_marker(const std::unordered_set<char32_t>& chars) {
  for (char32_t c = 0x10FFFF; c > 0x10000; --c) {
    if (!chars.contains(c)) return c;
  }
  throw core::InvalidValueError("Could not find a unique marker");
}

std::u32string RelativeIndenter::make_relative(std::u32string_view text) const {
  if (core::find_char(text, marker) != std::u32string_view::npos) {
    std::u32string message = U"Text already contains the outdent marker: ";
    message += marker;
    throw core::InvalidValueError(core::encode_utf8(message));
  }
  return relative_form(text, marker);
}

std::u32string RelativeIndenter::make_absolute(std::u32string_view text) const {
  const std::vector<std::u32string_view> lines = core::split_lines_keepends(text);
  if (lines.size() % 2 != 0) throw IndexError("list index out of range");
  // The indentation so far, from one line to the next: `step(dent)` takes
  // a line of indentation in, `indented(non_indent)` says whether the text
  // line after it is written with the indentation (a blank line stays bare).
  const auto is_outdent = [this](std::u32string_view dent) { return !dent.empty() && dent.front() == marker; };
  const auto indented = [](std::u32string_view non_indent) { return !without_line_end(non_indent).empty(); };
  // The absolute text is mostly longer than the relative one: its length is
  // worked out first, so that it is written into one allocation.
  std::size_t size = 0;
  std::size_t indent_size = 0;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    const std::u32string_view dent = without_line_end(lines[i]);
    // Every character of an outdent line counts as one step out.
    indent_size = is_outdent(dent) ? indent_size - std::min(dent.size(), indent_size) : indent_size + dent.size();
    size += (indented(lines[i + 1]) ? indent_size : 0) + lines[i + 1].size();
  }
  std::u32string out;
  out.reserve(size);
  std::u32string indent;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    const std::u32string_view dent = without_line_end(lines[i]);
    const std::u32string_view non_indent = lines[i + 1];
    if (is_outdent(dent)) {
      indent.resize(indent.size() - std::min(dent.size(), indent.size()));
    } else {
      indent += dent;
    }
    if (indented(non_indent)) out += indent;
    out += non_indent;
  }
  if (core::find_char(out, marker) != std::u32string::npos) {
    throw core::InvalidValueError("Error transforming text back to absolute indents");
  }
  return out;
}

std::pair<RelativeIndenter, Texts> relative_indent(const Texts& texts) {
  RelativeIndenter indenter(texts);
  Texts relative;
  // The marker was chosen to be absent from these very texts.
  for (std::size_t i = 0; i < texts.size(); ++i) relative[i] = relative_form(texts[i], indenter.marker);
  return {std::move(indenter), std::move(relative)};
}

}  // namespace rirorer::ai_v2::ai_tools
