find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
# The object type of core::Json (support/core/json_object_map.hpp).
find_package(tsl-ordered-map 1.0 REQUIRED)
find_package(fmt REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CLI11 REQUIRED)
find_package(pugixml REQUIRED)
find_package(LibArchive REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(TREESITTER REQUIRED IMPORTED_TARGET tree-sitter)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
# The keyed hash of texts from outside: JSON object members, YAML mapping keys
# (support/core/keyed_string_hash.cpp).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)  # in-test servers only

# What every library uses: JSON (with its object type), fmt and threads.
# Every other library is linked only by the libraries that use it
# (THIRD_PARTY in CMakeLists.txt).
add_library(rirorer_common INTERFACE)
target_link_libraries(rirorer_common INTERFACE nlohmann_json::nlohmann_json tsl::ordered_map fmt::fmt Threads::Threads)

# tree-sitter's JavaScript grammar, built from its pinned sources.
include(${CMAKE_CURRENT_LIST_DIR}/JavascriptGrammar.cmake)
