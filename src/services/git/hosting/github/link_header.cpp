/*
 * Turns the text of a Link header into HeaderLink records by recursive descent. One cursor, at_,
 * moves over a view of the caller's text, and each reading method takes up where the last one
 * stopped: links() loops over the elements, link() reads a target with its parameters, and
 * parameter_value() chooses between a bare token and a quoted string. A mismatch throws through
 * fail(), so a caller gets the full list or none of it. The results are copied into strings and do
 * not depend on the view afterwards.
 */
#include "services/git/hosting/github/link_header.hpp"

#include <optional>

#include "support/core/ascii.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::git {

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Separators such as ',', ';', '=' and '"' are left out, so a token stops right before them and
  // the caller decides what they mean.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The relation types of a "rel" value: separated by spaces, in lower case.
std::vector<std::string> relation_types(std::string_view value) {
  std::vector<std::string> types;
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && is_space(value[at])) ++at;
    std::size_t end = at;
    while (end < value.size() && !is_space(value[end])) ++end;
    // end equals at only when trailing spaces ran to the end of the value; "Next last " gives
    // "next" and "last", with no empty third type.
    if (end > at) types.push_back(core::ascii_lower(value.substr(at, end - at)));
    at = end;
  }
  return types;
}

// Reads the value from its start to its end, never stepping back.
class LinkReader {
 public:
  explicit LinkReader(std::string_view text) : text_(text) {}

  std::vector<HeaderLink> links() {
    std::vector<HeaderLink> links;
    for (;;) {
      skip_empty_elements();
      if (at_end()) return links;
      links.push_back(link());
    }
  }

 private:
  bool at_end() const { return at_ == text_.size(); }
  // Needs !at_end(); link() relies on links() having checked that before its first peek.
  char peek() const { return text_[at_]; }
  void skip_spaces() {
    while (!at_end() && is_space(peek())) ++at_;
  }
  void skip_empty_elements() {
    while (!at_end() && (is_space(peek()) || peek() == ',')) ++at_;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw core::InvalidValueError("the Link header has " + what + " at byte " + std::to_string(at_));
  }

  // "<" target ">" *( ";" param ), up to and with the "," that ends it.
  HeaderLink link() {
    if (peek() != '<') fail("no '<' starting a link");
    const std::size_t close = text_.find('>', at_ + 1);
    if (close == std::string_view::npos) fail("a '<' that no '>' closes");
    HeaderLink link{std::string(text_.substr(at_ + 1, close - at_ - 1)), {}};
    at_ = close + 1;
    bool has_rel = false;
    for (;;) {
      skip_spaces();
      if (at_end()) return link;
      if (peek() == ',') {
        ++at_;
        return link;
      }
      if (peek() != ';') fail("no ';' or ',' after a link's target or parameter");
      ++at_;
      skip_spaces();
      const std::string name = core::ascii_lower(token("parameter name"));
      std::optional<std::string> value = parameter_value();
      if (name == "rel" && !has_rel) {
        // Set even when "rel" has no value, so the first one always decides: "rel=prev; rel=next"
        // gives only "prev".
        has_rel = true;
        if (value) link.relations = relation_types(*value);
      }
    }
  }

  // The value after an "=", if there is one.
  std::optional<std::string> parameter_value() {
    skip_spaces();
    if (at_end() || peek() != '=') return std::nullopt;
    ++at_;
    skip_spaces();
    if (!at_end() && peek() == '"') return quoted_string();
    return std::string(token("parameter value"));
  }

  std::string_view token(const char* what) {
    const std::size_t start = at_;
    while (!at_end() && is_token_char(peek())) ++at_;
    // An empty token is an error, so "<a>;" fails for want of a parameter name and "<a>; x=" for
    // want of a value.
    if (at_ == start) fail(std::string("no ") + what);
    return text_.substr(start, at_ - start);
  }

  // From the opening quote to the closing one; a backslash takes the next byte as it is.
  std::string quoted_string() {
    const std::size_t open = at_++;
    std::string value;
    while (!at_end() && peek() != '"') {
      // The bound keeps a backslash in the last byte from moving the cursor past the end; that
      // string then fails as unclosed.
      if (peek() == '\\' && at_ + 1 < text_.size()) ++at_;
      value += text_[at_++];
    }
    if (at_end()) {
      // Goes back so that the error names the opening quote: byte 9 for <a>; rel="next without its
      // closing quote.
      at_ = open;
      fail("a quoted string that is not closed");
    }
    ++at_;
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<HeaderLink> parse_link_header(std::string_view value) { return LinkReader(value).links(); }

}  // namespace rirorer::services::git
