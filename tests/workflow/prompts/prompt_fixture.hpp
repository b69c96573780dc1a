#pragma once
// A template folder for the prompt builders' tests: every shared fragment
// holds a short marker, so a test's own template shows exactly which value
// went where.
//
//   fragment                      text
//   critical_constraints          CC
//   inlined_artifacts_notice      IA
//   tool_preference               TP
//   review_pr_comments_replies    RR
//   pr_comments_jsonl_structure   JS {literal}
//   read_context_files            RC[{context_coding_guidance}]  (filled with CG)
//   skills_usage_instructions     SK[\n{mandatory_skills_section}\n] (filled with one "s-<skill>" per skill;
//                                 without skills the marker line goes, leaving SK[])
#include <string>

#include "testing/temp_dir.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/prompts/skills.hpp"

namespace rirorer::workflow::prompts::testing {

class PromptFixture {
 public:
  PromptFixture() {
    fragment("critical_constraints", "CC");
    fragment("inlined_artifacts_notice", "IA");
    fragment("tool_preference", "TP");
    fragment("review_pr_comments_replies", "RR");
    fragment("pr_comments_jsonl_structure", "JS {literal}");
    fragment("read_context_files", "RC[{context_coding_guidance}]");
    fragment("context_coding_guidance", "CG");
    fragment("skills_usage_instructions", "SK[\n{mandatory_skills_section}\n]");
    for (const std::string& skill : GENERAL_SKILLS) {
      std::string name = skill;
      for (char& c : name)
        if (c == '-') c = '_';
      fragment("skills/" + name, "s-" + skill);
    }
  }

  // The skills text every builder passes for GENERAL_SKILLS.
  static std::string general_skills() {
    std::string joined;
    for (const std::string& skill : GENERAL_SKILLS) joined += (joined.empty() ? "s-" : "\n\ns-") + skill;
    return "SK[\n" + joined + "\n]";
  }

  void prompt(const std::string& name, const std::string& text) const { root_.write(name + ".md", text); }
  void xml(const std::string& name, const std::string& text) const { root_.write(name + ".xml", text); }
  void fragment(const std::string& name, const std::string& text) const {
    root_.write("fragments/" + name + ".md", text);
  }

  const PromptTemplates& templates() const { return templates_; }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  rirorer::testing::TempDir root_;
  PromptTemplates templates_{root_.path()};
};

}  // namespace rirorer::workflow::prompts::testing
