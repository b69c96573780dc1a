#include "support/core/json_parse.hpp"

#include <cstddef>
#include <string>

namespace rirorer::core {

namespace {

// The JSON library's exceptions carry an id; this one is none of its own
// (theirs run from 101 up).
constexpr int kNestingErrorId = 0;

std::string nesting_message(int max_nesting) {
  return "JSON nested deeper than " + std::to_string(max_nesting) + " levels";
}

// The library's builder of values, with the nesting bound: the parser
// itself keeps its nesting on the heap, and this stops it at the first array
// or object past the bound. (The library's parser with a callback, which
// could do the same, searches the enclosing array or object for a discarded
// member each time an object or array ends: quadratic in a wide document.)
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  BoundedBuilder(Json& result, int max_nesting, bool allow_exceptions)
      : json_sax_dom_parser(result, allow_exceptions), max_nesting_(max_nesting) {}

  bool start_object(std::size_t elements) {
    enter();
    return json_sax_dom_parser::start_object(elements);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t elements) {
    enter();
    return json_sax_dom_parser::start_array(elements);
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  // `depth_` arrays and objects are open around the one that opens now.
  void enter() {
    if (depth_ >= max_nesting_) throw JsonNestingError(max_nesting_);
    ++depth_;
  }

  int max_nesting_;
  int depth_ = 0;
};

// The whole text as one value; a parse error throws when `allow_exceptions`
// and gives a discarded value otherwise.
Json build(std::string_view text, int max_nesting, bool allow_exceptions) {
  Json result;
  BoundedBuilder builder(result, max_nesting, allow_exceptions);
  Json::sax_parse(text, &builder);
  if (builder.is_errored()) return Json(Json::value_t::discarded);
  return result;
}

}  // namespace

JsonNestingError::JsonNestingError(int max_nesting)
    : Json::exception(kNestingErrorId, nesting_message(max_nesting).c_str()), max_nesting_(max_nesting) {}

Json parse_json(std::string_view text, int max_nesting) { return build(text, max_nesting, /*allow_exceptions=*/true); }

Json parse_json_or_discarded(std::string_view text, int max_nesting) {
  try {
    return build(text, max_nesting, /*allow_exceptions=*/false);
  } catch (const JsonNestingError&) {
    return Json(Json::value_t::discarded);
  }
}

}  // namespace rirorer::core
