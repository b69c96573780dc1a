// Reading a JSON document from outside, as a tool server reads a request
// line: core::parse_json of each line of the input, beside
// bench/reference/json_read.py (Python's json.loads of the same lines).
//
//   json_read_bench <input.json> <results.json> <timings.json> [runs]
//
// The input names its lines ({"wide_object": "<line>", ...}); each is read
// `runs` times. A line's result is what was read: every key in the order
// read, depth first, and how many values of each kind it holds; the
// reference works out the same from its own reading.
#include <string>

#include "bench_program.hpp"
#include "median_time.hpp"
#include "support/core/json_parse.hpp"

namespace {

using Json = rirorer::core::Json;

const char* kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

// Depth first, as the reference walks: a member's key, then its value.
void walk(const Json& value, Json& keys, Json& kinds) {
  kinds[kind_of(value)] = kinds[kind_of(value)].get<long long>() + 1;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      keys.push_back(key);
      walk(member, keys, kinds);
    }
  } else if (value.is_array()) {
    for (const Json& element : value) walk(element, keys, kinds);
  }
}

Json summary(const Json& document) {
  Json keys = Json::array();
  Json kinds = Json::object();
  for (const char* kind : {"object", "array", "string", "number", "boolean", "null"}) kinds[kind] = 0;
  walk(document, keys, kinds);
  return Json{{"keys", std::move(keys)}, {"kinds", std::move(kinds)}};
}

void read_lines(const Json& input, int runs, Json& results, Json& timings) {
  for (const auto& [name, line] : input.items()) {
    const std::string& text = line.get_ref<const std::string&>();
    auto [document, ms] = rirorer::bench::median_time(runs, [&] { return rirorer::core::parse_json(text); });
    results[name] = summary(document);
    timings[name] = ms;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return rirorer::bench::run_bench_program("json_read_bench", argc, argv, read_lines);
}
