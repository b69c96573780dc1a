// The run-configuration file of the self-hosted command, read as YAML with
// its checks and path expansion.
#include "data/pelverin_config.hpp"
#include "fuzz/fuzz_targets.hpp"
#include "fuzz/scratch_file.hpp"
#include "support/core/errors.hpp"

namespace rirorer::fuzz {

int fuzz_run_config(const std::uint8_t* data, std::size_t size) {
  const std::string path = write_scratch_file("run-config.yaml", data, size);
  try {
    const data::PelverinConfig config = data::load_pelverin_config(path);
    for (const auto& repo : config.repos) (void)repo.repo_name();
  } catch (const core::Error&) {
  }
  return 0;
}

}  // namespace rirorer::fuzz
