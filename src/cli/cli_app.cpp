#include "cli/cli_app.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

#include "support/core/enum_text.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/process/broken_pipe.hpp"
#include "support/process/non_dumpable.hpp"
#include "utils/env_variables.hpp"
#include "utils/sanitizer_utils.hpp"
#include "utils/start_marker.hpp"
#include "workflow/node_action/agent/reviewer_prompts.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"

namespace rirorer::cli {
namespace {

constexpr const char* TASK_RUN_HELP =
    "quorvelta Code Generator lets you:\n"
    "\n"
    "- Create a new project using AI\n"
    "- Generate test cases to validate generated code\n"
    "- Apply fixes to the generated code with base on tests results";
constexpr const char* TASK_RUN_SELF_HOSTED_HELP =
    "Self-hosted agent mode: poll and claim the next available rirorer task.\n"
    "Runs indefinitely, fetching new tasks when the current one is done.\n"
    "Use suite-id and auth-token (suite API token) to identify your test suite.";
constexpr const char* TASK_RUN_WITH_MOCK_TASK_HELP =
    "not integrated task_run.\n"
    "Used for testing purposes.";

constexpr const char* WORKDIR_HELP = "Workdir for rirorer";
constexpr const char* LOG_PATH_HELP = "The log path to the project generation";
constexpr const char* CONFIG_FILE_HELP = "The path to the config file";
constexpr const char* TASK_ACQUISITION_HELP =
    "How to acquire first task: fetch_once (single attempt) or wait_for_available (poll until available)";
constexpr const char* MOCK_AGENT_HELP = "Use mock agent workflow (no AI calls)";
constexpr const char* REAL_PROMPT_HELP =
    "Prompt name to run with the real ClaudeCode agent while every other prompt stays mocked. Repeat the flag for "
    "multiple. Only meaningful with --mock-agent (silently ignored otherwise). Example: --real-prompt "
    "DEBUG_AND_PLAN_PROMPT --real-prompt IMPLEMENT_PROMPT";

// The one line each command has in its program's command list; a command's
// own help (`<program> <command> --help`) shows its full description.
constexpr std::pair<const char*, const char*> COMMAND_SUMMARIES[] = {
    {"task-run", "Fetch one task from the platform by its id and run it."},
    {"task-run-self-hosted", "Claim the next task of a test suite from the platform and run it."},
    {"task-run-with-mock-task", "Run a task from a file or by its id against mocked platform services (testing)."},
};

class CommandListFormatter : public CLI::Formatter {
 public:
  std::string make_subcommand(const CLI::App* command) const override {
    std::string summary;
    for (const auto& [name, text] : COMMAND_SUMMARIES)
      if (command->get_name() == name) summary = text;
    std::stringstream out;
    CLI::detail::format_help(out, command->get_display_name(true), summary, get_column_width());
    return out.str();
  }
};

// Refuses a value that is empty or only blanks, as if the option were
// missing: such a suite id names no suite (".../suites//tasks/next") and
// such a token authenticates nobody. The empty description keeps the help
// as it is.
const CLI::Validator& not_blank() {
  static const CLI::Validator validator(
      [](std::string& value) { return core::py_strip(value).empty() ? std::string("must not be empty or blank") : ""; },
      "");
  return validator;
}

// An optional option: `target` is set only when the option is given (its
// callback runs only then), after the option's checks.
CLI::Option* add_text(CLI::App& command, const std::string& flag, std::optional<std::string>& target,
                      const std::string& help) {
  return command.add_option_function<std::string>(flag, [&target](const std::string& value) { target = value; }, help);
}

CLI::Option* add_list(CLI::App& command, const std::string& flag, std::optional<std::vector<std::string>>& target,
                      const std::string& help) {
  // One value per occurrence, in command-line order.
  return command
      .add_option_function<std::vector<std::string>>(
          flag, [&target](const std::vector<std::string>& values) { target = values; }, help)
      ->allow_extra_args(false);
}

std::vector<std::string> acquisition_words() {
  return {std::string(core::to_text(TaskAcquisition::FETCH_ONCE)),
          std::string(core::to_text(TaskAcquisition::WAIT_FOR_AVAILABLE))};
}

// How the first task is acquired; the options' own value is the default.
CLI::Option* add_task_acquisition(CLI::App& command, TaskAcquisition& target) {
  return command
      .add_option_function<std::string>(
          "--task-acquisition", [&target](const std::string& word) { target = core::from_text<TaskAcquisition>(word); },
          TASK_ACQUISITION_HELP)
      ->check(CLI::IsMember(acquisition_words()))
      ->default_str(std::string(core::to_text(target)));
}

CLI::Option* add_on_off_flag(CLI::App& command, const std::string& name, bool& target, const std::string& help) {
  return command.add_flag("--" + name + ",!--no-" + name, target, help)->disable_flag_override();
}

// ---- the three commands ----

struct TaskRunCommand {
  CLI::App* command = nullptr;
  TaskRunOptions options;

