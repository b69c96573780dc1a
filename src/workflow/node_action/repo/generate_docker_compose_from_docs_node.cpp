/*
 * Has the coding agent write a compose file for the runner project, based on the run instructions
 * held in the state. The node changes no state key: skipping and finishing both return an empty
 * update.
 */
#include "workflow/node_action/repo/generate_docker_compose_from_docs_node.hpp"

#include <string>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "utils/pelverin_folders.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.generate_docker_compose_from_docs_node">
    generate_docker_compose_from_docs_node_logger{};

}  // namespace

FixTaskState GenerateDockerComposeFromDocsNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = generate_docker_compose_from_docs_node_logger();
  const std::string compose_file = std::string(utils::PELVERIN_REPO_FOLDER) + "/docker-compose.yml";
  // The argument words the action for the base class helper; an empty result means there is no
  // project to work on.
  const std::string project_path = runner_project_path("generate " + compose_file + " in");
  // Absent instructions become empty text, and the prompt is still built.
  const std::string run_instructions = state.repo_run_instructions_md.value_or("");
  if (project_path.empty()) {
    log.warn_ui("GenerateDockerComposeFromDocs: no project_path, skipping");
    return FixTaskState{};
  }
  const data::Prompt prompt =
      prompts::build_generate_docker_compose_from_docs_prompt(project_path, run_instructions, templates);
  log.info_ui("Generating {} from documentation...", compose_file);
  // Both messages are put together beforehand, so they name the same file as the prompt's start
  // line in the log.
  write_setup_with_agent(log, prompt,
                         {.finished = "Finished generating " + compose_file + " from documentation.",
                          .failed = "Failed to generate " + compose_file + " from documentation"});
  return FixTaskState{};
}

}  // namespace rirorer::workflow::node_action
