/*
 * Builds the chat prompts of the review nodes from fixed texts plus one diff-format text, and
 * holds the current set for the whole process. Each builder in the unnamed namespace makes one
 * template, and build_reviewer_prompts gathers them into one ReviewerPrompts value.
 * load_reviewer_prompts wraps that value in a shared pointer to const and swaps it in under a
 * mutex; reviewer_prompts hands out copies of the pointer. A load has to come before the first
 * read, and a second load replaces the whole set at once.
 */
#include "workflow/node_action/agent/reviewer_prompts.hpp"

#include <mutex>
#include <utility>

#include "support/core/errors.hpp"
#include "utils/ai_utils.hpp"

namespace rirorer::workflow::node_action {

namespace {

using chat::ChatPromptTemplate;
using chat::message_template;
using chat::messages_placeholder;

// These two name the bool argument of messages_placeholder, so a call shows whether its message
// list may be left out. An optional list lets the same prompt serve a first call, when no
// conversation exists yet.
constexpr bool kOptionalMessages = true;
constexpr bool kRequiredMessages = false;

// The opening of the system text of the prompts that write a diff.
constexpr const char* kDiffWriterOpening =
    "You are a Principal-level Software Engineer Specialist in NodeJs and Javascript. You main goal is to implement "
    "a given feature.\n";

// The history sits between the system text and the request, so the request stays the last thing
// the model reads. feedback and imported_files_text stand side by side with nothing between them:
// the values "A" and "B" come out as "AB", so a line break between them has to be part of one of
// the values.
ChatPromptTemplate build_review_files_prompt() {
  return ChatPromptTemplate(
      {message_template("system",
                        "You are a senior Software Engineer, specialist in NodeJs/Js applications. you want to review which files are relevant to implement a feature. If you are accessing objects imported from other files, make sure to review the file that contains the object before apply changes."),
       messages_placeholder("messages", kOptionalMessages),
       message_template("human",
                        "Can you provide all the changes to implement feature: \"{feature_prompt}\".Make sure to review all necessary files before make any change.You cannot change a file that you did not review.You already reviewed files: \"{reviewed_files}\".\n"
                        "Avoid asking for the same file twice, you already have its content.\n"
                        "Here is the tree of files for the project: {project_tree} \n"
                        "{feedback}{imported_files_text}")});
}

// The closing question has no variables, so messages is the one input here. The |DONE| marker is
// part of the text the model is asked to send back; code that looks for it in a reply has to use
// the same spelling, bars included.
ChatPromptTemplate build_check_review_is_done_prompt() {
  return ChatPromptTemplate(
      {message_template("system",
                        "You are a senior Software Engineer, specialist in NodeJs/Js applications. you want to review which files are relevant to implement a feature"),
       messages_placeholder("messages", kOptionalMessages),
       message_template("human", "Reply with |DONE| if you already checked all necessary files")});
}

// One system message carries everything: there is no human message and no history. Adjacent
// literals are joined with nothing added, so the text has a space or a line break only where a
// literal spells it. An edit that moves the end of a literal can therefore change the prompt.
ChatPromptTemplate build_create_plan_prompt() {
  return ChatPromptTemplate({message_template(
      "system",
      "You are a senior Software Engineer, specialist in NodeJs/Js applications."
      "You work in a project whitch description is: {project_description}"
      "You Need to develop a feature: \"{feature_or_fix_prompt}\"."
      "If application is full stack, you will need to check both front-end and back-end files."
      "Make sure to provide visual changes for the feature if necessary."
      "You probably will need to check several files in order to get a context of the application. Ask as many as you need."
      "Here is the tree of files for the project: {project_tree} \n"
      "You will make sure to provide correct file_path when request file according to project tree."
      "Make sure to provide all parents folders if necessary."
      "Sample: src/app/components/MyComponent.js"
      "Guidelines:\n"
      "                1. Check all files that you think are necessary to implement the feature.\n"
      "                2. Provide all the changes needed to implement the feature.\n"
      "                3. Add a comment in front of each change to explain the reason for the change.\n"
      "                4. Make sure the changes are correct.\n"
      "                5. It is possible that you need to check more files after the first check.\n"
      "                6. It is possible that you need to access data from params but you don't know it's shape. \n"
      "                In those cases, you can ask for the shape of the param calling the function `get_shape_of_function_param` you will need to provide the file_path and the function which you want to know the params shape.\n"
      "            ")});
}

// The opening ends in a newline, so diff_text starts on its own line of the system message. The
// Errors line is part of the fixed text and stays when there is nothing to report: an empty value
// gives Errors: "".
ChatPromptTemplate build_apply_changes_prompt(const std::string& diff_text) {
  return ChatPromptTemplate({message_template("system", kDiffWriterOpening + diff_text),
                             message_template("human",
                                              "Project description: \"{project_description}\" \n"
                                              "Reviewed files: \"{files_with_content}\" \n"
                                              "Do not change files that you did not review. \n"
                                              "Feature: \"{feature_or_fix_prompt}\" \n"
                                              "Errors: \"{errors}\".")});
}

// The sum runs from left to right: the opening plus diff_text gives a std::string, to which the
// closing sentence is added. That sentence brings its own leading newline, so it starts a new line
// even when diff_text does not end in one. The history follows the input here, so earlier replies
// and tool results read as a continuation of that request.
ChatPromptTemplate build_tree_search_prompt(const std::string& diff_text) {
  return ChatPromptTemplate(
      {message_template("system", kDiffWriterOpening + diff_text +
                                      "\nIf you are calling functions, make sure the shape of arguments is correct."),
       message_template("user", "{input}"), messages_placeholder("messages", kOptionalMessages)});
}

// The order follows the grading: the user's request, then the candidate answer, then the outcome
// of the diff validation. candidate is required because without it there would be no answer to
// grade.
ChatPromptTemplate build_tree_search_reflection_prompt() {
  return ChatPromptTemplate({message_template("system",
                                              "Reflect and grade the assistant response to the user request below.\"\n"
                                              "                    Make sure to decrease grade if:\n"
                                              "                    - The diff code is not applied correctly.\n"
                                              "                    - Diff is changing files that were not reviewed.               \n"
                                              "                "),
                             message_template("user", "{input}"), messages_placeholder("candidate", kRequiredMessages),
                             message_template("user", "Diff code validation: {feedback}")});
}

// There is no system message: the diff instructions go as a second user message after the input,
// and kDiffWriterOpening is not used.
ChatPromptTemplate build_gpt_01_prompt(const std::string& diff_text) {
  return ChatPromptTemplate(
      {message_template("user", "{input}"),
       message_template("user", "Provide answer to implement feature using unidiff format. \n " + diff_text),
       messages_placeholder("messages", kOptionalMessages)});
}

// The diff under review arrives through the diff_content variable, not by concatenation, so this
// builder needs no diff_text. format_instructions follows the last full stop directly, so a
// separator has to come with its value.
ChatPromptTemplate build_changes_reviewer_prompt() {
  return ChatPromptTemplate(
      {message_template("system",
                        "You are a Principal-level Software Engineer Specialist in NodeJs and Javascript. You main goal is to review code changes suggested to implement a given feature.\n"
                        "You will review the changes and provide feedback to the developer.\n"
                        "You will reply with your feedack and at the end of the review, in a new line with a word only, you will choose what to do next.If you are acessing objects imported from other files, make sure to review the file that contains the object before apply changes.{format_instructions}"),
       message_template("human",
                        "Project description: \"{project_description}\" \n"
                        "Feature: \"{feature_or_fix_prompt}\" \n"
                        "Reviewed files: \"{files_with_content}\" \n"
                        "Code changes suggested: \"{diff_content}\" \n")});
}

// Guards the pointer below, not the prompts behind it: those are const and are read without the
// lock.
std::mutex reviewer_prompts_mutex;
// Null until the first load; reviewer_prompts turns that state into an exception.
std::shared_ptr<const ReviewerPrompts> loaded_reviewer_prompts;

}  // namespace

// Designated initializers have to follow the declaration order of ReviewerPrompts, so a new field
// goes to the same position in both places. get_diff_prompt_str keeps the diff text itself, next
// to the templates that were built with it.
ReviewerPrompts build_reviewer_prompts(const std::string& diff_text) {
  return ReviewerPrompts{
      .review_files_prompt = build_review_files_prompt(),
      .check_review_is_done_prompt = build_check_review_is_done_prompt(),
      .create_plan_prompt = build_create_plan_prompt(),
      .get_diff_prompt_str = diff_text,
      .apply_changes_prompt = build_apply_changes_prompt(diff_text),
      .changes_generator_with_tree_search_prompt = build_tree_search_prompt(diff_text),
      .changes_generator_with_tree_search_reflection_prompt = build_tree_search_reflection_prompt(),
      .changes_generator_prompt_with_gpt_01 = build_gpt_01_prompt(diff_text),
      .changes_reviewer_prompt = build_changes_reviewer_prompt(),
  };
}

void load_reviewer_prompts(const std::string& diff_text) {
  // The set is built before the lock is taken, so readers wait for a pointer move and not for the
  // building. If building throws, the set loaded earlier stays in place.
  auto prompts = std::make_shared<const ReviewerPrompts>(build_reviewer_prompts(diff_text));
  const std::lock_guard lock(reviewer_prompts_mutex);
  loaded_reviewer_prompts = std::move(prompts);
}

void load_reviewer_prompts() { load_reviewer_prompts(utils::ai_utils::get_diff_prompt()); }

std::shared_ptr<const ReviewerPrompts> reviewer_prompts() {
  const std::lock_guard lock(reviewer_prompts_mutex);
  if (!loaded_reviewer_prompts) throw core::RuntimeError("The reviewer prompts are not loaded");
  // The copy is made while the lock is held, and it keeps its set alive after a later load has
  // replaced the shared pointer.
  return loaded_reviewer_prompts;
}

}  // namespace rirorer::workflow::node_action
