// The PathManager operations that put files into the work directory: the
// environment file, downloads and the copy of the operator's SSH keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "support/core/errors.hpp"
#include "support/http/http_client.hpp"
#include "support/http/url.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/hash_generator.hpp"
#include "utils/log_utils.hpp"
#include "utils/paths.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/path_strings.hpp"

namespace rirorer::workflow {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.path_manager"> path_manager_files_logger{};

constexpr std::size_t kWritePiece = 8192;

[[noreturn]] void fail(int err, const std::string& action, const std::string& path) {
  core::throw_os_error(err, action + " '" + path + "'");
}

// An open descriptor of a file being written, closed (and checked) once.
class OutputFile {
 public:
  OutputFile(const std::string& path, int flags, mode_t mode) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, mode);
    if (fd_ < 0) fail(errno, "Cannot open file for writing", path);
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }

  // Writes all of `data`, in pieces of at most kWritePiece bytes.
  void write(std::string_view data) {
    while (!data.empty()) {
      std::size_t piece = std::min(data.size(), kWritePiece);
      ssize_t n = ::write(fd_, data.data(), piece);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno, "Cannot write file", path_);
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(errno, "Cannot write file", path_);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// stat() that follows links; false (errno set) when it fails.
bool stat_path(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// The errors under which an entry simply counts as missing (not as a failure).
bool means_missing(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG; }

// Whether something exists at `path` (links followed). Other failures than a
// missing entry reach the caller.
bool exists(const std::string& path) {
  struct stat st;
  if (stat_path(path, st)) return true;
  if (means_missing(errno)) return false;
  fail(errno, "Cannot examine", path);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat_path(path, st) && S_ISREG(st.st_mode);
}


// ---- download names ----

// The path part of a URL: no scheme, host, query or fragment; percent
// escapes left as they are.
std::string_view url_path(std::string_view url) {
  url = url.substr(0, url.find('#'));
  url = url.substr(0, url.find('?'));
  std::size_t colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    url.remove_prefix(colon + 1);
  }
  if (url.substr(0, 2) == "//") {
    url.remove_prefix(2);
    std::size_t slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  return url;
}

// Position of the extension's dot in a file name: the last dot, unless it is
// the first or the last character.
std::size_t extension_dot(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string::npos;
  return dot;
}

struct DownloadName {
  std::string prefix;
  std::string extension;
};

DownloadName download_name(const std::string& url, const std::optional<std::string>& filename_prefix) {
  const std::string url_filename = detail::last_component(url_path(url));
  const std::size_t dot = extension_dot(url_filename);
  DownloadName name;
  if (dot != std::string::npos) name.extension = url_filename.substr(dot);
  if (filename_prefix && !filename_prefix->empty()) {
    name.prefix = *filename_prefix;
  } else if (!url_filename.empty()) {
    name.prefix = dot == std::string::npos ? url_filename : url_filename.substr(0, dot);
  } else {
    name.prefix = "downloaded_file";
  }
  // Only a file name: no folder part may steer the target out of the folder.
  name.prefix = detail::last_component(name.prefix);
  std::replace(name.prefix.begin(), name.prefix.end(), '\\', '_');
  if (name.prefix.empty()) name.prefix = "downloaded_file";
  return name;
}

// Creates `path` (not its parents); an existing folder is fine.
void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return;
  int err = errno;
  struct stat st;
  if (err == EEXIST && stat_path(path, st) && S_ISDIR(st.st_mode)) return;
  fail(err, "Cannot create folder", path);
}

// ---- SSH keys ----

// Copies the regular file `source` (links followed) to `target` with mode
// 0600 from the moment it exists and the source's access and modification
// times. A link in the target's place is not followed.
void copy_key_file(const std::string& source, const std::string& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno, "Cannot open file", source);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } in_closer{in};
  struct stat st;
  if (::fstat(in, &st) != 0) fail(errno, "Cannot examine", source);

  OutputFile out(target, O_NOFOLLOW, 0600);
  if (::fchmod(out.fd(), 0600) != 0) fail(errno, "Cannot change the mode of", target);
  char buffer[kWritePiece];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, "Cannot read file", source);
    }
    if (n == 0) break;
    out.write(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.fd(), times) != 0) fail(errno, "Cannot set the times of", target);
  out.close();
}

// An environment file holds the values of secrets: readable by its owner
// only, also when it existed before, and never written through a link.
class PrivateFile : public OutputFile {
 public:
  explicit PrivateFile(const std::string& path) : OutputFile(path, O_NOFOLLOW, 0600) {
    if (::fchmod(fd(), 0600) != 0) fail(errno, "Cannot change the mode of", path);
  }
};

}  // namespace

// ---- environment files ----

std::string PathManager::create_environment_file(
    const std::optional<std::vector<std::string>>& environment_variable_names) const {
  const std::string path = detail::join_path(workdir, ENVIRONMENT_FILE_NAME);
  PrivateFile file(path);
  std::string content;
  if (environment_variable_names) {
    for (const std::string& name : *environment_variable_names) {
      const char* value = std::getenv(name.c_str());
      if (value && *value) {
        content += name + "=" + value + "\n";
        path_manager_files_logger().debug("Added environment variable {} to .env.pelverin", name);
      } else {
        path_manager_files_logger().warn_ui("Environment variable {} not found on host machine", name);
      }
    }
  }
  file.write(content);
  file.close();
  return path;
}

