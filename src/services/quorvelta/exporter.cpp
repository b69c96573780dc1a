#include "services/quorvelta/exporter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/regex/regex.hpp"
#include "support/yaml/yaml.hpp"
#include "utils/hash_generator.hpp"
#include "utils/log_utils.hpp"
#include "utils/paths.hpp"

namespace rirorer::services::quorvelta {
namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.services.quorvelta.exporter"> exporter_logger{};

// ---- YAML writing ----
//
// The subset of YAML the tool's files need, laid out the way a block-style
// YAML writer lays it out when every scalar asks for the literal style:
// texts that a literal block can carry become one, every other text (and
// every key) a double-quoted scalar folded at 80 columns. yaml-cpp's
// emitter cannot serve here: it writes literal blocks without chomping or
// indentation indicators, so "abc" would read back as "abc\n" and a text
// that begins with blanks would lose them.

struct YamlNode {
  enum class Kind { Null, Str, Seq, Map };
  Kind kind = Kind::Null;
  std::string text;
  std::vector<YamlNode> items;
  struct Entry;
  std::vector<Entry> entries;

  static YamlNode null();
  static YamlNode str(std::string text);
  static YamlNode optional_str(const std::optional<std::string>& text);
  static YamlNode str_list(const std::optional<std::vector<std::string>>& texts);
};

// Not a std::pair: a pair holding the node type inside its own definition
// asks whether that type can be made from {} before it is complete, which
// clang refuses. The node's functions follow it, as they make nodes.
struct YamlNode::Entry {
  std::string first;
  YamlNode second;
};

YamlNode YamlNode::null() { return {}; }

YamlNode YamlNode::str(std::string text) {
  YamlNode node;
  node.kind = Kind::Str;
  node.text = std::move(text);
  return node;
}

YamlNode YamlNode::optional_str(const std::optional<std::string>& text) { return text ? str(*text) : null(); }

YamlNode YamlNode::str_list(const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return null();
  YamlNode node;
  node.kind = Kind::Seq;
  for (const auto& text : *texts) node.items.push_back(str(text));
  return node;
}

constexpr int kIndentStep = 2;
constexpr int kLineWidth = 80;

bool is_line_break(char32_t ch) { return ch == U'\n' || ch == 0x85 || ch == 0x2028 || ch == 0x2029; }

// Code points of UTF-8 text; a byte outside a well-formed sequence stands
// for itself as U+DC80..U+DCFF, so that it is escaped rather than lost.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    char32_t cp = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (valid) {
      static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kMinimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!valid) {
      out.push_back(0xDC00 + byte);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Whether a literal block can carry the text: nothing outside printable
// ASCII but the line feed, no blank right before a line break, no blank at
// the very end, and not empty.
bool literal_block_allowed(const std::u32string& text) {
  if (text.empty()) return false;
  char32_t previous = 0;
  for (char32_t ch : text) {
    if (!(ch == U'\n' || (ch >= 0x20 && ch <= 0x7E))) return false;
    if (is_line_break(ch) && previous == U' ') return false;
    previous = ch;
  }
  return text.back() != U' ';
}

class YamlWriter {
 public:
  std::string document(const YamlNode& root) {
    emit(root, -1, false);
    write_indent(0);
    return std::move(out_);
  }

 private:
  // `parent_indent` is -1 at the top level.
  void emit(const YamlNode& node, int parent_indent, bool mapping_value) {
    switch (node.kind) {
      case YamlNode::Kind::Null:
      case YamlNode::Kind::Str:
        emit_scalar(node, std::max(parent_indent, 0) + kIndentStep);
        break;
      case YamlNode::Kind::Seq: {
        if (node.items.empty()) {
          write_indicator("[", true, true);
          write_indicator("]", false);
          break;
        }
        // A list that is the value of a mapping key stands at the key's own indentation.
        int indent = parent_indent < 0                ? 0
                     : (mapping_value && !indention_) ? parent_indent
                                                      : parent_indent + kIndentStep;
        for (const auto& item : node.items) {
          write_indent(indent);
          write_indicator("-", true, false, true);
          emit(item, indent, false);
        }
        break;
      }
      case YamlNode::Kind::Map: {
        int indent = parent_indent < 0 ? 0 : parent_indent + kIndentStep;
        for (const auto& [key, value] : node.entries) {
          write_indent(indent);
          write_double_quoted(decode_utf8(key), indent + kIndentStep, false);
          write_indicator(":", false);
          emit(value, indent, true);
        }
        break;
      }
    }
  }

  void emit_scalar(const YamlNode& node, int indent) {
    if (node.kind == YamlNode::Kind::Null) {
      // Tagged so that a reader takes the word as null, not as the text "null".
      write_indicator("!!null", true);
      write_literal("null", indent);
      return;
    }
    auto text = decode_utf8(node.text);
    if (literal_block_allowed(text))
      write_literal(node.text, indent);
    else
      write_double_quoted(text, indent, true);
  }

  void write(std::string_view data) {
    out_ += data;
    column_ += static_cast<int>(data.size());
  }

  void write_line_break() {
    out_ += '\n';
    whitespace_ = true;
    indention_ = true;
    column_ = 0;
  }

  void write_indent(int indent) {
    if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) write_line_break();
    if (column_ < indent) {
      whitespace_ = true;
      out_.append(static_cast<std::size_t>(indent - column_), ' ');
      column_ = indent;
    }
  }

  void write_indicator(std::string_view indicator, bool need_whitespace, bool whitespace = false,
                       bool indention = false) {
    if (!whitespace_ && need_whitespace) write(" ");
    write(indicator);
    whitespace_ = whitespace;
    indention_ = indention_ && indention;
  }

  // Only called for texts of printable ASCII and line feeds.
  void write_literal(std::string_view text, int indent) {
    std::string hints;
    if (text.front() == ' ' || text.front() == '\n') hints += std::to_string(kIndentStep);
    if (text.back() != '\n')
      hints += '-';
    else if (text.size() == 1 || text[text.size() - 2] == '\n')
      hints += '+';
    write_indicator("|" + hints, true);
    write_line_break();
    bool breaks = true;
    std::size_t start = 0;
    for (std::size_t end = 0; end <= text.size(); ++end) {
      bool at_end = end == text.size();
      char ch = at_end ? '\0' : text[end];
      if (breaks) {
        if (at_end || ch != '\n') {
          for (std::size_t k = start; k < end; ++k) write_line_break();
          if (!at_end) write_indent(indent);
          start = end;
        }
      } else if (at_end || ch == '\n') {
        write(text.substr(start, end - start));
        if (at_end) write_line_break();
        start = end;
      }
      if (!at_end) breaks = ch == '\n';
    }
  }

  static std::string escape(char32_t ch) {
    switch (ch) {
      case 0x00:
        return "\\0";
      case 0x07:
        return "\\a";
      case 0x08:
        return "\\b";
      case 0x09:
        return "\\t";
      case 0x0A:
        return "\\n";
      case 0x0B:
        return "\\v";
      case 0x0C:
        return "\\f";
      case 0x0D:
        return "\\r";
      case 0x1B:
        return "\\e";
      case U'"':
        return "\\\"";
      case U'\\':
        return "\\\\";
      case 0x85:
        return "\\N";
      case 0xA0:
        return "\\_";
      case 0x2028:
        return "\\L";
      case 0x2029:
        return "\\P";
      default:
        break;
    }
    auto code = static_cast<unsigned>(ch);
    if (ch <= 0xFF) return fmt::format("\\x{:02X}", code);
    if (ch <= 0xFFFF) return fmt::format("\\u{:04X}", code);
    return fmt::format("\\U{:08X}", code);
  }

  static bool needs_escape(char32_t ch) {
    return ch == U'"' || ch == U'\\' || ch == 0x85 || ch == 0x2028 || ch == 0x2029 || ch == 0xFEFF ||
           !(ch >= 0x20 && ch <= 0x7E);
  }

  static std::string ascii(const std::u32string& text, std::size_t start, std::size_t end) {
    std::string out;
    for (std::size_t k = start; k < end; ++k) out += static_cast<char>(text[k]);
    return out;
  }

  // Long values are folded at the line width with escaped line ends; a blank
  // that would begin a continuation line is escaped so that it stays.
  void write_double_quoted(const std::u32string& text, int indent, bool split) {
    write_indicator("\"", true);
    std::size_t start = 0;
    const std::size_t n = text.size();
    for (std::size_t end = 0; end <= n; ++end) {
      bool at_end = end == n;
      char32_t ch = at_end ? 0 : text[end];
      if (at_end || needs_escape(ch)) {
        if (start < end) {
          write(ascii(text, start, end));
          start = end;
        }
        if (!at_end) {
          write(escape(ch));
          start = end + 1;
        }
      }
      if (split && end > 0 && end + 1 < n && (ch == U' ' || start >= end) &&
          column_ + static_cast<long>(end) - static_cast<long>(start) > kLineWidth) {
        std::string data = start < end ? ascii(text, start, end) : std::string();
        data += '\\';
        if (start < end) start = end;
        write(data);
        write_indent(indent);
        whitespace_ = false;
        indention_ = false;
        if (text[start] == U' ') write("\\");
      }
    }
    write_indicator("\"", false);
  }

  std::string out_;
  long column_ = 0;
  bool whitespace_ = true;
  bool indention_ = true;
};

