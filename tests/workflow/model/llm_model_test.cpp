// The chat-model catalogue: exact names, identifiers and families.
#include "workflow/model/llm_model.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rirorer::workflow::model {
namespace {

struct CatalogueRow {
  LLModel member;
  const char* name;
  LLMProvider provider;
  LLMType llm_type;
  const char* model;
};

class Catalogue : public ::testing::TestWithParam<std::pair<std::size_t, CatalogueRow>> {};

TEST_P(Catalogue, MemberHasItsTripleAndPlace) {
  const auto& [position, row] = GetParam();
  EXPECT_EQ(LL_MODELS.at(position), row.member);
  EXPECT_EQ(row.member.name, row.name);
  EXPECT_EQ(row.member.provider, row.provider);
  EXPECT_EQ(row.member.llm_type, row.llm_type);
  EXPECT_EQ(row.member.model, row.model);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Catalogue,
    ::testing::Values(
        std::pair{0u, CatalogueRow{LLModel::CLAUDE_OPUS_4_8, "CLAUDE_OPUS_4_8", LLMProvider::ANTHROPIC,
                                   LLMType::CLAUDE_4_8, "claude-opus-4-8"}},
        std::pair{1u, CatalogueRow{LLModel::CLAUDE_3_OPUS_20240229, "CLAUDE_3_OPUS_20240229", LLMProvider::ANTHROPIC,
                                   LLMType::CLAUDE_3, "claude-3-opus-20240229"}},
        std::pair{2u, CatalogueRow{LLModel::CLAUDE_OPUS_4_7, "CLAUDE_OPUS_4_7", LLMProvider::ANTHROPIC,
                                   LLMType::CLAUDE_4_7, "claude-opus-4-7"}},
        std::pair{3u, CatalogueRow{LLModel::CLAUDE_OPUS_4_6, "CLAUDE_OPUS_4_6", LLMProvider::ANTHROPIC,
                                   LLMType::CLAUDE_4_6, "claude-opus-4-6"}},
        std::pair{4u, CatalogueRow{LLModel::CLAUDE_SONNET_4_6, "CLAUDE_SONNET_4_6", LLMProvider::ANTHROPIC,
                                   LLMType::CLAUDE_4_6, "claude-sonnet-4-6"}},
        std::pair{5u, CatalogueRow{LLModel::CLAUDE_SONNET_5, "CLAUDE_SONNET_5", LLMProvider::ANTHROPIC,
                                   LLMType::CLAUDE_5, "claude-sonnet-5"}},
        std::pair{6u, CatalogueRow{LLModel::CLAUDE_HAIKU_4_5, "CLAUDE_HAIKU_4_5", LLMProvider::ANTHROPIC,
                                   LLMType::CLAUDE_4_5, "claude-haiku-4-5"}},
        std::pair{7u, CatalogueRow{LLModel::GPT_4o_20240806, "GPT_4o_20240806", LLMProvider::OPEN_AI,
                                   LLMType::GPT_4o, "gpt-4o-2024-08-06"}},
        std::pair{8u, CatalogueRow{LLModel::GPT_o1_PREVIEW, "GPT_o1_PREVIEW", LLMProvider::OPEN_AI, LLMType::GPT_o1,
                                   "o1-preview"}}),
    [](const auto& info) { return std::string(info.param.second.name); });

TEST(Catalogue, SameProviderAndFamilyAreStillTwoMembers) {
  EXPECT_EQ(LLModel::CLAUDE_SONNET_4_6.provider, LLModel::CLAUDE_OPUS_4_6.provider);
  EXPECT_EQ(LLModel::CLAUDE_SONNET_4_6.llm_type, LLModel::CLAUDE_OPUS_4_6.llm_type);
  EXPECT_NE(LLModel::CLAUDE_SONNET_4_6, LLModel::CLAUDE_OPUS_4_6);
}

TEST(Catalogue, IdentifiersAreDistinctAndEveryFamilyHasAMember) {
  std::set<std::string_view> identifiers;
  std::set<LLMType> families;
  for (const LLModel& member : LL_MODELS) {
    identifiers.insert(member.model);
    families.insert(member.llm_type);
  }
  EXPECT_EQ(identifiers.size(), LL_MODELS.size());
  EXPECT_EQ(families.size(), std::size(core::EnumTable<LLMType>::entries));
}

TEST(Catalogue, EnumerationTextsAndMessageForm) {
  EXPECT_EQ(core::to_text(LLMProvider::OPEN_AI), "openai");
  EXPECT_EQ(core::to_text(LLMProvider::ANTHROPIC), "anthropic");
  EXPECT_EQ(provider_message_text(LLMProvider::OPEN_AI), "LLMProvider.OPEN_AI");
  EXPECT_EQ(core::to_text(LLMType::GPT_4o), "gpt_4o");
  EXPECT_EQ(core::enum_name(LLMType::GPT_o1), "GPT_o1");
  EXPECT_EQ(core::to_text(LLMType::CLAUDE_4_5), "claude_4_5");
}

}  // namespace
}  // namespace rirorer::workflow::model