std::string PathManager::create_environment_file_from_dict(
    const std::vector<std::pair<std::string, std::string>>& env_vars) const {
  const std::string path = detail::join_path(workdir, ENVIRONMENT_FILE_NAME);
  PrivateFile file(path);
  std::string content;
  for (const auto& [name, value] : env_vars) {
    std::string cleaned = value;
    std::erase(cleaned, '\r');
    std::erase(cleaned, '\n');
    content += name + "=" + cleaned + "\n";
  }
  file.write(content);
  file.close();
  return path;
}

// ---- downloads ----

std::optional<std::string> PathManager::download_file(http::HttpClient& http_client, const std::string& url,
                                                      const std::optional<std::string>& filename_prefix) const {
  return download_file(http_client, url, filename_prefix, DownloadLimits{});
}

std::optional<std::string> PathManager::download_file(http::HttpClient& http_client, const std::string& url,
                                                      const std::optional<std::string>& filename_prefix,
                                                      const DownloadLimits& limits) const {
  try {
    const std::string folder = detail::join_path(workdir, DOWNLOADS_FOLDER);
    make_folder(folder);
    const DownloadName name = download_name(url, filename_prefix);
    const std::string target =
        detail::join_path(folder, name.prefix + "_" + utils::generate_unique_uuid() + name.extension);

    http::Request request;
    request.method = "GET";
    request.url = url;
    request.follow_redirects = true;
    request.max_redirects = limits.max_redirects;
    request.connect_timeout = limits.connect_timeout;
    request.read_timeout = limits.read_timeout;
    request.total_timeout = core::Seconds(limits.total_timeout);

    // The file is opened with the first piece of a successful answer's body,
    // so a failing status leaves no file behind.
    std::optional<OutputFile> file;
    std::uint64_t received = 0;
    auto take = [&](std::string_view piece) {
      received += piece.size();
      if (received > limits.max_bytes)
        throw core::RequestError(fmt::format("Download exceeds the limit of {} bytes", limits.max_bytes));
      if (!file) file.emplace(target, 0, 0666);
      file->write(piece);
    };
    http::Response response = http_client.send_streaming(request, [&](std::string_view chunk) {
      take(chunk);
      return true;
    });
    if (response.status >= 400) throw core::RequestError(fmt::format("HTTP status {}", response.status));
    // Answers other than 2xx come back whole rather than streamed.
    if (!file) take(response.body);
    file->close();
    path_manager_files_logger().info("Downloaded file to {}", target);
    return target;
  } catch (const std::exception& error) {
    // Signed download links carry their credentials in the query: it is masked.
    path_manager_files_logger().warn_ui("Failed to download file from {}: {}", http::redact_url(url), error.what());
    return std::nullopt;
  }
}

// ---- SSH keys ----

void PathManager::copy_ssh_key() const { copy_ssh_key(SSH_DIR); }

void PathManager::copy_ssh_key(const std::string& ssh_source) const {
  auto& log = path_manager_files_logger();
  const std::string dest_dir = detail::join_path(workdir, SSH_FOLDER);
  log.info("SSH source directory resolved to: {}", ssh_source);
  log.info("SSH destination directory resolved to: {}", dest_dir);
  log_dir_contents(ssh_source, "SSH source");
  log_dir_contents(dest_dir, "SSH destination (before copy)");

  if (exists(dest_dir)) {
    for (const std::string& name : utils::list_folder(dest_dir)) {
      if (is_regular_file(detail::join_path(dest_dir, name))) {
        log.info("SSH keys already present at {}, skipping copy", dest_dir);
        return;
      }
    }
  }
  if (!exists(ssh_source)) {
    log.warning("SSH source directory not found at {}, skipping copy", ssh_source);
    return;
  }

  utils::create_folder(dest_dir);
  // Private keys: the folder is the owner's alone, whatever the umask made of it.
  if (::chmod(dest_dir.c_str(), 0700) != 0) fail(errno, "Cannot change the mode of", dest_dir);
  for (const std::string& name : utils::list_folder(ssh_source)) {
    const std::string source = detail::join_path(ssh_source, name);
    if (is_regular_file(source)) {
      copy_key_file(source, detail::join_path(dest_dir, name));
    } else {
      log.info("Skipping non-file entry in SSH source: {}", name);
    }
  }
  log.info("Successfully copied SSH keys from {} to {}", ssh_source, dest_dir);
  log_dir_contents(dest_dir, "SSH destination (after copy)");
}

void PathManager::log_dir_contents(const std::string& dir_path, const std::string& label) {
  auto& log = path_manager_files_logger();
  struct stat st;
  if (!stat_path(dir_path, st)) {
    if (!means_missing(errno)) fail(errno, "Cannot examine", dir_path);
    log.info("{}: directory does not exist at {}", label, dir_path);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    log.info("{}: {} exists but is not a directory", label, dir_path);
    return;
  }
  std::vector<std::string> names = utils::list_folder(dir_path);
  if (names.empty()) {
    log.info("{}: directory is empty at {}", label, dir_path);
    return;
  }
  log.info("{}: contents of {} ({} entries):", label, dir_path, names.size());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = detail::join_path(dir_path, name);
    struct stat entry;
    if (stat_path(path, entry)) {
      const bool folder = S_ISDIR(entry.st_mode);
      const auto size = S_ISREG(entry.st_mode) ? static_cast<long long>(entry.st_size) : 0LL;
      log.info("  {}: {} ({} bytes)", folder ? "dir" : "file", name, size);
    } else if (means_missing(errno)) {
      log.info("  file: {} (0 bytes)", name);  // a dangling link
    } else {
      log.info("  file: {} (stat failed: {})", name, std::strerror(errno));
    }
  }
}

}  // namespace rirorer::workflow
