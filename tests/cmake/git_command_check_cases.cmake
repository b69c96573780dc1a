# cmake -DCHECK=<source>/cmake/GitCommandCheck.cmake -DWORK=<folder> -P tests/cmake/git_command_check_cases.cmake
#
# Runs the git command check on small source trees, one per case, and
# requires its verdict. Every tree holds the sound files: the git runner and
# a container road of the git service, both starting git and writing the
# runner's settings, a comment that shows a git command line, and a file
# that names git without starting it and writes the settings that stay with
# their callers.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/case_verdict.cmake)

set(sound_runner [[
process::RunResult run_git_program(GitInvocation invocation) {
  options.argv = {"git"};
  ConfigEntries entries = {{"core.hooksPath", "/dev/null"}, {"credential.helper", ""}};
  both("proxy", proxy);
}
]])
set(sound_container_road [[
void DockerGit::status() { run_command({"git", "status", "--porcelain"}); }
std::vector<std::string> command = {"git", "-c", "http.followRedirects=false"};
]])
set(sound_names_git [[
inline constexpr std::string_view DEFAULT_TOKEN_USER = "git";  // a user name, not the git program
run_git(dir, {"-c", "core.editor=true", "-c", "commit.gpgsign=false", "rebase", "--continue"});
args.insert(args.begin(), {"-c", "user.name=" + name, "-c", "user.email=" + email});
throw GitCommandError("git rebase failed: " + reason);
constexpr logging::FileLogger<"rirorer.support.http.client"> logger{};
add_config(env, "http.lowSpeedLimit", std::to_string(limit));
std::string folder = dir + "/.git";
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

# The further rows, each: its name, the file it adds, its text, and the
# line its report names (every one fails).
function(failing_case name file text report)
  set(case_names ${case_names} ${name} PARENT_SCOPE)
  set(case_${name}_file ${file} PARENT_SCOPE)
  set(case_${name}_text "${text}" PARENT_SCOPE)
  set(case_${name}_passes FALSE PARENT_SCOPE)
  set(case_${name}_report "${file}:${report}" PARENT_SCOPE)
endfunction()

# Other ways of starting git.
failing_case(named_constant src/workflow/setup.cpp [[
constexpr const char* kGit = "git";
process::run({.argv = {kGit, "status"}});
]] [[1: constexpr const char* kGit = "git";]])
failing_case(execvp src/support/process/spawn.cpp [[
execvp("git", argv.data());
]] [[1: execvp("git", argv.data());]])
failing_case(execlp src/support/process/spawn.cpp [[
execlp("git", "git", "status", nullptr);
]] [[1: execlp("git", "git", "status", nullptr);]])
failing_case(posix_spawnp src/support/process/spawn.cpp [[
posix_spawnp(&pid, "git", nullptr, nullptr, argv, environ);
]] [[1: posix_spawnp(&pid, "git", nullptr, nullptr, argv, environ);]])
failing_case(absolute_path src/workflow/setup.cpp [[
options.argv = {"/usr/bin/git", "status"};
]] [[1: options.argv = {"/usr/bin/git", "status"};]])
failing_case(std_system src/workflow/setup.cpp [[
std::system("git fetch origin");
]] [[1: std::system("git fetch origin");]])
failing_case(popen_after_cd src/workflow/setup.cpp [[
FILE* out = popen("cd repo && git log", "r");
]] [[1: FILE* out = popen("cd repo && git log", "r");]])
failing_case(env_before_git src/workflow/setup.cpp [[
process::run({.argv = {"env", "GIT_DIR=/x", "git", "status"}});
]] [[1: process::run({.argv = {"env", "GIT_DIR=/x", "git", "status"}});]])
failing_case(inserted_program src/workflow/setup.cpp [[
argv.insert(argv.begin(), "git");
]] [[1: argv.insert(argv.begin(), "git");]])
failing_case(shell_line_after_cd src/workflow/setup.cpp [[
process::run({.argv = {"sh", "-c", "cd /repo && git push"}});
]] [[1: process::run({.argv = {"sh", "-c", "cd /repo && git push"}});]])
failing_case(string_literal_suffix src/workflow/setup.cpp [[
std::vector<std::string> argv{"git"s, "fetch"};
]] [[1: std::vector<std::string> argv{"git"s, "fetch"};]])

# Settings of what git may run or where its requests go, written elsewhere.
failing_case(hooks_path src/services/git/git_staging.cpp [[
add_config(env, "core.hooksPath", "/dev/null");
]] [[1: add_config(env, "core.hooksPath", "/dev/null");]])
failing_case(credential_helper src/services/git/git_staging.cpp [[
add_config(env, "credential.helper", "");
]] [[1: add_config(env, "credential.helper", "");]])
failing_case(proxy_on_the_command_line src/services/git/git_remote.cpp [[
args.insert(args.begin(), {"-c", "http.proxy="});
]] [[1: args.insert(args.begin(), {"-c", "http.proxy="});]])
failing_case(remote_proxy src/services/git/git_remote.cpp [[
add_config(env, "remote.origin.proxy", "");
]] [[1: add_config(env, "remote.origin.proxy", "");]])
failing_case(scoped_extra_header src/services/git/git_remote.cpp [[
add_config(env, "http." + url + ".extraHeader", header);
]] [[1: add_config(env, "http." + url + ".extraHeader", header);]])
failing_case(ssl_verify src/services/git/git_remote.cpp [[
run({"-c", "http.sslVerify=false", "fetch"});
]] [[1: run({"-c", "http.sslVerify=false", "fetch"});]])
failing_case(resolve_entries src/services/git/git_remote.cpp [[
add_config(env, "http.curloptResolve", entry);
]] [[1: add_config(env, "http.curloptResolve", entry);]])
failing_case(allowed_protocols_variable src/services/git/git_remote.cpp [[
env["GIT_ALLOW_PROTOCOL"] = "https";
]] [[1: env["GIT_ALLOW_PROTOCOL"] = "https";]])
failing_case(ssh_command_variable src/services/git/git_remote.cpp [[
env["GIT_SSH_COMMAND"] = "ssh";
]] [[1: env["GIT_SSH_COMMAND"] = "ssh";]])
failing_case(filter_driver src/services/git/git_working_tree.cpp [[
add_config(env, "filter." + name + ".clean", "");
]] [[1: add_config(env, "filter." + name + ".clean", "");]])
failing_case(remote_program_option src/services/git/git_remote.cpp [[
args.push_back("--upload-pack=git-upload-pack");
]] [[1: args.push_back("--upload-pack=git-upload-pack");]])
failing_case(signature_program src/services/git/git_history_search.cpp [[
run({"-c", "log.showSignature=false", "log"});
]] [[1: run({"-c", "log.showSignature=false", "log"});]])

set(failures "")
foreach(name IN LISTS case_names)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/src/support/git/git_program.cpp "${sound_runner}")
  file(WRITE ${tree}/src/services/git/docker_git_status.cpp "${sound_container_road}")
  file(WRITE ${tree}/src/support/process/process.hpp "${sound_comment}")
  file(WRITE ${tree}/src/services/git/git_rebase.cpp "${sound_names_git}")
  if(case_${name}_file)
    file(WRITE ${tree}/${case_${name}_file} "${case_${name}_text}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  case_verdict(${name} "${case_${name}_passes}" "${case_${name}_report}" "${result}" "${output}")
endforeach()

case_table_end("${failures}" "git command check cases pass")
