#pragma once
// The chat models this system can build: two providers, eight families and
// nine concrete models. A model's provider chooses the client builder, its
// family is what the chat-model wrapper reports, and its identifier is what
// the provider's API is sent. Fixed in the program; every member is named in
// code, none is looked up by text.
//
//   LLModel::GPT_o1_PREVIEW.model      -> "o1-preview"
//   LLModel::CLAUDE_HAIKU_4_5.llm_type -> LLMType::CLAUDE_4_5
//   provider_message_text(LLMProvider::OPEN_AI) -> "LLMProvider.OPEN_AI"
#include <array>
#include <string>
#include <string_view>

#include "support/core/enum_text.hpp"

namespace rirorer::workflow::model {

enum class LLMProvider { OPEN_AI, ANTHROPIC };

enum class LLMType { GPT_o1, GPT_4o, CLAUDE_3, CLAUDE_4_5, CLAUDE_4_6, CLAUDE_4_7, CLAUDE_4_8, CLAUDE_5 };

}  // namespace rirorer::workflow::model

template <>
struct rirorer::core::EnumTable<rirorer::workflow::model::LLMProvider> {
  using E = rirorer::workflow::model::LLMProvider;
  static constexpr std::string_view type_name = "LLMProvider";
  static constexpr EnumEntry<E> entries[] = {
      {E::OPEN_AI, "OPEN_AI", "openai"},
      {E::ANTHROPIC, "ANTHROPIC", "anthropic"},
  };
};

template <>
struct rirorer::core::EnumTable<rirorer::workflow::model::LLMType> {
  using E = rirorer::workflow::model::LLMType;
  static constexpr std::string_view type_name = "LLMType";
  static constexpr EnumEntry<E> entries[] = {
      {E::GPT_o1, "GPT_o1", "gpt_o1"},
      {E::GPT_4o, "GPT_4o", "gpt_4o"},
      {E::CLAUDE_3, "CLAUDE_3", "claude_3"},
      {E::CLAUDE_4_5, "CLAUDE_4_5", "claude_4_5"},
      {E::CLAUDE_4_6, "CLAUDE_4_6", "claude_4_6"},
      {E::CLAUDE_4_7, "CLAUDE_4_7", "claude_4_7"},
      {E::CLAUDE_4_8, "CLAUDE_4_8", "claude_4_8"},
      {E::CLAUDE_5, "CLAUDE_5", "claude_5"},
  };
};

namespace rirorer::workflow::model {

RIRORER_ENUM_OSTREAM(LLMProvider);
RIRORER_ENUM_OSTREAM(LLMType);

// A provider's form in messages.
inline std::string provider_message_text(LLMProvider provider) {
  return "LLMProvider." + std::string(core::enum_name(provider));
}

// One concrete model; its identity is the whole (provider, family,
// identifier) triple.
struct LLModel {
  LLMProvider provider;
  LLMType llm_type;
  std::string_view model;  // the identifier sent to the provider's chat API
  std::string_view name;   // the member's name, for messages

  constexpr bool operator==(const LLModel& other) const {
    return provider == other.provider && llm_type == other.llm_type && model == other.model;
  }

  static const LLModel CLAUDE_OPUS_4_8;
  static const LLModel CLAUDE_3_OPUS_20240229;
  static const LLModel CLAUDE_OPUS_4_7;
  static const LLModel CLAUDE_OPUS_4_6;
  static const LLModel CLAUDE_SONNET_4_6;
  static const LLModel CLAUDE_SONNET_5;
  static const LLModel CLAUDE_HAIKU_4_5;
  static const LLModel GPT_4o_20240806;
  static const LLModel GPT_o1_PREVIEW;
};

inline constexpr LLModel LLModel::CLAUDE_OPUS_4_8{LLMProvider::ANTHROPIC, LLMType::CLAUDE_4_8, "claude-opus-4-8",
                                                  "CLAUDE_OPUS_4_8"};
inline constexpr LLModel LLModel::CLAUDE_3_OPUS_20240229{LLMProvider::ANTHROPIC, LLMType::CLAUDE_3,
                                                         "claude-3-opus-20240229", "CLAUDE_3_OPUS_20240229"};
inline constexpr LLModel LLModel::CLAUDE_OPUS_4_7{LLMProvider::ANTHROPIC, LLMType::CLAUDE_4_7, "claude-opus-4-7",
                                                  "CLAUDE_OPUS_4_7"};
inline constexpr LLModel LLModel::CLAUDE_OPUS_4_6{LLMProvider::ANTHROPIC, LLMType::CLAUDE_4_6, "claude-opus-4-6",
                                                  "CLAUDE_OPUS_4_6"};
inline constexpr LLModel LLModel::CLAUDE_SONNET_4_6{LLMProvider::ANTHROPIC, LLMType::CLAUDE_4_6, "claude-sonnet-4-6",
                                                    "CLAUDE_SONNET_4_6"};
inline constexpr LLModel LLModel::CLAUDE_SONNET_5{LLMProvider::ANTHROPIC, LLMType::CLAUDE_5, "claude-sonnet-5",
                                                  "CLAUDE_SONNET_5"};
inline constexpr LLModel LLModel::CLAUDE_HAIKU_4_5{LLMProvider::ANTHROPIC, LLMType::CLAUDE_4_5, "claude-haiku-4-5",
                                                   "CLAUDE_HAIKU_4_5"};
inline constexpr LLModel LLModel::GPT_4o_20240806{LLMProvider::OPEN_AI, LLMType::GPT_4o, "gpt-4o-2024-08-06",
                                                  "GPT_4o_20240806"};
inline constexpr LLModel LLModel::GPT_o1_PREVIEW{LLMProvider::OPEN_AI, LLMType::GPT_o1, "o1-preview",
                                                 "GPT_o1_PREVIEW"};

// Every member, in catalogue order.
inline constexpr std::array<LLModel, 9> LL_MODELS{
    LLModel::CLAUDE_OPUS_4_8,  LLModel::CLAUDE_3_OPUS_20240229, LLModel::CLAUDE_OPUS_4_7,
    LLModel::CLAUDE_OPUS_4_6,  LLModel::CLAUDE_SONNET_4_6,      LLModel::CLAUDE_SONNET_5,
    LLModel::CLAUDE_HAIKU_4_5, LLModel::GPT_4o_20240806,        LLModel::GPT_o1_PREVIEW,
};

}  // namespace rirorer::workflow::model
