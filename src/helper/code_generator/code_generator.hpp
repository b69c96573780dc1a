#pragma once
// A code generator: something that writes the code of a project. The base
// does nothing; a generator overrides generate_code.
namespace rirorer::data {
struct ProjectInfo;
}  // namespace rirorer::data

namespace rirorer::helper::code_generator {

class RiroRererator {
 public:
  virtual ~RiroRererator() = default;
  // Writes the project's code; the base does nothing.
  virtual void generate_code(const data::ProjectInfo& /*project_info*/) {}
};

}  // namespace rirorer::helper::code_generator
