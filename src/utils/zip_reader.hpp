#pragma once
// Reads a ZIP archive held in memory, member by member in the order the
// archive lists them, each member's data read piece by piece under a cap.
// The archive's library stays inside this component.
//
//   ZipReader zip(bytes);                    // not a ZIP: InvalidValueError
//   while (auto member = zip.next()) {       // a damaged header: InvalidValueError
//     if (member->is_regular_file()) zip.read_data(sink);
//   }
//
// Member names are their full paths inside the archive.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rirorer::utils {

struct ZipMember {
  enum class Kind { folder, regular_file, other };
  std::string name;
  Kind kind = Kind::other;
  bool hard_link = false;  // a member that only points at another one
  bool is_folder() const { return kind == Kind::folder; }
  bool is_regular_file() const { return kind == Kind::regular_file; }
};

class ZipReader {
 public:
  // Reads `bytes` in place: they must outlive the reader.
  explicit ZipReader(std::string_view bytes);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The next member's header, or none after the last.
  std::optional<ZipMember> next();
  // Hands the current member's data to `sink` in pieces; data that cannot
  // be read (damaged, encrypted) is an InvalidValueError naming `what`.
  void read_data(const std::function<void(std::string_view piece)>& sink, const std::string& what);
  // The whole data of the current member; more than `max_bytes` is an
  // InvalidValueError.
  std::string read_all(std::uint64_t max_bytes, const std::string& what);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace rirorer::utils
