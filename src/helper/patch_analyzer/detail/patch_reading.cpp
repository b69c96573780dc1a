// Reading the patch files and the reviewed-files document.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <system_error>

#include "helper/patch_analyzer/detail/patch_parsing.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::helper::patch_analyzer {
namespace {

// The file's bytes; the system's description of the failure otherwise.
std::string read_patch_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category());
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// UTF-8 with every byte outside a well-formed sequence left out.
std::string drop_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char32_t c : core::code_points(bytes)) {
    // code_points() gives a stray byte as an escaped surrogate U+DC80..U+DCFF.
    if (c >= 0xDC80 && c <= 0xDCFF) continue;
    core::append_utf8(text, c);
  }
  return text;
}

constexpr std::string_view REVIEWED_FILES_WARNING = "Warning: Error loading reviewed files JSON: ";

// The member's paths; an error description when the document is unusable.
std::vector<std::string> reviewed_files_of(const std::string& bytes) {
  if (!core::is_valid_utf8(bytes)) throw core::DecodeError("the document is not valid UTF-8");
  // The JSON library would skip a byte-order mark; a document that begins
  // with one is refused.
  if (bytes.starts_with("\xEF\xBB\xBF")) throw core::DecodeError("the document begins with a byte-order mark");
  const core::Json document = core::parse_json(bytes);
  if (!document.is_object()) throw core::TypeError("the top level of the document is not an object");
  const auto member = document.find("reviewed_files");
  if (member == document.end() || member->is_null()) return {};
  const bool strings = member->is_array() && std::all_of(member->begin(), member->end(),
                                                             [](const core::Json& entry) { return entry.is_string(); });
  if (!strings) throw core::TypeError("reviewed_files must be a list of strings");
  return member->get<std::vector<std::string>>();
}

}  // namespace

std::string _read_file(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_patch_bytes(path);
  } catch (const std::system_error& error) {
    throw core::OSError("Error reading " + path.string() + ": " + std::strerror(error.code().value()));
  }
  return core::universal_newlines(drop_invalid_utf8(bytes));
}

std::vector<std::string> _load_reviewed_files(const std::filesystem::path& path, std::ostream& out) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return {};
  try {
    return reviewed_files_of(read_patch_bytes(path));
  } catch (const std::system_error& error) {
    out << REVIEWED_FILES_WARNING << std::strerror(error.code().value()) << "\n";
  } catch (const std::exception& error) {
    out << REVIEWED_FILES_WARNING << error.what() << "\n";
  }
  return {};
}

}  // namespace rirorer::helper::patch_analyzer
