// The public application: `rirorer task-run-self-hosted ...`.
#include "cli/cli_app.hpp"

int main(int argc, char** argv) { return rirorer::cli::public_cli_main(argc, argv); }
