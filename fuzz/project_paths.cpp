// The project-paths file of the testing command, in both of its forms: the
// file's name decides, so the same bytes are read as a JSON document and as
// JSON Lines.
#include "data/mock_repo_path.hpp"
#include "fuzz/fuzz_targets.hpp"
#include "fuzz/scratch_file.hpp"
#include "support/core/errors.hpp"

namespace rirorer::fuzz {
namespace {

void read_entries(const std::string& path) {
  try {
    for (const auto& entry : data::MockProjectPath::from_file(path)) {
      (void)entry.str();
      (void)entry.repr();
    }
  } catch (const core::Error&) {
  }
}

}  // namespace

int fuzz_project_paths(const std::uint8_t* data, std::size_t size) {
  read_entries(write_scratch_file("project_paths.json", data, size));
  read_entries(write_scratch_file("project_paths.jsonl", data, size));
  return 0;
}

}  // namespace rirorer::fuzz
