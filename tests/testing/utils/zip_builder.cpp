/*
 * Writes the entries through libarchive into one memory buffer and returns the part that was
 * filled.
 */
#include "testing/utils/zip_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

namespace rirorer::testing {

std::string make_zip(const std::vector<ZipEntry>& entries) {
  // The memory writer cannot grow its buffer, so room for headers is reckoned ahead: one entry
  // "a.txt" with 10 bytes gives 65536 + 5 + 10 + 512 = 66063.
  std::size_t capacity = 1 << 16;
  for (const ZipEntry& e : entries) capacity += e.name.size() + e.content.size() + 512;
  std::vector<char> buffer(capacity);
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const ZipEntry& e : entries) {
    const unsigned type = e.kind == ZipEntry::Kind::folder    ? AE_IFDIR
                          : e.kind == ZipEntry::Kind::symlink ? AE_IFLNK
                                                              : AE_IFREG;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, type);
    // For a regular file this is rwxr-xr-x plus the set-user-ID bit.
    archive_entry_set_perm(entry, type == AE_IFREG ? 04755 : 0755);
    if (type == AE_IFLNK) archive_entry_set_symlink(entry, e.content.c_str());
    archive_entry_set_size(entry, type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(writer, entry);
    if (type == AE_IFREG) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the ZIP's central directory, so `used` is final only after it.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

}  // namespace rirorer::testing
