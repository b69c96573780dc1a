#include "workflow/prompts/prompt_context_inliner.hpp"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include <pugixml.hpp>

#include "support/core/pytext.hpp"
#include "utils/paths.hpp"

namespace rirorer::workflow::prompts {
namespace {

constexpr std::string_view START = "<artifacts>";
constexpr std::string_view END = "</artifacts>";

// ---- reading ---------------------------------------------------------------------------------

// Whether the reference starting at `at` ("&...;") is one XML knows without
// a document type: the five named ones or a character reference.
bool is_known_reference(std::string_view text, std::size_t at) {
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos) return false;
  const std::string_view body = text.substr(at + 1, end - at - 1);
  if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos") return true;
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  for (char c : digits) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex_digit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hex_digit)) return false;
  }
  return true;
}

// What the XML reader lets pass but XML forbids: an ampersand that starts no
// known reference (in text or an attribute value) and "<" inside an
// attribute value. Comments, CDATA sections and processing instructions are
// skipped. Returns the offset of the first such character.
std::optional<std::size_t> find_lenient_fault(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 4) == "<!--") {
      const std::size_t end = text.find("-->", i + 4);
      i = end == std::string_view::npos ? text.size() : end + 3;
    } else if (text.substr(i, 9) == "<![CDATA[") {
      const std::size_t end = text.find("]]>", i + 9);
      i = end == std::string_view::npos ? text.size() : end + 3;
    } else if (text.substr(i, 2) == "<?") {
      const std::size_t end = text.find("?>", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (text[i] == '<') {
      // A tag: look at the quoted attribute values until its end.
      ++i;
      char quote = 0;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
          else if (c == '<' || (c == '&' && !is_known_reference(text, i))) return i;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          ++i;
          break;
        }
      }
    } else if (text[i] == '&') {
      if (!is_known_reference(text, i)) return i;
      ++i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// The document holding `xml` as its one element, or the reason it is not well-formed.
std::optional<std::string> parse(std::string_view xml, pugi::xml_document& document) {
  if (auto fault = find_lenient_fault(xml)) return "not well-formed (invalid token) at offset " + std::to_string(*fault);
  const pugi::xml_parse_result result = document.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) return std::string(result.description()) + " at offset " + std::to_string(result.offset);
  int elements = 0;
  for (pugi::xml_node child : document.children()) {
    if (child.type() == pugi::node_element) ++elements;
    if (child.type() == pugi::node_pcdata && !core::py_strip(child.value()).empty()) elements += 2;
  }
  if (elements != 1) return "junk after document element";
  return std::nullopt;
}

// ---- filling ---------------------------------------------------------------------------------

bool is_text(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

// Removes the text before the first child element and puts `text` there ("" leaves none).
void set_text(pugi::xml_node element, const std::string& text) {
  while (is_text(element.first_child())) element.remove_child(element.first_child());
  if (!text.empty()) element.prepend_child(pugi::node_pcdata).set_value(text.c_str());
}

// The element and the text that follows it up to its next sibling element.
void remove_with_tail(pugi::xml_node element) {
  pugi::xml_node parent = element.parent();
  while (is_text(element.next_sibling())) parent.remove_child(element.next_sibling());
  parent.remove_child(element);
}

// The file's text as the element receives it, or none when the file is
// missing or empty.
std::optional<std::string> inlined_text(const std::filesystem::path& file, const std::string& source,
                                        const InlineOptions& options) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || info.st_size == 0) return std::nullopt;
  std::string text = utils::get_file_content(file.string());
  if (text.size() > options.max_bytes) {
    // The cut keeps whole characters only: a sequence begun before the cut
    // and not finished there goes.
    std::size_t keep = options.max_bytes;
    std::size_t lead = keep;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const auto byte = static_cast<unsigned char>(text[lead - 1]);
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (lead - 1 + length > keep) keep = lead - 1;
    }
    text = text.substr(0, keep) + "\n<!-- truncated: see " + source + " -->";
  }
  if (options.escape_format_braces) {
    std::string doubled;
    doubled.reserve(text.size());
    for (char c : text) {
      doubled += c;
      if (c == '{' || c == '}') doubled += c;
    }
    text = std::move(doubled);
  }
  return text;
}

void collect_elements(pugi::xml_node element, std::vector<pugi::xml_node>& out) {
  out.push_back(element);
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element) collect_elements(child, out);
}

// ---- writing ---------------------------------------------------------------------------------

void append_escaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += attribute ? "&#13;" : "\r"; break;
      case '\t': out += attribute ? "&#09;" : "\t"; break;
      default: out += c;
    }
  }
}

void write_element(pugi::xml_node element, std::string& out) {
  out += '<';
  out += element.name();
  for (pugi::xml_attribute attribute : element.attributes()) {
    out += ' ';
    out += attribute.name();
    out += "=\"";
    append_escaped(out, attribute.value(), true);
    out += '"';
  }
  bool has_content = false;
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_element || (is_text(child) && *child.value() != '\0')) has_content = true;
  }
  if (!has_content) {
    out += " />";
    return;
  }
  out += '>';
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_element) write_element(child, out);
    else if (is_text(child)) append_escaped(out, child.value(), false);
  }
  out += "</";
  out += element.name();
  out += '>';
}

std::string write_document(const pugi::xml_document& document) {
  std::string out;
  write_element(document.document_element(), out);
  return out;
}

}  // namespace

void populate_sourced_elements(pugi::xml_node root, const std::filesystem::path& workdir, InlineOptions options) {
  std::vector<pugi::xml_node> elements;
  collect_elements(root, elements);
  // Removals wait until every element was filled, the innermost last in
  // document order first, so no element is reached after its node is gone.
  std::vector<pugi::xml_node> removed;
  for (pugi::xml_node element : elements) {
    const std::string source = element.attribute("source").value();
    if (source.empty()) continue;
    std::optional<std::string> text = inlined_text(workdir / source, source, options);
    if (text) {
      set_text(element, *text);
    } else if (element == root) {
      set_text(element, "");
    } else {
      removed.push_back(element);
    }
  }
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) remove_with_tail(*it);
}

std::string render_inlined_artifacts(std::string_view tmpl, const std::filesystem::path& workdir,
                                     std::size_t max_bytes) {
  const std::size_t start = tmpl.find(START);
  if (start == std::string_view::npos) return std::string(tmpl);
  const std::size_t end_tag = tmpl.find(END, start);
  if (end_tag == std::string_view::npos) return std::string(tmpl);
  const std::size_t end = end_tag + END.size();
  pugi::xml_document document;
  if (parse(tmpl.substr(start, end - start), document)) return std::string(tmpl);
  populate_sourced_elements(document.document_element(), workdir,
                            InlineOptions{.max_bytes = max_bytes, .escape_format_braces = true});
  return std::string(tmpl.substr(0, start)) + write_document(document) + std::string(tmpl.substr(end));
}

std::string populate_artifacts_xml_template(std::string_view artifacts_xml_template,
                                            const std::filesystem::path& workdir, InlineOptions options) {
  const std::string trimmed = core::py_strip(artifacts_xml_template);
  pugi::xml_document document;
  if (auto error = parse(trimmed, document)) throw XmlSyntaxError(*error);
  populate_sourced_elements(document.document_element(), workdir, options);
  return write_document(document);
}

}  // namespace rirorer::workflow::prompts
