#include "data_test_support.hpp"
#include "testing/locations.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rirorer::data::test_support {

std::string fixture_text(const std::string& name) {
  const std::string path = std::string(rirorer::testing::tests_dir()) + "/data/fixtures/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

core::Json load_fixture(const std::string& name) { return core::Json::parse(fixture_text(name)); }

}  // namespace rirorer::data::test_support
