#include "ai_v2/ai_tools/git_cherry_pick.hpp"

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "support/core/u32text.hpp"
#include "support/git/git_program.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

constexpr std::chrono::seconds kGitStepLimit{60};
constexpr const char* kWorkFile = "file.txt";

// The scratch repository of one call and the git steps in it.
class ScratchRepo {
 public:
  explicit ScratchRepo(std::string folder) : folder_(std::move(folder)), file_(folder_ + "/" + kWorkFile) {}

  // Runs one step to its end; the caller judges the outcome.
  process::RunResult run(std::vector<std::string> args) const {
    git::GitInvocation invocation;
    invocation.args = std::move(args);
    invocation.cwd = folder_;
    // The commits need an identity; it decides nothing of the merge.
    invocation.env = {{"GIT_AUTHOR_NAME", "rirorer"},
                      {"GIT_AUTHOR_EMAIL", "rirorer@localhost"},
                      {"GIT_COMMITTER_NAME", "rirorer"},
                      {"GIT_COMMITTER_EMAIL", "rirorer@localhost"}};
    // The steps name the repository's places outright, so that variables
    // this program inherited (inside a git hook, say) cannot point them at
    // another repository; the step that makes it works outside one.
    if (invocation.args.front() != "init") invocation.repository = folder_;
    invocation.timeout = kGitStepLimit;
    return git::run_git_program(std::move(invocation));
  }

  // Runs a step that must succeed and returns its standard output.
  std::string require(std::vector<std::string> args) const {
    process::RunResult result = run(args);
    if (result.ok()) return std::move(result.stdout_text);
    std::string command = "git";  // the message's words, not the git program
    for (const std::string& arg : args) command += " " + arg;
    const std::string reason = result.timed_out ? "no answer within 60 s" : result.stderr_text;
    throw GitCommandError(command + " failed: " + reason);
  }

  // Writes the text as the whole work file, stages and commits it.
  void commit_text(const std::u32string& text, const std::string& message) const {
    write_file(text);
    require({"add", file_});
    require({"commit", "-m", message});
  }

  std::string head_id() const {
    std::string id = require({"rev-parse", "HEAD"});
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
  }

  void checkout(const std::string& id) const { require({"checkout", id}); }

  // Cherry-picks the commit; the merged work file on success, else nothing.
  std::optional<std::u32string> cherry_pick(const std::string& id) const {
    if (!run({"cherry-pick", id, "--minimal"}).ok()) return std::nullopt;
    return read_file();
  }

 private:
  void write_file(const std::u32string& text) const {
    const std::string bytes = core::encode_utf8(text);
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) core::throw_os_error(errno == 0 ? EIO : errno, "cannot write " + file_);
  }

  std::u32string read_file() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) core::throw_os_error(errno == 0 ? EIO : errno, "cannot read " + file_);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return core::decode_utf8(bytes);
  }

  std::string folder_;
  std::string file_;
};

}  // namespace

GitTemporaryDirectory::~GitTemporaryDirectory() { leave(); }

std::string GitTemporaryDirectory::enter() {
  leave();  // entering again starts afresh
  std::string path_template = (std::filesystem::temp_directory_path() / "rirorer-git-XXXXXX").string();
  if (::mkdtemp(path_template.data()) == nullptr) core::throw_os_error(errno, "cannot make " + path_template);
  temp_dir_ = path_template;
  try {
    ScratchRepo(path_template).require({"init"});
  } catch (...) {
    leave();
    throw;
  }
  return path_template;
}

void GitTemporaryDirectory::leave() noexcept {
  if (!temp_dir_) return;
  std::error_code ignored;
  std::filesystem::remove_all(*temp_dir_, ignored);
  temp_dir_.reset();
}

std::optional<std::u32string> git_cherry_pick_osr_onto_o(const Texts& texts) {
  const auto& [search_text, replace_text, original_text] = texts;
  GitTemporaryDirectory scratch;
  const ScratchRepo repo(scratch.enter());
  repo.commit_text(original_text, "original");
  const std::string original_hash = repo.head_id();
  repo.commit_text(search_text, "search");
  repo.commit_text(replace_text, "replace");
  const std::string replace_hash = repo.head_id();
  repo.checkout(original_hash);
  return repo.cherry_pick(replace_hash);
}

std::optional<std::u32string> git_cherry_pick_sr_onto_so(const Texts& texts) {
  const auto& [search_text, replace_text, original_text] = texts;
  GitTemporaryDirectory scratch;
  const ScratchRepo repo(scratch.enter());
  repo.commit_text(search_text, "search");
  const std::string search_hash = repo.head_id();
  repo.commit_text(replace_text, "replace");
  const std::string replace_hash = repo.head_id();
  repo.checkout(search_hash);
  repo.commit_text(original_text, "original");
  return repo.cherry_pick(replace_hash);
}

Strategy git_cherry_pick_osr_onto_o_strategy() { return {"git_cherry_pick_osr_onto_o", git_cherry_pick_osr_onto_o}; }

Strategy git_cherry_pick_sr_onto_so_strategy() { return {"git_cherry_pick_sr_onto_so", git_cherry_pick_sr_onto_so}; }

}  // namespace rirorer::ai_v2::ai_tools
