# cmake -DSOURCE_DIR=<source> -P cmake/GitCommandCheck.cmake
#
# Holds that every git command line the worker starts on this machine starts
# in the one git runner (src/support/git/git_program.cpp), and that the
# settings the runner gives every command are written there alone: what git
# may run and where its requests go. Scans src/ for two kinds of line.
#
# A line that starts git: the string literal "git" or a path ending in
# "/git" (an argument list's element on any of its lines, a program name
# pushed or inserted onto one, a named constant, the program of execvp,
# execlp, posix_spawnp), a shell line of "sh"/"bash" -c that runs git
# anywhere in it, or std::system or popen of a text that runs git. A command
# line kept in a variable and handed to a shell later is not seen.
#
# A line that writes a setting of those families in a string literal: hooks
# (core.hooksPath), fsmonitor, askpass, ssh command (core.sshCommand,
# GIT_SSH), credential helpers, filter and merge drivers, remote git
# programs (uploadpack, receivepack), alternateRefsCommand, showSignature and
# gpg programs, proxies, curloptResolve, sslVerify, extraHeader,
# followRedirects and GIT_ALLOW_PROTOCOL. A commit's identity,
# commit.gpgsign and core.editor are not among them.
#
# Comments are skipped (a line that is a comment alone, and a comment after
# code). A line whose comment says "not the git program" names git without
# starting it (a user name, a message) and passes the first kind.
#
#   case                                              result
#   such a line in the git runner                     passes
#   such a line in the container roads of the git     passes (git runs inside the container
#   service (src/services/git/docker_*.cpp)           there, through docker exec)
#   such a line anywhere else in src/                 fails, naming the file, the line and its text
cmake_minimum_required(VERSION 3.25)

set(exempt_runner "src/support/git/git_program.cpp")
set(exempt_container_road "^src/services/git/docker_[^/]*\\.(cpp|hpp)$")
set(not_the_program "not the git program")

# Starting git (the line is lower-cased first).
set(git_literal "\"([^\"]*/)?git\"")
set(runs_git "\"([^\"]*[ \t;&|(`])?git[ \t\"]")
set(shell_line "\"(ba|da|z)?sh\"[ \t]*,[ \t]*\"-[a-z]*c\"[ \t]*,[ \t]*${runs_git}")
set(system_call "(system|popen)[ \t]*\\([^\"]*${runs_git}")

# The settings (lower-cased), inside a string literal.
set(setting_words
    "core\\.(hookspath|fsmonitor|askpass|sshcommand|alternaterefscommand)"
    "git_ssh|git_askpass|git_allow_protocol"
    "credential\\.([^\"]*\\.)?helper|credential\\.\""
    "filter\\.[^\"]*\\.(clean|smudge|process|required)|filter\\.\""
    "merge\\.[^\"]*\\.driver"
    "uploadpack|receivepack|upload-pack=|receive-pack="
    "showsignature|gpg\\.([^\"]*\\.)?program"
    "http\\.([^\"]*\\.)?proxy|remote\\.[^\"]*\\.proxy"
    "curloptresolve|sslverify|extraheader|followredirects")
list(JOIN setting_words "|" settings)
set(setting_literal "\"[^\"]*(${settings})")

# Removes a comment after code on `line` (outside string literals).
function(without_comment out line)
  string(REGEX REPLACE "^(([^\"/]|/[^/\"]|\"[^\"]*\")*)//.*$" "\\1" stripped "${line}")
  set(${out} "${stripped}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
list(SORT sources)
set(starts "")
set(writes "")
foreach(source IN LISTS sources)
  if(source STREQUAL exempt_runner OR source MATCHES "${exempt_container_road}")
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${source} content)
  string(TOLOWER "${content}" lowered)
  if(NOT lowered MATCHES "${git_literal}" AND NOT lowered MATCHES "${shell_line}"
     AND NOT lowered MATCHES "${system_call}" AND NOT lowered MATCHES "${setting_literal}")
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
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    string(TOLOWER "${line}" lower)
    if(NOT lower MATCHES "git|${settings}")
      continue()
    endif()
    string(FIND "${lower}" "${not_the_program}" marked)
    without_comment(code "${lower}")
    string(STRIP "${line}" text)
    if(marked EQUAL -1 AND (code MATCHES "${git_literal}" OR code MATCHES "${shell_line}"
                            OR code MATCHES "${system_call}"))
      list(APPEND starts "${source}:${number}: ${text}")
    endif()
    if(code MATCHES "${setting_literal}")
      list(APPEND writes "${source}:${number}: ${text}")
    endif()
  endforeach()
endforeach()

function(listed out problems)
  list(JOIN problems "\n  " text)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  string(REPLACE "<backslash>" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(report "")
if(starts)
  listed(text "${starts}")
  string(APPEND report "Git command check: git is started outside the git runner "
         "(src/support/git/git_program.cpp, run_git_program):\n  ${text}\n")
endif()
if(writes)
  listed(text "${writes}")
  string(APPEND report "Git command check: a setting of what git may run or where its requests go is written "
         "outside the git runner (src/support/git/git_program.cpp):\n  ${text}\n")
endif()
if(report)
  message(FATAL_ERROR "${report}")
endif()
