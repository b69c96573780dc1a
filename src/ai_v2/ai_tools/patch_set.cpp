#include "ai_v2/ai_tools/patch_set.hpp"

#include <charconv>
#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::ai_v2::ai_tools {

namespace {

constexpr std::string_view kDevNull = "/dev/null";
constexpr std::string_view kNoNewlineMarker = "\\ No newline at end of file";

std::string_view without_line_ending(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The name of a "--- " or "+++ " line: up to a tab (a time stamp follows) or the line's end.
std::string header_name(std::string_view line) {
  std::string_view name = without_line_ending(line.substr(4));
  return std::string(name.substr(0, name.find('\t')));
}

std::string patched_path(const std::string& source, const std::string& target) {
  const bool source_null = source == kDevNull;
  const bool target_null = target == kDevNull;
  std::string path = target_null ? source : target;
  const bool prefixed = !(source_null && target_null) && (source_null || source.starts_with("a/")) &&
                        (target_null || target.starts_with("b/"));
  return prefixed ? path.substr(2) : path;
}

// Reads a non-negative number at the front of `text` and removes it.
std::optional<int> take_number(std::string_view& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value < 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// "<start>[,<count>]" at the front of `text`; a count left out is 1.
bool take_range(std::string_view& text, int& start, int& count) {
  const auto first = take_number(text);
  if (!first) return false;
  start = *first;
  count = 1;
  if (!text.starts_with(',')) return true;
  text.remove_prefix(1);
  const auto second = take_number(text);
  if (!second) return false;
  count = *second;
  return true;
}

std::optional<Hunk> parse_hunk_header(std::string_view line) {
  std::string_view rest = without_line_ending(line);
  Hunk hunk;
  if (!rest.starts_with("@@ -")) return std::nullopt;
  rest.remove_prefix(4);
  if (!take_range(rest, hunk.source_start, hunk.source_length) || !rest.starts_with(" +")) return std::nullopt;
  rest.remove_prefix(2);
  if (!take_range(rest, hunk.target_start, hunk.target_length) || !rest.starts_with(" @@")) return std::nullopt;
  rest.remove_prefix(3);
  hunk.section_header = std::string(rest);
  return hunk;
}

bool is_hunk_body_line(std::string_view line) {
  return line.starts_with(' ') || line.starts_with('-') || line.starts_with('+');
}

class PatchParser {
 public:
  explicit PatchParser(std::string_view diff) : lines_(split_after_line_feeds(diff)) {}

  PatchSet run() {
    for (std::size_t at = 0; at < lines_.size(); ++at) {
      const std::string& line = lines_[at];
      if (hunk_open_) {
        read_body_line(line);
      } else if (line.starts_with('\\') && last_line_) {
        drop_last_line_ending();
      } else if (line.starts_with("--- ") && at + 1 < lines_.size() && lines_[at + 1].starts_with("+++ ")) {
        start_file(line, lines_[at + 1]);
        ++at;
      } else if (line.starts_with("@@ -")) {
        start_hunk(line);
      } else if (just_closed_ && is_hunk_body_line(line)) {
        throw hunk_error("is longer than its header says");
      } else {
        just_closed_ = false;
        last_line_ = false;
      }
    }
    if (hunk_open_) throw hunk_error("is shorter than its header says");
    return std::move(result_);
  }

 private:
  PatchedFile& file() { return result_.files.back(); }
  Hunk& hunk() { return file().hunks.back(); }

  core::InvalidValueError hunk_error(const std::string& what) {
    return core::InvalidValueError("Hunk " + hunk().header() + " of " + file().path + " " + what);
  }

  void start_file(std::string_view minus_line, std::string_view plus_line) {
    PatchedFile patched;
    patched.source_file = header_name(minus_line);
    patched.target_file = header_name(plus_line);
    patched.path = patched_path(patched.source_file, patched.target_file);
    result_.files.push_back(std::move(patched));
    just_closed_ = false;
    last_line_ = false;
  }

  void start_hunk(std::string_view line) {
    std::optional<Hunk> parsed = parse_hunk_header(line);
    if (!parsed) throw core::InvalidValueError("Malformed hunk header: " + std::string(without_line_ending(line)));
    if (result_.files.empty()) throw core::InvalidValueError("Hunk " + parsed->header() + " has no file header");
    file().hunks.push_back(std::move(*parsed));
    source_left_ = hunk().source_length;
    target_left_ = hunk().target_length;
    next_source_ = hunk().source_start;
    next_target_ = hunk().target_start;
    last_line_ = false;
    hunk_open_ = true;
    close_if_complete();
  }

  void read_body_line(const std::string& line) {
    if (line.starts_with('\\')) {
      if (last_line_) drop_last_line_ending();
      return;
    }
    const bool bare_ending = line == "\n" || line == "\r\n";
    if (!bare_ending && !is_hunk_body_line(line)) throw hunk_error("is shorter than its header says");
    PatchLine patch_line;
    patch_line.marker = bare_ending ? ' ' : line.front();
    patch_line.value = bare_ending ? line : line.substr(1);
    if (!patch_line.is_added()) {
      if (source_left_ == 0) throw hunk_error("is longer than its header says");
      --source_left_;
      patch_line.source_line_no = next_source_++;
    }
    if (!patch_line.is_removed()) {
      if (target_left_ == 0) throw hunk_error("is longer than its header says");
      --target_left_;
      patch_line.target_line_no = next_target_++;
    }
    hunk().lines.push_back(std::move(patch_line));
    last_line_ = true;
    close_if_complete();
  }

  void close_if_complete() {
    if (source_left_ > 0 || target_left_ > 0) return;
    hunk_open_ = false;
    just_closed_ = true;
  }

  void drop_last_line_ending() {
    std::string& value = hunk().lines.back().value;
    value = std::string(without_line_ending(value));
    last_line_ = false;
  }

  std::vector<std::string> lines_;
  PatchSet result_;
  bool hunk_open_ = false;
  bool just_closed_ = false;  // the line before closed a hunk
  bool last_line_ = false;    // the line before was a line of the last hunk
  int source_left_ = 0;
  int target_left_ = 0;
  int next_source_ = 0;
  int next_target_ = 0;
};

}  // namespace

std::vector<std::string> split_after_line_feeds(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    pieces.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return pieces;
}

std::vector<std::string> Hunk::source_lines() const {
  std::vector<std::string> values;
  for (const PatchLine& line : lines) {
    if (!line.is_added()) values.push_back(line.value);
  }
  return values;
}

std::string Hunk::header() const {
  return "@@ -" + std::to_string(source_start) + "," + std::to_string(source_length) + " +" +
         std::to_string(target_start) + "," + std::to_string(target_length) + " @@" + section_header;
}

PatchSet PatchSet::parse(std::string_view diff) { return PatchParser(diff).run(); }

std::string PatchSet::to_text() const {
  std::string text;
  for (const PatchedFile& file : files) {
    text += "--- " + file.source_file + "\n+++ " + file.target_file + "\n";
    for (const Hunk& hunk : file.hunks) {
      text += hunk.header() + "\n";
      for (const PatchLine& line : hunk.lines) {
        text += line.marker + line.value;
        if (!line.value.ends_with('\n')) text += "\n" + std::string(kNoNewlineMarker) + "\n";
      }
    }
  }
  return text;
}

}  // namespace rirorer::ai_v2::ai_tools