  void add_to(CLI::App& app) {
    command = app.add_subcommand("task-run", TASK_RUN_HELP);
    command->add_option("--task-id", options.task_id, "Rirorer Task Id")->required();
    command->add_option("--rirorer-auth-token", options.rirorer_auth_token,
                        "The authentication token for the quorvelta API")
        ->required()
        ->check(not_blank());
    command->add_option("--suite-auth-token", options.suite_auth_token, "The authentication token for the quorvelta API")
        ->required()
        ->check(not_blank());
    add_text(*command, "--workdir", options.workdir, WORKDIR_HELP);
    add_text(*command, "--log-path", options.log_path, LOG_PATH_HELP);
    add_text(*command, "--config-file", options.config_file, CONFIG_FILE_HELP)->check(CLI::ExistingPath);
    add_task_acquisition(*command, options.task_acquisition);
    command->add_flag("--continue-run", options.continue_run,
                      "Reuse the existing workdir from a previous run instead of creating a new one")
        ->disable_flag_override();
    add_on_off_flag(*command, "mock-agent", options.mock_agent, MOCK_AGENT_HELP);
    command->add_option("--real-prompt", options.real_prompts, REAL_PROMPT_HELP)->allow_extra_args(false);
  }
};

struct TaskRunSelfHostedCommand {
  CLI::App* command = nullptr;
  TaskRunSelfHostedOptions options;

  void add_to(CLI::App& app, bool with_help) {
    command = app.add_subcommand("task-run-self-hosted", with_help ? TASK_RUN_SELF_HOSTED_HELP : "");
    command->add_option("--suite-id", options.suite_id, "Test suite ID used to poll for tasks")
        ->required()
        ->check(not_blank());
    // The environment keeps the token out of the process list, which every
    // local user can read.
    command
        ->add_option("--auth-token", options.auth_token,
                     std::string("API token for the test suite (auth-token). Falls back to the ") + AUTH_TOKEN_ENV +
                         " env var if omitted.")
        ->envname(AUTH_TOKEN_ENV)
        ->required()
        ->check(not_blank());
    add_text(*command, "--run-config", options.run_config,
             "Path to a YAML bundling workdir/repos/runner/base-branch/git-remote settings. Any flag passed "
             "explicitly overrides the file.")
        ->check(CLI::ExistingPath);
    add_text(*command, "--workdir", options.workdir, WORKDIR_HELP);
    add_text(*command, "--log-path", options.log_path, LOG_PATH_HELP);
    add_text(*command, "--config-file", options.config_file, CONFIG_FILE_HELP)->check(CLI::ExistingPath);
    add_text(*command, "--env-file", options.env_file, "Path to .env file to merge with task environment variables")
        ->check(CLI::ExistingPath);
    add_list(*command, "--project-path", options.project_path,
             "Path to an already-cloned repo to run against (clean-task mode). Repeat for multiple repos. Phase 1 "
             "supports a single repo.");
    add_text(*command, "--runner-repo", options.runner_repo,
             "Name of the repo to treat as the runner app (required only with >1 --project-path)");
    add_list(*command, "--base-branch", options.base_branch,
             "Override the base branch for a repo as '<repo>=<branch>' (repeatable). Default: each repo's detected "
             "default branch (origin/HEAD).");
    command
        ->add_option_function<std::string>(
            "--git-remote",
            [this](const std::string& value) { options.git_remote = core::from_text<data::GitRemoteStrategy>(value); },
            "Remote auth for clean-task mode: 'host' (clone's own auth + gh CLI) or 'pat' (token). Default: host.")
        ->check(CLI::IsMember({std::string(core::to_text(data::GitRemoteStrategy::HOST)),
                               std::string(core::to_text(data::GitRemoteStrategy::PAT))}));
    add_text(*command, "--git-token", options.git_token,
             "Git token for PR/comments. Falls back to the PELVERIN_GIT_TOKEN env var if omitted.")
        ->check(not_blank());
    add_task_acquisition(*command, options.task_acquisition);
    add_on_off_flag(*command, "mock-agent", options.mock_agent, MOCK_AGENT_HELP);
    add_list(*command, "--real-prompt", options.real_prompts, REAL_PROMPT_HELP);
  }
};

struct TaskRunWithMockTaskCommand {
  CLI::App* command = nullptr;
  TaskRunWithMockTaskOptions options;

