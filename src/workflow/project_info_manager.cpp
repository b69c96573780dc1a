#include "workflow/project_info_manager.hpp"

#include <sys/stat.h>

#include <climits>
#include <iostream>

#include <fmt/format.h>

#include "support/core/errors.hpp"
#include "support/core/json_map.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/logging.hpp"
#include "utils/paths.hpp"
#include "workflow/path_strings.hpp"

namespace rirorer::workflow {

const std::string MOCK_NAME = "ShopEase";

const std::string MOCK_DESCRIPTION =
    "ShopEase is a small online shop for household goods.\n"
    "Visitors browse the catalogue by category, search for products, read reviews and add items to a cart.\n"
    "Registered users check out with a saved address, pay by card and follow their orders' delivery status.\n"
    "Shop staff manage products, prices and stock levels in an administration area.\n"
    "The application is built with a React front end, a Node.js and Express back end and a PostgreSQL database.";

const std::string MOCK_DESCRIPTION_WITH_A_FIX_PLAN = "\n" + MOCK_DESCRIPTION + R"(

Test errors:
Test case "Checkout with saved address" failed.
Failing step: 4. Click the "Place order" button.
Error: Expected the text "Thank you for your order" to be visible, but the page shows "Something went wrong".

Steps to reproduce:
1. Log in as a registered user.
2. Add the product "Ceramic mug" to the cart.
3. Open the cart and choose "Checkout".
4. Select the saved address and click "Place order".

HTML of the page at the last step:
<div class="checkout"><h2>Checkout</h2><p class="error">Something went wrong</p>
<button id="place-order">Place order</button></div>

Application logs:
[2024-05-02 10:14:03] POST /api/orders 500
[2024-05-02 10:14:03] TypeError: Cannot read properties of undefined (reading 'street')
    at createOrder (server/controllers/orderController.js:42:31)

Fix plan:
1. server/controllers/orderController.js: read the address from req.body.addressId through the address
   repository instead of expecting a full address object, and answer 400 when the address is not found.
2. client/src/pages/Checkout.jsx: send the selected address's id as addressId in the order request.
3. server/tests/orderController.test.js: add a test that places an order with a saved address id.)";

namespace {

logging::Logger& root() { return logging::root_logger(); }

const char* type_text(const core::Json& value) { return value.type_name(); }

[[noreturn]] void wrong_type(const std::string& path, std::string_view key, std::string_view expected,
                             const core::Json& value) {
  throw core::InvalidValueError(fmt::format("Project info file '{}': \"{}\" must be {}, not {}", path, key, expected,
                                            type_text(value)));
}

// A present null gives the field's empty value; an absent key the default.
std::string read_text(const core::Json& object, std::string_view key, std::string_view fallback,
                      const std::string& path) {
  auto it = object.find(key);
  if (it == object.end()) return std::string(fallback);
  if (it->is_null()) return "";
  if (!it->is_string()) wrong_type(path, key, "a string", *it);
  return it->get<std::string>();
}

std::vector<int> read_ports(const core::Json& object, std::string_view key, const std::string& path) {
  std::vector<int> ports;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return ports;
  if (!it->is_array()) wrong_type(path, key, "a list of integers", *it);
  for (const core::Json& item : *it) {
    if (item.is_number_unsigned()) {
      if (item.get<std::uint64_t>() > INT_MAX) wrong_type(path, key, "a list of integers", *it);
      ports.push_back(static_cast<int>(item.get<std::uint64_t>()));
    } else if (item.is_number_integer()) {
      const auto value = item.get<std::int64_t>();
      if (value < INT_MIN || value > INT_MAX) wrong_type(path, key, "a list of integers", *it);
      ports.push_back(static_cast<int>(value));
    } else {
      wrong_type(path, key, "a list of integers", *it);
    }
  }
  return ports;
}

std::vector<std::string> read_texts(const core::Json& object, std::string_view key, const std::string& path) {
  std::vector<std::string> texts;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return texts;
  if (!it->is_array()) wrong_type(path, key, "a list of strings", *it);
  for (const core::Json& item : *it) {
    if (!item.is_string()) wrong_type(path, key, "a list of strings", *it);
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace

std::optional<data::ProjectInfo> ProjectInfoManager::load_project_info() const {
  struct stat st;
  if (::stat(file_path.c_str(), &st) != 0) {
    root().debug("Project info file not found: {}", file_path);
    return std::nullopt;
  }
  const std::string text = utils::get_file_content(file_path);
  core::Json document;
  try {
    document = core::parse_json(text);
  } catch (const core::Json::exception& error) {
    throw core::InvalidValueError(fmt::format("Project info file '{}' is not valid JSON: {}", file_path, error.what()));
  }
  if (!document.is_object())
    throw core::InvalidValueError(
        fmt::format("Project info file '{}' must hold a JSON object, not {}", file_path, type_text(document)));

  data::ProjectInfo info;
  info.name = read_text(document, "name", "Unknown Project", file_path);
  info.description = read_text(document, "description", "No Description Provided", file_path);
  info.database = read_text(document, "database", "No Database", file_path);
  info.entry_point = read_text(document, "entry_point", "Unknown Entry Point", file_path);
  info.process_ports = read_ports(document, "process_ports", file_path);
  info.features = read_texts(document, "features", file_path);
  info.issues = read_texts(document, "issues", file_path);
  return info;
}

void ProjectInfoManager::save_project_info(const data::ProjectInfo& project_info) const {
  core::Json document = core::Json::object();
  document["name"] = project_info.name;
  document["description"] = project_info.description;
  document["database"] = project_info.database;
  document["connection_string"] = project_info.connection_string;
  document["entry_point"] = project_info.entry_point;
  document["process_ports"] = project_info.process_ports;
  document["features"] = project_info.features;
  document["issues"] = project_info.issues;

  const std::string folder = detail::dirname(file_path);
  if (!folder.empty()) utils::create_folder(folder);
  utils::write_text(file_path, core::json_dumps(document, {.indent = 4, .ensure_ascii = true}));
  std::cout << "Project info saved to " << file_path << '\n' << std::flush;
}

data::ProjectInfo ProjectInfoManager::ask_project_info(const std::string& app_address) const {
  data::ProjectInfo info;
  info.name = MOCK_NAME;
  info.description = MOCK_DESCRIPTION;
  info.database = "No Database";
  info.entry_point = app_address;
  save_project_info(info);
  return info;
}

}  // namespace rirorer::workflow
