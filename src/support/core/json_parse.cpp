#include "support/core/json_parse.hpp"

#include <string>

namespace rirorer::core {

namespace {

// The JSON library's exceptions carry an id; this one is none of its own
// (theirs run from 101 up).
constexpr int kNestingErrorId = 0;

std::string nesting_message(int max_nesting) {
  return "JSON nested deeper than " + std::to_string(max_nesting) + " levels";
}

// The parser itself keeps its nesting on the heap; its callback is told the
// depth of each array or object that opens (0 for the outermost one) and
// stops the parse at the first one past the bound.
Json::parser_callback_t nesting_bound(int max_nesting) {
  return [max_nesting](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_nesting)
      throw JsonNestingError(max_nesting);
    return true;
  };
}

}  // namespace

JsonNestingError::JsonNestingError(int max_nesting)
    : Json::exception(kNestingErrorId, nesting_message(max_nesting).c_str()), max_nesting_(max_nesting) {}

Json parse_json(std::string_view text, int max_nesting) { return Json::parse(text, nesting_bound(max_nesting)); }

Json parse_json_or_discarded(std::string_view text, int max_nesting) {
  try {
    return Json::parse(text, nesting_bound(max_nesting), /*allow_exceptions=*/false);
  } catch (const JsonNestingError&) {
    return Json(Json::value_t::discarded);
  }
}

}  // namespace rirorer::core
