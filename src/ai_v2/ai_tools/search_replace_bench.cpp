/*
 * Grades the search-and-replace engine on recorded case folders and prints the outcome as a table.
 * main has bench_collect_rows call proc on each folder; proc reads the texts, runs the
 * combinations through try_strategy, writes the outputs and returns a word for each. The flat rows
 * then go to bench_print_matrix, which regroups them by folder and method. Printing starts after
 * the last folder, so an error during the walk leaves the output stream untouched. Case files go
 * through read_text, which gives them LF line ends before anything is compared.
 */
#include "ai_v2/ai_tools/search_replace_bench.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <ostream>

#include "ai_v2/ai_tools/dmp_strategies.hpp"
#include "support/core/errors.hpp"
#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

namespace fs = std::filesystem;

// Already padded to kBenchLabelWidth, so that the first method name starts above the first cell;
// the two must change together.
constexpr std::string_view kBenchHeading = "Directory           ";
constexpr std::size_t kBenchLabelWidth = 20;
// Longer text is not cut, it pushes the rest of its line to the right. The longest name without
// line reversal, "cp_so_si", has 8 characters and leaves one space.
constexpr std::size_t kBenchCellWidth = 9;

// Closes a file descriptor on every way out.
class BenchFd {
 public:
  explicit BenchFd(int fd) : fd_(fd) {}
  ~BenchFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // With two owners the same descriptor would be closed twice, and the second close could hit a
  // file opened in between.
  BenchFd(const BenchFd&) = delete;
  BenchFd& operator=(const BenchFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string bench_read_bytes(const fs::path& fname) {
  BenchFd fd(::open(fname.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) core::throw_os_error(errno, fname.string());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal that arrives before any data is no failure, so the read is repeated.
      if (errno == EINTR) continue;
      core::throw_os_error(errno, fname.string());
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

void bench_write_bytes(const fs::path& fname, std::string_view bytes) {
  BenchFd fd(::open(fname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) core::throw_os_error(errno, fname.string());
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, fname.string());
    }
    // write may take less than it was given: after 4096 of 10000 bytes the loop goes on with the
    // remaining 5904.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Deletes whatever lies at `fname`, as unlink does: a folder there is an error.
void bench_remove_output(const fs::path& fname) {
  std::error_code error;
  // The link itself is looked at, not its target, so a dangling link is still removed. A status
  // failure other than "not found" falls through to unlink, which then reports the error.
  if (fs::symlink_status(fname, error).type() == fs::file_type::not_found) return;
  if (::unlink(fname.c_str()) != 0) core::throw_os_error(errno, fname.string());
}

// The case's texts triple, or nothing when one of its three files is missing.
std::optional<Texts> bench_read_case(const fs::path& dname) {
  Texts texts;
  // Must keep the order of Texts, since the index picks both the file and the slot.
  const char* const names[] = {"search", "replace", "original"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    try {
      texts[i] = read_text(dname / names[i]);
    } catch (const core::FileNotFoundError&) {
      // Other errors, such as bad UTF-8, pass through to the caller instead of skipping the
      // folder.
      return std::nullopt;
    }
  }
  return texts;
}

bool bench_produced_text(const std::optional<std::u32string>& result) { return result && !result->empty(); }

// Code points of a text, or its bytes when it is not UTF-8.
std::size_t bench_visible_length(std::string_view text) {
  try {
    return core::decode_utf8(text).size();
  } catch (const core::DecodeError&) {
    return text.size();
  }
}

// Counts code points, so a two-byte "é" takes one column. Text already at the width or beyond
// comes back unchanged.
std::string bench_pad_right(std::string text, std::size_t width) {
  const std::size_t length = bench_visible_length(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

// The folder's last path component, a trailing separator ignored.
std::string bench_label(std::string_view dname) {
  while (!dname.empty() && dname.back() == '/') dname.remove_suffix(1);
  // "cases/first/" gives "first"; a name without a separator is used whole.
  const std::size_t slash = dname.rfind('/');
  return std::string(slash == std::string_view::npos ? dname : dname.substr(slash + 1));
}

// One cell of the matrix. dname is the folder as the caller wrote it, not its label, so folders
// that share a last component stay apart.
struct BenchRow {
  std::string dname;
  std::string method;
  std::string word;
};

// Writes "\r<n>/<N>" per folder and ends its line when the walk ends,
// however it ends.
class BenchProgress {
 public:
  BenchProgress(std::ostream& out, std::size_t total) : out_(out), total_(total) {}
  ~BenchProgress() {
    // With no folder finished there is no progress line to end.
    if (done_ > 0) out_ << "\n" << std::flush;
  }
  BenchProgress(const BenchProgress&) = delete;
  BenchProgress& operator=(const BenchProgress&) = delete;
  // The carriage return makes each count overwrite the one before; counts never get shorter, so no
  // old digits remain.
  void advance() { out_ << "\r" << ++done_ << "/" << total_ << std::flush; }

 private:
  std::ostream& out_;
  std::size_t total_;
  std::size_t done_ = 0;
};

std::vector<BenchRow> bench_collect_rows(const std::vector<std::string>& dnames, std::ostream& progress,
                                         const std::vector<StrategyRow>& strategy_list) {
  std::vector<BenchRow> rows;
  BenchProgress bar(progress, dnames.size());
  for (const std::string& dname : dnames) {
    // A skipped folder adds no rows but still advances the count, so the progress reaches the
    // total.
    if (const std::optional<CaseResults> results = proc(dname, strategy_list)) {
      for (const auto& [method, word] : *results) rows.push_back({dname, method, word});
    }
    bar.advance();
  }
  return rows;
}

void bench_print_matrix(const std::vector<std::string>& dnames, const std::vector<BenchRow>& rows,
                        std::ostream& out) {
  std::vector<std::string> methods;
  std::map<std::string, std::size_t> pass_counts;
  std::map<std::string, std::map<std::string, std::string>> results_matrix;
  for (const BenchRow& row : rows) {
    // Columns stand in the order methods first appear, which a map's sorted keys would lose.
    if (std::find(methods.begin(), methods.end(), row.method) == methods.end()) methods.push_back(row.method);
    if (row.word == "pass") ++pass_counts[row.dname];
    results_matrix[row.dname][row.method] = row.word;
  }
  std::vector<std::string> sorted = dnames;
  // Folders with equal pass counts keep the caller's order. A folder without a pass gets the count
  // 0 on its first lookup.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
    return pass_counts[a] > pass_counts[b];
  });

  std::string text(kBenchHeading);
  for (const std::string& method : methods) text += bench_pad_right(method, kBenchCellWidth);
  text += "\n";
  for (const std::string& dname : sorted) {
    text += bench_pad_right(bench_label(dname), kBenchLabelWidth);
    for (const std::string& method : methods) {
      // A skipped folder has no entry here; the lookup gives an empty text, which prints as a
      // blank cell.
      const std::string& cell = results_matrix[dname][method];
      // "pass" grows from 4 to 17 characters when coloured, so it is padded to 9 + 13 = 22: five
      // spaces, and 9 visible columns.
      const std::string coloured = colorize_result(cell);
      // The colour sequences take no column.
      text += bench_pad_right(coloured, kBenchCellWidth + (coloured.size() - cell.size()));
    }
    text += "\n";
  }
  out << text << std::flush;
}

}  // namespace

std::u32string read_text(const std::filesystem::path& fname) {
  std::u32string text;
  try {
    text = core::decode_utf8(bench_read_bytes(fname));
  } catch (const core::DecodeError& error) {
    // The decoder sees bytes alone, so the path is added here to tell which file is bad.
    throw core::DecodeError(fname.string() + ": " + error.what());
  }
  // CR LF and a lone CR both read as LF.
  std::u32string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'\r') {
      lines += text[i];
      continue;
    }
    lines += U'\n';
    // Skips the LF of a CR LF pair so that it is not added twice: "a\r\nb\rc" becomes "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
  }
  return lines;
}

const std::vector<StrategyRow>& strategies() {
  // Built on the first call and kept, so the reference stays valid as a default argument of proc
  // and main.
  static const std::vector<StrategyRow> rows = {{dmp_lines_apply_strategy(), all_preprocs()}};
  return rows;
}

const std::vector<std::pair<std::string, std::string>>& short_names() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"search_and_replace", "sr"}, {"git_cherry_pick_osr_onto_o", "cp_o"}, {"git_cherry_pick_sr_onto_so", "cp_so"},
      {"dmp_apply", "dmp"},         {"dmp_lines_apply", "dmpl"},
  };
  return table;
}

