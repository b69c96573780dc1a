// Every input kept for a fuzz target, the seeds and the inputs that once
// crashed or hung a parser, goes through the target again here, under the
// sanitizers of the ordinary build. The fuzz programs themselves run only
// from scripts/fuzz.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.hpp"
#include "testing/locations.hpp"

namespace rirorer::fuzz {
namespace {

using TargetFunction = int (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* name;
  TargetFunction run;
};

constexpr Target TARGETS[] = {
    {"task_record", fuzz_task_record},     {"run_config", fuzz_run_config},
    {"workflow_config", fuzz_workflow_config}, {"project_paths", fuzz_project_paths},
    {"event_stream", fuzz_event_stream},     {"mcp_request", fuzz_mcp_request},
    {"served_path", fuzz_served_path},
};

// tests/fuzz/seeds/<target>/ and tests/fuzz/corpus/<target>/.
const std::filesystem::path INPUTS = std::filesystem::path(rirorer::testing::tests_dir()) / "fuzz";
constexpr const char* FOLDERS[] = {"seeds", "corpus"};

struct KeptInput {
  std::string target;
  std::string folder;
  std::filesystem::path file;
  TargetFunction run = nullptr;
};

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<KeptInput> kept_inputs() {
  std::vector<KeptInput> inputs;
  for (const Target& target : TARGETS)
    for (const char* folder : FOLDERS)
      for (auto& file : files_in(INPUTS / folder / target.name))
        inputs.push_back({target.name, folder, std::move(file), target.run});
  return inputs;
}

std::string case_name(const ::testing::TestParamInfo<KeptInput>& info) {
  std::string name = info.param.target + "_" + info.param.folder + "_" + info.param.file.filename().string();
  std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
  return name + "_" + std::to_string(info.index);
}

class FuzzCorpusReplay : public ::testing::TestWithParam<KeptInput> {};

TEST_P(FuzzCorpusReplay, ReadsTheInputWithoutFault) {
  std::ifstream in(GetParam().file, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().file;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(KeptInputs, FuzzCorpusReplay, ::testing::ValuesIn(kept_inputs()), case_name);

// The replay above passes vacuously when it finds no input, so every target's
// seed folder must be where the replay looks.
TEST(FuzzCorpusFolders, EveryTargetHasSeeds) {
  for (const Target& target : TARGETS)
    EXPECT_FALSE(files_in(INPUTS / "seeds" / target.name).empty()) << target.name;
}

}  // namespace
}  // namespace rirorer::fuzz
