#pragma once
// The AI service that answered an interaction reported to the platform.
#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class AiServiceName {
  ANTHROPIC,
  OPEN_AI,
  AI_OFF,  // no service named; the default of a reported interaction
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::AiServiceName> {
  using E = rirorer::data::AiServiceName;
  static constexpr std::string_view type_name = "AiServiceName";
  static constexpr EnumEntry<E> entries[] = {
      {E::ANTHROPIC, "ANTHROPIC", "ANTHROPIC"},
      {E::OPEN_AI, "OPEN_AI", "OPEN_AI"},
      {E::AI_OFF, "AI_OFF", "AI_OFF"},
  };
};

namespace rirorer::data {
RIRORER_ENUM_OSTREAM(AiServiceName);
}  // namespace rirorer::data
