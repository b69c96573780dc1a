# cmake -DSOURCE_DIR=<source> -P cmake/GitCommandCheck.cmake
#
# Holds that every git command line the worker starts on this machine starts
# in the one git runner (src/support/git/git_program.cpp), where each command
# gets the operator's own hooks, helpers, filters and transports instead of
# the repository's. Scans src/ for the shapes of a command line that starts
# git: an argument list whose first element is "git", a program name "git"
# pushed onto one, and a shell line beginning with git. Lines that are
# comments alone are skipped.
#
#   case                                              result
#   such a line in the git runner                     passes
#   such a line in the container roads of the git     passes (git runs inside the container
#   service (src/services/git/docker_*.cpp)           there, through docker exec)
#   such a line anywhere else in src/                 fails, naming the file, the line and its text
cmake_minimum_required(VERSION 3.25)

set(exempt_runner "src/support/git/git_program.cpp")
set(exempt_container_road "^src/services/git/docker_[^/]*\\.(cpp|hpp)$")

set(argv_start "\\{[ \t]*\"git\"[ \t]*[,}]")
set(argv_continued "^[ \t]*\"git\"[ \t]*[,}]")
set(pushed "(push_back|emplace_back)\\([ \t]*\"git\"[ \t]*\\)")
set(shell_line "\"(ba)?sh\"[ \t]*,[ \t]*\"-c\"[ \t]*,[ \t]*\"git[ \"]")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
list(SORT sources)
set(problems "")
foreach(source IN LISTS sources)
  if(source STREQUAL exempt_runner OR source MATCHES "${exempt_container_road}")
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${source} content)
  if(NOT content MATCHES "\"git[ \"]")
    continue()
  endif()
  # One list element per line: the characters that a CMake list treats
  # apart (';' separates, brackets group) are replaced first, and put back
  # in the report.
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "[" "<open>" content "${content}")
  string(REPLACE "]" "<close>" content "${content}")
  string(REPLACE "\\" "<backslash>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  set(previous "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(line MATCHES "${argv_start}" OR line MATCHES "${pushed}" OR line MATCHES "${shell_line}"
       OR (line MATCHES "${argv_continued}" AND previous MATCHES "\\{[ \t]*$"))
      string(STRIP "${line}" text)
      list(APPEND problems "${source}:${number}: ${text}")
    endif()
    set(previous "${line}")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " listed)
  string(REPLACE "<semicolon>" ";" listed "${listed}")
  string(REPLACE "<open>" "[" listed "${listed}")
  string(REPLACE "<close>" "]" listed "${listed}")
  string(REPLACE "<backslash>" "\\" listed "${listed}")
  message(FATAL_ERROR
          "Git command check: git is started outside the git runner (src/support/git/git_program.cpp, "
          "run_git_program):\n  ${listed}")
endif()