  void add_to(CLI::App& app) {
    command = app.add_subcommand("task-run-with-mock-task", TASK_RUN_WITH_MOCK_TASK_HELP);
    command->add_option("--auth-token", options.auth_token, "The authentication token for the quorvelta API")
        ->required()
        ->check(not_blank());
    add_text(*command, "--task-id", options.task_id, "Rirorer Task Id (mutually exclusive with task_path)");
    add_text(*command, "--task-path", options.task_path, "Path of mocked task json (mutually exclusive with task_id)");
    add_text(*command, "--workdir", options.workdir, WORKDIR_HELP);
    // Not looked up here: the command reads the file itself.
    add_text(*command, "--project-path-file", options.project_path_file, "The project path to the project generation");
    add_text(*command, "--log-path", options.log_path, LOG_PATH_HELP);
    add_text(*command, "--config-file", options.config_file, CONFIG_FILE_HELP)->check(CLI::ExistingPath);
    add_task_acquisition(*command, options.task_acquisition);
    add_on_off_flag(*command, "mock-agent", options.mock_agent, MOCK_AGENT_HELP);
    command->add_option("--real-prompt", options.real_prompts, REAL_PROMPT_HELP)->allow_extra_args(false);
    add_on_off_flag(*command, "agent-only", options.agent_only,
                    "Run rirorer only \xE2\x80\x94 skip start app, tests, and PR creation");
  }
};

// Keeps every token of the command line, and the model keys the operator
// set for the coding agent, out of the logs (and out of the task's
// environment file) from here on.
void register_secrets(const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets)
    if (!secret.empty()) utils::register_secret(secret);
  for (const auto& key : {utils::get_anthropic_api_key(), utils::get_open_ai_key()})
    if (key && !key->empty()) utils::register_secret(*key);
}

std::string error_line(const std::exception& error) {
  const auto* own = dynamic_cast<const core::Error*>(&error);
  return std::string(own ? own->kind() : "Error") + ": " + utils::redact_secrets(error.what());
}

// Parses; on success hands the chosen command to `run`. Returns the exit status.
int parse_and_run(CLI::App& app, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const std::function<void()>& run) {
  if (args.size() <= 1) {
    out << app.help();
    return EXIT_OK;
  }
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    app.exit(e, out, err);
    return EXIT_USAGE_ERROR;
  }
  try {
    run();
  } catch (const workflow::ExitRequest&) {
    throw;
  } catch (const std::exception& e) {
    err << error_line(e) << std::endl;
    return EXIT_OPERATION_ERROR;
  }
  return EXIT_OK;
}

// The program ends one way on a stop signal, from this thread by the
// ordinary exit: the scope held throughout keeps the signal thread to its
// clean-up, never ending the program behind this thread's back (which might
// be about to claim a task, or have one under way). Each wait of a run looks
// at the exit request and leaves through ExitRequest.
//
// A console that goes away (its pipe's reader ended) costs only its lines:
// the log file and the task go on.
int with_signal_handling(const std::function<int()>& body) {
  process::ignore_broken_pipes();
  // A marker this process inherited (a worker started from another worker's
  // application start) is not its own: its children would carry it, and
  // that worker would take a listener of theirs for its application's.
  // Only this worker's own start scripts get its own marker.
  ::unsetenv(utils::START_MARKER_VARIABLE);
  // The signal handling is in place before any child starts.
  workflow::ProcessRegistry& registry = workflow::process_registry();
  workflow::ExitRequestScope exit_scope(registry, [](int) {});
  try {
    const int status = body();
    // A failure after a stop may be what the signal's clean-up caused: the
    // run ends as the signal's.
    workflow::leave_if_exit_requested(registry);
    return status;
  } catch (const workflow::ExitRequest&) {
    return workflow::ExitRequest::exit_status();
  }
}

