#include "mcp/tools/file_tools/file_editor_tool.hpp"

#include <sys/stat.h>

#include <memory>
#include <utility>

#include "support/core/errors.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::mcp::tools {

namespace {

using core::Json;

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every occurrence, left to right; the inserted text is not searched again.
std::string replace_all(const std::string& text, const std::string& search, const std::string& replace) {
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
    result.append(text, from, at - from).append(replace);
    from = at + search.size();
  }
  return result.append(text, from);
}

}  // namespace

Json modify_file(const ProjectFolder& folder, const std::string& relative_path, const std::string& search,
                 const std::string& replace) {
  const std::string full = folder.join(relative_path);
  if (!folder.may_serve(full) || !is_regular_file(full))
    return tool_text_result("❌ File not found: " + os_path::pure_path_text(full));
  // Every text holds the empty one: there is no sensible replacement.
  if (search.empty()) throw core::InvalidValueError("search text must not be empty");
  const std::string text = read_tool_text(full);
  if (text.find(search) == std::string::npos)
    return tool_text_result("🔍 '" + search + "' not found in " + relative_path + ". No changes made.");
  utils::overwrite_file_in_place(full, replace_all(text, search, replace));
  return tool_text_result("✅ Replaced all occurrences of '" + search + "' with '" + replace + "' in " + relative_path +
                          ".");
}

SdkMcpServer make_file_editor_server(const std::string& base) {
  auto folder = std::make_shared<const ProjectFolder>(base);
  Json text = {{"type", "string"}};
  SdkMcpTool modify{"modify_file", "",
                    Json{{"type", "object"},
                         {"properties", {{"relative_path", text}, {"search", text}, {"replace", text}}},
                         {"required", Json::array({"relative_path", "search", "replace"})}},
                    [folder](const Json& arguments) {
                      return modify_file(*folder, arguments["relative_path"], arguments["search"],
                                         arguments["replace"]);
                    }};
  return SdkMcpServer{"FileEditor", RIRORER_VERSION, {std::move(modify)}};
}

}  // namespace rirorer::mcp::tools
