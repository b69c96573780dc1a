#pragma once
// The fixed chat prompts of the chat-model review nodes, built once at
// start-up and read-only afterwards; a node fills their variables at each call.
//
//   prompt                                               variables
//   review_files_prompt                                  messages (optional list), feature_prompt,
//                                                        reviewed_files, project_tree, feedback,
//                                                        imported_files_text
//   check_review_is_done_prompt                          messages (optional list)
//   create_plan_prompt                                   project_description, feature_or_fix_prompt,
//                                                        project_tree
//   apply_changes_prompt                                 project_description, files_with_content,
//                                                        feature_or_fix_prompt, errors  (+ diff text's)
//   changes_generator_with_tree_search_prompt            input, messages (optional list)  (+ diff text's)
//   changes_generator_with_tree_search_reflection_prompt input, candidate (required list), feedback
//   changes_generator_prompt_with_gpt_01                 input, messages (optional list)  (+ diff text's)
//   changes_reviewer_prompt                              format_instructions, project_description,
//                                                        feature_or_fix_prompt, files_with_content,
//                                                        diff_content
//
// The diff-format text (the preprompt files joined by utils::get_diff_prompt)
// is concatenated as it is into the three prompts marked above, so a brace
// pair in it is a variable of theirs. The texts' wording, misspellings
// included, is what the models have always been shown.
//
//   build_reviewer_prompts(diff_text)  the set for that diff-format text; pure
//   load_reviewer_prompts(diff_text)   builds the set and makes it the loaded one
//   load_reviewer_prompts()            the same over the installed diff-format text;
//                                      the programs call it once at start-up
//   reviewer_prompts()                 the loaded set (a later load does not
//                                      change a set already handed out); a
//                                      core::RuntimeError before the first load
#include <memory>
#include <string>

#include "support/chat/prompt_template.hpp"
#include "workflow/node_action/agent/changes_review.hpp"

namespace rirorer::workflow::node_action {

struct ReviewerPrompts {
  chat::ChatPromptTemplate review_files_prompt;
  chat::ChatPromptTemplate check_review_is_done_prompt;
  chat::ChatPromptTemplate create_plan_prompt;
  std::string get_diff_prompt_str;
  chat::ChatPromptTemplate apply_changes_prompt;
  chat::ChatPromptTemplate changes_generator_with_tree_search_prompt;
  chat::ChatPromptTemplate changes_generator_with_tree_search_reflection_prompt;
  chat::ChatPromptTemplate changes_generator_prompt_with_gpt_01;
  chat::ChatPromptTemplate changes_reviewer_prompt;
};

ReviewerPrompts build_reviewer_prompts(const std::string& diff_text);

void load_reviewer_prompts(const std::string& diff_text);
void load_reviewer_prompts();
std::shared_ptr<const ReviewerPrompts> reviewer_prompts();

}  // namespace rirorer::workflow::node_action