// The start-up step of both programs: the texts every task shares are read
// before any command runs, and without them the program does not start.
bool load_shared_prompt_texts(std::ostream& err) {
  try {
    workflow::prompts::load_test_authoring_guidance();
    workflow::node_action::load_reviewer_prompts();
    return true;
  } catch (const std::exception& e) {
    err << error_line(e) << std::endl;
    return false;
  }
}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace

CommandOperations default_operations() {
  return CommandOperations{.task_run = task_run,
                           .task_run_self_hosted = task_run_self_hosted,
                           .task_run_with_mock_task = task_run_with_mock_task};
}

int run_public_application(const std::vector<std::string>& args, const CommandOperations& operations,
                           std::ostream& out, std::ostream& err) {
  CLI::App app{PUBLIC_APPLICATION_HELP, "rirorer"};
  app.formatter(std::make_shared<CommandListFormatter>());
  // A top-level callback of its own keeps the single command a named command.
  app.callback([] {});
  app.require_subcommand(1);
  TaskRunSelfHostedCommand self_hosted;
  self_hosted.add_to(app, false);
  return parse_and_run(app, args, out, err, [&] {
    const TaskRunSelfHostedOptions& options = self_hosted.options;
    register_secrets({options.auth_token, options.git_token.value_or("")});
    operations.task_run_self_hosted(options);
  });
}

int run_full_application(const std::vector<std::string>& args, const CommandOperations& operations,
                         std::ostream& out, std::ostream& err) {
  CLI::App app{"", "rirorer-full"};
  app.formatter(std::make_shared<CommandListFormatter>());
  app.require_subcommand(1);
  TaskRunCommand task_run_command;
  TaskRunSelfHostedCommand self_hosted;
  TaskRunWithMockTaskCommand with_mock_task;
  task_run_command.add_to(app);
  self_hosted.add_to(app, true);
  with_mock_task.add_to(app);
  return parse_and_run(app, args, out, err, [&] {
    if (task_run_command.command->parsed()) {
      const TaskRunOptions& options = task_run_command.options;
      register_secrets({options.rirorer_auth_token, options.suite_auth_token});
      operations.task_run(options);
    } else if (self_hosted.command->parsed()) {
      const TaskRunSelfHostedOptions& options = self_hosted.options;
      register_secrets({options.auth_token, options.git_token.value_or("")});
      operations.task_run_self_hosted(options);
    } else {
      const TaskRunWithMockTaskOptions& options = with_mock_task.options;
      register_secrets({options.auth_token});
      operations.task_run_with_mock_task(options);
    }
  });
}

namespace {

using Application = int (*)(const std::vector<std::string>&, const CommandOperations&, std::ostream&,
                            std::ostream&);

// The start-up both programs share. The program keeps its memory and its
// environment from the other processes of its user (the agent and the
// customer's programs run as that user) before it reads any credential:
// its command line's, its configuration's, the operator's keys.
int program_main(int argc, char** argv, Application application) {
  try {
    process::make_non_dumpable();
  } catch (const std::exception& e) {
    std::cerr << error_line(e) << std::endl;
    return EXIT_OPERATION_ERROR;
  }
  return with_signal_handling([&] {
    if (!load_shared_prompt_texts(std::cerr)) return EXIT_OPERATION_ERROR;
    return application(arguments(argc, argv), default_operations(), std::cout, std::cerr);
  });
}

}  // namespace

int public_cli_main(int argc, char** argv) { return program_main(argc, argv, run_public_application); }

int full_cli_main(int argc, char** argv) { return program_main(argc, argv, run_full_application); }

}  // namespace rirorer::cli
