#pragma once
// How the customer's application is started. Each member's text value is its
// own name.
#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class StartupAppStrategy {
  USING_SH_STARTUP_SCRIPT,  // the project's start script
  USING_DOCKER_COMPOSE,     // docker compose (the start script when there is no compose file)
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::StartupAppStrategy> {
  using E = rirorer::data::StartupAppStrategy;
  static constexpr std::string_view type_name = "StartupAppStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::USING_SH_STARTUP_SCRIPT, "USING_SH_STARTUP_SCRIPT", "USING_SH_STARTUP_SCRIPT"},
      {E::USING_DOCKER_COMPOSE, "USING_DOCKER_COMPOSE", "USING_DOCKER_COMPOSE"},
  };
};

namespace rirorer::data {
RIRORER_ENUM_EQUALS_TEXT(StartupAppStrategy);
RIRORER_ENUM_OSTREAM(StartupAppStrategy);
}  // namespace rirorer::data
