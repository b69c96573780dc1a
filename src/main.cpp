// The full application: `rirorer-full task-run | task-run-self-hosted | task-run-with-mock-task ...`.
#include "cli/cli_app.hpp"

int main(int argc, char** argv) { return rirorer::cli::full_cli_main(argc, argv); }
