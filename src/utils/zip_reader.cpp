/*
 * Wraps libarchive's streaming reader: next() moves to a member's header, and the data calls then
 * read that member's content. The position is shared through one handle, so members are read in a
 * single forward pass. Library failures become InvalidValueError, with the library's reason added
 * when it gives one.
 */
#include "utils/zip_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include "support/core/errors.hpp"

namespace rirorer::utils {
namespace {

[[noreturn]] void zip_failure(archive* reader, const std::string& what) {
  const char* reason = archive_error_string(reader);
  throw core::InvalidValueError(what + (reason ? std::string(": ") + reason : std::string()));
}

std::string member_name(archive_entry* entry) {
  // The UTF-8 form can be null when the stored name does not convert; the unconverted name is then
  // tried, and last an empty one.
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  if (const char* name = archive_entry_pathname(entry)) return name;
  return "";
}

ZipMember::Kind member_kind(archive_entry* entry) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return ZipMember::Kind::folder;
    case AE_IFREG:
      return ZipMember::Kind::regular_file;
    default:
      return ZipMember::Kind::other;
  }
}

}  // namespace

struct ZipReader::Handle {
  std::unique_ptr<archive, decltype(&archive_read_free)> reader{archive_read_new(), archive_read_free};
};

ZipReader::ZipReader(std::string_view bytes) : handle_(std::make_unique<Handle>()) {
  archive* reader = handle_->reader.get();
  if (!reader) throw core::InvalidValueError("Cannot open the zip archive");
  // Only the ZIP format is enabled, so other archive kinds that libarchive knows are refused.
  archive_read_support_format_zip(reader);
  if (archive_read_open_memory(reader, bytes.data(), bytes.size()) != ARCHIVE_OK)
    zip_failure(reader, "File is not a zip file");
}

// Defined here because unique_ptr needs the complete Handle to delete it, and the header only
// declares that type.
ZipReader::~ZipReader() = default;

std::optional<ZipMember> ZipReader::next() {
  archive* reader = handle_->reader.get();
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(reader, &entry);
  if (status == ARCHIVE_EOF) return std::nullopt;
  // libarchive's codes fall with severity: ARCHIVE_WARN is -20, ARCHIVE_FAILED -25. A mere warning
  // therefore still yields the member.
  if (status < ARCHIVE_WARN) zip_failure(reader, "File is not a zip file");
  return ZipMember{member_name(entry), member_kind(entry), archive_entry_hardlink(entry) != nullptr};
}

void ZipReader::read_data(const std::function<void(std::string_view piece)>& sink, const std::string& what) {
  archive* reader = handle_->reader.get();
  char buffer[65536];
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) return;
    if (n < 0) zip_failure(reader, "Cannot extract " + what);
    // The piece points into the buffer that the next round overwrites, so a sink must copy what it
    // wants to keep.
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

std::string ZipReader::read_all(std::uint64_t max_bytes, const std::string& what) {
  std::string data;
  read_data(
      [&](std::string_view piece) {
        // Tested before appending, so the text never grows past the cap. With a cap of 100000, a
        // piece of 65536 fits and a second one of that size would make 131072 and throws; exactly
        // 100000 passes.
        if (data.size() + piece.size() > max_bytes)
          throw core::InvalidValueError(what + " is larger than " + std::to_string(max_bytes) + " bytes");
        data.append(piece);
      },
      what);
  return data;
}

}  // namespace rirorer::utils
