# cmake -DCHECK=<source>/cmake/GitCommandCheck.cmake -DWORK=<folder> -P tests/cmake/git_command_check_cases.cmake
#
# Runs the git command check on small source trees, one per case, and
# requires its verdict. Every tree holds the sound files: the git runner and
# a container road of the git service, both starting git, and a comment that
# shows a git command line.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/case_verdict.cmake)

set(sound_runner [[
process::RunResult run_git_program(GitInvocation invocation) {
  options.argv = {"git"};
}
]])
set(sound_container_road [[
void DockerGit::status() { run_command({"git", "status", "--porcelain"}); }
]])
set(sound_comment [[
#pragma once
//   auto result = process::run({.argv = {"git", "status", "--porcelain"}, .cwd = repo}, 30s);
]])

# Each case: its name, a file it adds (path below the tree, text), whether
# the check passes, and a text its report must hold ("" for a pass).
set(case_names sound argv_elsewhere argv_on_the_next_line pushed_program shell_line docker_file_of_another_service)
set(case_sound_file "")
set(case_sound_passes TRUE)
set(case_sound_report "")
set(case_argv_elsewhere_file src/workflow/repo_manager.cpp)
set(case_argv_elsewhere_text [[
#include "x.hpp"

void set_up(const std::string& dir) { process::run({.argv = {"git", "config", "core.filemode", "false"}, .cwd = dir}); }
]])
set(case_argv_elsewhere_passes FALSE)
set(case_argv_elsewhere_report
    [[src/workflow/repo_manager.cpp:3: void set_up(const std::string& dir) { process::run({.argv = {"git", "config", "core.filemode", "false"}, .cwd = dir}); }]])
set(case_argv_on_the_next_line_file src/services/git/git_staging.cpp)
set(case_argv_on_the_next_line_text [[
const std::vector<std::string> argv = {
    "git", "add", "-N", "."};
]])
set(case_argv_on_the_next_line_passes FALSE)
set(case_argv_on_the_next_line_report [[src/services/git/git_staging.cpp:2: "git", "add", "-N", "."};]])
set(case_pushed_program_file src/utils/tool.cpp)
set(case_pushed_program_text [[
options.argv.push_back("git");
]])
set(case_pushed_program_passes FALSE)
set(case_pushed_program_report [[src/utils/tool.cpp:1: options.argv.push_back("git");]])
set(case_shell_line_file src/workflow/setup.cpp)
set(case_shell_line_text [[
process::run({.argv = {"bash", "-c", "git push origin main"}});
]])
set(case_shell_line_passes FALSE)
set(case_shell_line_report [[src/workflow/setup.cpp:1: process::run({.argv = {"bash", "-c", "git push origin main"}});]])
# Only the git service's container roads run git inside a container.
set(case_docker_file_of_another_service_file src/services/devcontainer/docker_helper.cpp)
set(case_docker_file_of_another_service_text [[
run({"git", "status"});
]])
set(case_docker_file_of_another_service_passes FALSE)
set(case_docker_file_of_another_service_report [[src/services/devcontainer/docker_helper.cpp:1: run({"git", "status"});]])

set(failures "")
foreach(name IN LISTS case_names)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/src/support/git/git_program.cpp "${sound_runner}")
  file(WRITE ${tree}/src/services/git/docker_git_status.cpp "${sound_container_road}")
  file(WRITE ${tree}/src/support/process/process.hpp "${sound_comment}")
  if(case_${name}_file)
    file(WRITE ${tree}/${case_${name}_file} "${case_${name}_text}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  case_verdict(${name} "${case_${name}_passes}" "${case_${name}_report}" "${result}" "${output}")
endforeach()

case_table_end("${failures}" "git command check cases pass")
