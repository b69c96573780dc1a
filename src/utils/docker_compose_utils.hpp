#pragma once
// Reading a customer project's docker compose file without running docker:
// finding it, the application's entry-point URL and the host ports it
// occupies, the published ports of every service, and the minimal compose
// file written into a project that has none.
//
//   if (auto file = find_docker_compose_file(resolve_quorvelta_path(project))) {
//     auto info = extract_docker_compose_info(*file);   // {"http://self:8080/", {8080}}
//   }
//
// Every function reads the file and the environment anew on each call, the
// file within core::MAX_YAML_FILE_BYTES: a larger one fails the call with an
// OSError naming the file and the bound, before any of it is parsed.
//
// | function                              | fails with                                                    |
// |---------------------------------------|---------------------------------------------------------------|
// | find_docker_compose_file              | never (absent when nothing is found)                          |
// | extract_docker_compose_info           | FileNotFoundError, OSError, InvalidValueError, RuntimeError*  |
// | extract_published_ports_from_compose  | FileNotFoundError, OSError, InvalidValueError (bad YAML only) |
// | ensure_pelverin_folder_and_compose    | RuntimeError, file-system errors                              |
// * a document whose shape is not that of a compose file (see below).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rirorer::utils {

// Compose file names, in lookup order.
inline constexpr std::array<std::string_view, 4> DOCKER_COMPOSE_FILE_NAMES = {
    "docker-compose.yml", "docker-compose.yaml", "compose.yml", "compose.yaml"};

// The bootstrap compose file: one service `main_app` from busybox that
// publishes host port 8080 on container port 8080.
inline constexpr std::string_view MINIMAL_DOCKER_COMPOSE_YAML =
    "services:\n"
    "  main_app:\n"
    "    image: busybox\n"
    "    ports:\n"
    "      - \"8080:8080\"\n";

// A host port of the main service: an integer (short form, or a long-form
// number), a text (a quoted long-form value, or another kind of value as it
// reads), or absent (a long-form entry with neither `published` nor `target`).
using ComposePort = std::variant<std::monostate, std::int64_t, std::string>;
// "8080"; an absent port is "None".
std::string compose_port_text(const ComposePort& port);

struct DockerComposeInfo {
  std::string entrypoint_url;  // "http://<host>:<port>/"
  // One per accepted port entry of the main service, in entry order,
  // duplicates kept: the ports the application occupies on the host.
  std::vector<ComposePort> processing_ports;
};

struct PelverinCompose {
  std::string compose_file;
  bool pelverin_created = false;  // this call wrote the bootstrap file
};

// The first compose file (DOCKER_COMPOSE_FILE_NAMES) that is a regular file
// (links followed) directly in `quorvelta_path`; absent for an absent or
// empty path, a missing folder, or no such file.
std::optional<std::string> find_docker_compose_file(const std::optional<std::string>& quorvelta_path);

// The entry point and processing ports of the main service: the first
// service, in document order, whose name begins with "main_app".
//   host: "self"; inside a container (QUORVELTA_RIRORER_IN_DOCKER set and not
//         empty) $RIRORER_APP_HOST when present, else "172.17.0.1";
//   port: $RIRORER_ENTRYPOINT_PORT when set, else the first entry's host port;
//         inside a container always the first processing port.
// Short-form texts are expanded from the environment and read as integers.
//   FileNotFoundError  no compose file
//   OSError            a file that cannot be read, or one past its byte bound
//   InvalidValueError  invalid YAML, no main_app service, no ports in it, a
//                      port that is no integer (quoted as written, never its
//                      expansion)
//   RuntimeError       an empty document, `services` or the main service not
//                      a mapping, `ports` not a list
DockerComposeInfo extract_docker_compose_info(const std::string& docker_compose_file);

// "host:container" of every service's port entries in document order,
// duplicates kept. Short forms are expanded, not converted; an entry without
// a separator or host part is skipped, and so is one whose expanded variable
// is not a port, a range or an address with ports (logged as written, so a
// secret never shows). Long forms need a set `published` and `target`.
// Fails only for a missing or unreadable file, one past its byte bound, or
// bad YAML.
std::vector<std::string> extract_published_ports_from_compose(const std::string& docker_compose_file);

// Makes sure the project's agent folder (<project>/pelverin) holds a compose
// file the lookup finds: an existing one with pelverin_created false, else
// MINIMAL_DOCKER_COMPOSE_YAML written there (logged), with true.
//   RuntimeError  the lookup still finds no compose file after the write
//                 (naming the folder), or the folder or the file is a
//                 symbolic link (never written through)
PelverinCompose ensure_pelverin_folder_and_compose(const std::string& project_path);

}  // namespace rirorer::utils
