// The public application: `rirorer task-run-self-hosted ...`.
#include "workflow/cli/cli_app.hpp"

int main(int argc, char** argv) { return rirorer::workflow::cli::public_cli_main(argc, argv); }
