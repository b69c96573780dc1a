#include "mcp/tools/file_tools/file_reader_tool.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::mcp::tools {

namespace {

using core::Json;

struct FolderEntry {
  std::string name;
  std::string path;
  bool is_folder = false;  // a folder, or a link to one
  dev_t device = 0;
  ino_t inode = 0;
};

// The served entries of a folder in the order the file system lists them.
std::vector<FolderEntry> read_folder(const ProjectFolder& folder, const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) core::throw_os_error(errno, core::py_repr(path));
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry item{name, path.ends_with('/') ? path + name : path + "/" + name};
    if (folder.is_secret(item.path)) continue;
    struct stat st;
    if (::stat(item.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      item.is_folder = true;
      item.device = st.st_dev;
      item.inode = st.st_ino;
    }
    entries.push_back(std::move(item));
    errno = 0;
  }
  if (errno != 0) core::throw_os_error(errno, core::py_repr(path));
  return entries;
}

// The folder a listing or a tree names, after the two checks they share.
std::string served_folder(const ProjectFolder& folder, const std::string& path) {
  const std::string target = folder.join(path);
  const std::string shown = os_path::pure_path_text(target);
  struct stat st;
  if (!folder.may_serve(target) || ::stat(target.c_str(), &st) != 0)
    throw core::InvalidValueError("Path '" + shown + "' does not exist.");
  if (!S_ISDIR(st.st_mode)) throw core::InvalidValueError("Path '" + shown + "' is not a directory.");
  return target;
}

using FolderId = std::pair<dev_t, ino_t>;

Json folder_node(const ProjectFolder& folder, const std::string& name, const std::string& path,
                 std::set<FolderId>& ancestors) {
  std::vector<FolderEntry> entries = read_folder(folder, path);
  std::vector<std::pair<std::string, const FolderEntry*>> order;
  for (const auto& entry : entries) order.emplace_back(core::py_lower(entry.name), &entry);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json children = Json::array();
  for (const auto& [key, entry] : order) {
    if (!entry->is_folder) {
      children.push_back(Json{{"name", entry->name}, {"type", "file"}});
      continue;
    }
    const FolderId id{entry->device, entry->inode};
    if (!ancestors.insert(id).second) {
      children.push_back(Json{{"name", entry->name}, {"type", "directory"}, {"children", Json::array()}});
      continue;
    }
    children.push_back(folder_node(folder, entry->name, entry->path, ancestors));
    ancestors.erase(id);
  }
  return Json{{"name", name}, {"type", "directory"}, {"children", std::move(children)}};
}

}  // namespace

Json list_directory(const ProjectFolder& folder, const std::string& path) {
  const std::string target = served_folder(folder, path);
  std::string listing;
  for (const auto& entry : read_folder(folder, target)) {
    if (entry.name == "node_modules") continue;
    if (!listing.empty()) listing += '\n';
    listing += (entry.is_folder ? "[DIR] " : "[FILE] ") + entry.name;
  }
  return tool_text_result(std::move(listing));
}

std::string get_file_content(const ProjectFolder& folder, const std::string& relative_path) {
  const std::string full = folder.join_text(relative_path);
  if (!folder.may_serve(full)) core::throw_os_error(ENOENT, core::py_repr(full));
  return read_tool_text(full);
}

Json directory_tree(const ProjectFolder& folder, const std::string& path) {
  const std::string target = served_folder(folder, path);
  struct stat st;
  std::set<FolderId> ancestors;
  if (::stat(target.c_str(), &st) == 0) ancestors.insert({st.st_dev, st.st_ino});
  const Json tree = folder_node(folder, os_path::pure_path_name(target), target, ancestors);
  return tool_text_result(core::json_dumps(tree, {.indent = 2}));
}

SdkMcpServer make_file_reader_server(const std::string& base) {
  auto folder = std::make_shared<const ProjectFolder>(base);
  SdkMcpTool list{"list_directory", "",
                  Json{{"type", "object"}, {"properties", {{"path", {{"type", "string"}, {"default", ""}}}}}},
                  [folder](const Json& arguments) { return list_directory(*folder, arguments["path"]); }};
  SdkMcpTool read{"get_file_content", "",
                  Json{{"type", "object"},
                       {"properties", {{"relative_path", {{"type", "string"}}}}},
                       {"required", Json::array({"relative_path"})}},
                  [folder](const Json& arguments) {
                    return tool_text_result(get_file_content(*folder, arguments["relative_path"]));
                  }};
  return SdkMcpServer{"FileReader", RIRORER_VERSION, {std::move(list), std::move(read)}};
}

}  // namespace rirorer::mcp::tools