std::string method_name(std::string_view strategy_name, const Preproc& preproc) {
  const auto& table = short_names();
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const auto& pair) { return pair.first == strategy_name; });
  // proc builds its names before it touches an output, so an unknown strategy leaves the folder as
  // it was.
  if (entry == table.end()) throw core::KeyError(std::string(strategy_name));
  const auto [strip_blank, relative, reverse] = preproc;
  std::string name = entry->second;
  // The flags for search_and_replace give "sr" for none, "sr_s", "sr_i" and "sr_si"; reversal
  // alone adds no underscore and gives "srr".
  if (strip_blank || relative) name += "_";
  if (strip_blank) name += "s";
  if (relative) name += "i";
  if (reverse) name += "r";
  return name;
}

std::optional<CaseResults> proc(const std::filesystem::path& dname, const std::vector<StrategyRow>& strategy_list) {
  const std::optional<Texts> texts = bench_read_case(dname);
  if (!texts) return std::nullopt;
  // Every combination runs before any output file is touched.
  std::vector<std::pair<std::string, std::optional<std::u32string>>> patched;
  // An error thrown in this loop therefore leaves the outputs of an earlier run in place.
  for (const StrategyRow& row : strategy_list) {
    for (const Preproc& preproc : row.preprocs)
      patched.emplace_back(method_name(row.strategy.name, preproc), try_strategy(*texts, row.strategy, preproc));
  }
  CaseResults results;
  for (const auto& [method, result] : patched) {
    const fs::path out_fname = dname / ("original." + method);
    // Removing first also means that a link at this name is replaced by a new file, not written
    // through.
    bench_remove_output(out_fname);
    std::string word = "fail";
    if (bench_produced_text(result)) {
      bench_write_bytes(out_fname, core::encode_utf8(*result));
      // "correct" is read after the output is written, and not at all when no combination gives a
      // text, so its absence shows up only once there is something to grade.
      word = *result == read_text(dname / "correct") ? "pass" : "WRONG";
    }
    results.emplace_back(method, word);
  }
  return results;
}

std::string colorize_result(const std::string& result) {
  if (result == "pass") return "\x1b[102;30mpass\x1b[0m";
  if (result == "WRONG") return "\x1b[101;30mWRONG\x1b[0m";
  if (result == "fail") return "\x1b[103;30mfail\x1b[0m";
  // Covers the empty cell of a skipped folder, which must stay free of colour sequences.
  return result;
}

void main(const std::vector<std::string>& dnames, std::ostream& out, std::ostream& progress,
          const std::vector<StrategyRow>& strategy_list) {
  const std::vector<BenchRow> rows = bench_collect_rows(dnames, progress, strategy_list);
  bench_print_matrix(dnames, rows, out);
}

}  // namespace rirorer::ai_v2::ai_tools