// ---- Test-case records ----

std::string strip(const std::optional<std::string>& text) { return text ? core::py_strip(*text) : std::string(); }

// The record in the tool's form: steps trimmed, description and labels as held.
YamlNode to_export_map(const data::TestCase& test_case) {
  YamlNode node;
  node.kind = YamlNode::Kind::Map;
  node.entries.emplace_back("customSteps", YamlNode::str(strip(test_case.customSteps)));
  node.entries.emplace_back("description", YamlNode::optional_str(test_case.description));
  node.entries.emplace_back("labels", YamlNode::str_list(test_case.labels));
  return node;
}

// The YAML reader turns the escapes "\N" and "\_" into the single bytes
// 0x85 and 0xA0 instead of the characters U+0085 and U+00A0; in text read
// from a UTF-8 file such a lone byte can only come from there.
std::string repair_short_escapes(const std::string& text) {
  std::string out;
  for (char32_t cp : decode_utf8(text)) {
    if (cp == 0xDC85 || cp == 0xDCA0)
      core::append_utf8(out, cp - 0xDC00);
    else if (cp >= 0xDC80 && cp <= 0xDCFF)
      out += static_cast<char>(cp - 0xDC00);
    else
      core::append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> optional_text(const yaml::Value* value, std::string_view what) {
  if (!value || value->kind == yaml::Value::Kind::Null) return std::nullopt;
  if (!value->is_str())
    throw core::InvalidValueError(fmt::format("Test case {} is not text: {}", what, yaml::repr(*value)));
  return repair_short_escapes(value->text);
}

data::TestCase from_export_map(const yaml::Value& entry) {
  if (!entry.is_map()) throw core::InvalidValueError("A test case entry is not a mapping: " + yaml::repr(entry));
  data::TestCase test_case;
  const auto* steps = entry.find("customSteps");
  if (steps && !steps->is_str())
    throw core::InvalidValueError("Test case customSteps is not text: " + yaml::repr(*steps));
  test_case.customSteps = steps ? core::py_strip(repair_short_escapes(steps->text)) : std::string();
  const auto* description = entry.find("description");
  test_case.description = description ? optional_text(description, "description") : std::string();
  const auto* labels = entry.find("labels");
  if (!labels) {
    test_case.labels = std::vector<std::string>{};
  } else if (labels->kind != yaml::Value::Kind::Null) {
    if (!labels->is_seq())
      throw core::InvalidValueError("Test case labels are not a list: " + yaml::repr(*labels));
    std::vector<std::string> texts;
    for (const auto& label : labels->items) texts.push_back(*optional_text(&label, "label"));
    test_case.labels = std::move(texts);
  }
  return test_case;
}

std::string read_file(const std::string& file_path) {
  std::ifstream in(file_path, std::ios::binary);
  if (!in) core::throw_os_error(errno, "Cannot open '" + file_path + "'");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes the folder with its content; a path that names something else
// (a file, a link) is refused before anything is removed.
void remove_folder_tree(const std::string& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return;
  if (status.type() != fs::file_type::directory) throw core::NotADirectoryError("Not a folder: '" + path + "'");
  fs::remove_all(path, ec);
  if (ec) core::throw_os_error(ec.value(), "Cannot remove '" + path + "'");
}

// The deletion of the whole word "if" from test steps: neither neighbour
// may be a letter, a digit or an underscore.
const regex::Regex& if_word() {
  static const regex::Regex pattern(R"((?<![\p{L}\p{N}_])if(?![\p{L}\p{N}_]))", {.case_insensitive = true});
  return pattern;
}

}  // namespace

std::string format_filename(const std::string& filename) {
  static const regex::Regex not_allowed(R"([^\p{L}\p{N}_\s\-])");
  return not_allowed.replace_all(filename, "");
}

std::vector<data::TestCase> load_testcases_from_yaml(const std::string& file_path) {
  auto document = yaml::load(read_file(file_path));
  if (!document.is_seq()) throw core::InvalidValueError("The test cases of '" + file_path + "' are not a list");
  std::vector<data::TestCase> test_cases;
  for (const auto& entry : document.items) test_cases.push_back(from_export_map(entry));
  return test_cases;
}

void export_testcases_to_yaml_single_file(const std::vector<data::TestCase>& test_cases, const std::string& file_path) {
  YamlNode list;
  list.kind = YamlNode::Kind::Seq;
  for (const auto& test_case : test_cases) list.items.push_back(to_export_map(test_case));
  std::string text = YamlWriter().document(list);
  auto folder = fs::path(file_path).parent_path();
  if (!folder.empty() && !utils::path_exists(folder.string())) utils::create_folder(folder.string());
  utils::write_text(file_path, text);
}

void export_testcases_to_yaml_separated_files(std::vector<data::TestCase>& test_cases,
                                              const std::string& destination_path) {
  remove_folder_tree(destination_path);
  utils::create_folder(destination_path);
  std::set<std::string> taken;
  for (auto& test_case : test_cases) {
    if (!test_case.description) throw core::InvalidValueError("A test case to export has no description");
    std::string stem = format_filename(*test_case.description);
    if (!test_case.customSteps)
      throw core::InvalidValueError("The test case '" + *test_case.description + "' has no steps to export");
    test_case.customSteps = if_word().replace_all(*test_case.customSteps, "");

    // Two descriptions that differ only in removed characters would
    // otherwise share a file, and the earlier test case would never run.
    std::string name = stem + ".yaml";
    for (int n = 2; taken.count(name); ++n) name = stem + "_" + std::to_string(n) + ".yaml";
    taken.insert(name);

    YamlNode mapping;
    mapping.kind = YamlNode::Kind::Map;
    mapping.entries.emplace_back("customSteps", YamlNode::str(*test_case.customSteps));
    mapping.entries.emplace_back("description", YamlNode::str(*test_case.description));
    mapping.entries.emplace_back("labels", YamlNode::str_list(test_case.labels));
    utils::write_text(fs::path(destination_path) / name, YamlWriter().document(mapping));
  }
}

std::string export_stored_values_to_json(const std::vector<data::StoredValue>& stored_values,
                                         const std::string& destination_path) {
  exporter_logger().debug("Exporting stored values to JSON in directory: {}", destination_path);
  if (!utils::path_exists(destination_path)) utils::create_folder(destination_path);
  std::string file_path =
      (fs::path(destination_path) / ("stored_values_" + utils::generate_unique_uuid() + ".json")).string();

  core::Json variables = core::Json::object();
  for (const auto& stored : stored_values) {
    const auto& chosen = stored.path && !stored.path->empty() ? stored.path : stored.value;
    if (!stored.key || stored.key->empty() || !chosen || chosen->empty()) continue;
    variables[*stored.key] = *chosen;
  }
  std::string text;
  try {
    text = variables.dump(2);
  } catch (const nlohmann::json::exception& e) {
    throw core::EncodeError(std::string("Stored values cannot be written as JSON: ") + e.what());
  }
  exporter_logger().debug("Exporting stored values to JSON file: {}", file_path);
  // Stored values hold the suite's credentials: the file is created readable
  // by its owner only before anything is written into it.
  int fd = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) core::throw_os_error(errno, "Cannot create '" + file_path + "'");
  ::close(fd);
  utils::write_text(file_path, text);
  return file_path;
}

}  // namespace rirorer::services::quorvelta
