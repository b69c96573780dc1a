// Applying a unified diff to a file of a folder, as the diff program does
// (apply_patch_to_file_with_patch_set), beside bench/reference/apply_diff.py
// (the same steps in Python on lists), on the input of
// bench/make_diff_inputs.py.
//
//   apply_diff_bench <input.json> <results.json> <timings.json> [runs]
//
// The input names its rows ({"<row>": {"file": <text>, "diff": <text>}});
// before each run the row's file is written anew (not timed), then the
// whole call is timed: reading the diff, reading the file, applying the
// hunks, writing the file. A row's result is the file's text afterwards.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai_v2/ai_tools/apply_diff_helper.hpp"
#include "bench_program.hpp"
#include "median_time.hpp"

namespace {

namespace fs = std::filesystem;
using rirorer::core::Json;

// A folder of its own below the system's temporary folder, removed at the end.
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "apply_diff_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder below " + pattern);
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void apply_rows(const Json& input, int runs, Json& results, Json& timings) {
  const WorkFolder folder;
  for (const auto& [name, row] : input.items()) {
    const std::string& file = row.at("file").get_ref<const std::string&>();
    const std::string& diff = row.at("diff").get_ref<const std::string&>();
    const fs::path file_path = folder.path() / "file.txt";
    std::vector<double> times;
    for (int run = 0; run < std::max(1, runs); ++run) {
      write_text(file_path, file);
      const double start = rirorer::bench::thread_cpu_ms();
      rirorer::ai_v2::ai_tools::apply_patch_to_file_with_patch_set(diff, folder.path().string());
      times.push_back(rirorer::bench::thread_cpu_ms() - start);
    }
    std::sort(times.begin(), times.end());
    results[name] = read_text(file_path);
    timings[name] = times[times.size() / 2];
  }
}

}  // namespace

int main(int argc, char** argv) {
  return rirorer::bench::run_bench_program("apply_diff_bench", argc, argv, apply_rows);
}
