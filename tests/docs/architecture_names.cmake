# cmake -DMANIFEST=<build>/layer_manifest.cmake -P tests/docs/architecture_names.cmake
#
# Fails when docs/ARCHITECTURE.md names in backticks something the code does
# not have, so that a renamed class or a moved file cannot leave the map
# behind. What counts as a code name, span by span (fenced blocks skipped):
#
#   span                                   counts as       must exist as
#   `TaskCollaborators`, `a::b::Name`,     identifier      each part a whole word of the code (src/, tests/,
#   `CONST_NAME`, `name(args)`, `T<S>`                     fuzz/, cmake/, CMakeLists.txt), or a library of the
#                                                          build (`support_http`, `rirorer_<id>`, `test_<id>`,
#                                                          `test_<id>_<shard>`); arguments are not checked
#   `_impl` (leading or trailing `_`)      name fragment   part of a word of the code
#   `src/cli/`, `builder/x.hpp`,           path            the end of a file's or folder's path in the
#   `x.*`, `x.{hpp,cpp}`, `x.cpp`                          repository; `*` and `{a,b}` as in a shell, and a
#                                                          path without extension may name a file's stem
#   `docker exec`, `"text"`, `LC_ALL=C`,   not a name      (skipped) shell commands, texts, settings,
#   `<workdir>/.pelverin`, `~/x`, `word`,                  run-time paths and folders, plain lower-case
#   `history/`                                             words
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})

set(root ${RIRORER_SOURCE_DIR})
set(word_chars "A-Za-z0-9_")

# Every word of the code once (src/, tests/, fuzz/, cmake/, CMakeLists.txt),
# framed by list separators, and every path of the repository, one per line.
file(GLOB_RECURSE code_files ${root}/src/* ${root}/tests/*.hpp ${root}/tests/*.cpp ${root}/tests/*.in
     ${root}/fuzz/*.hpp ${root}/fuzz/*.cpp ${root}/cmake/* ${root}/tests/CMakeLists.txt)
list(APPEND code_files ${root}/CMakeLists.txt)
set(words "")
set(batch "")
set(in_batch 0)
foreach(file IN LISTS code_files)
  if(file MATCHES "\\.(hpp|cpp|h|in|cmake|txt)$")
    file(READ ${file} text)
    string(REGEX MATCHALL "[A-Za-z_][${word_chars}]*" found "${text}")
    list(APPEND batch ${found})
    math(EXPR in_batch "${in_batch} + 1")
  endif()
  # Merged in batches: one growing text would be copied for every file.
  if(in_batch EQUAL 40 OR file STREQUAL "${root}/CMakeLists.txt")
    list(REMOVE_DUPLICATES batch)
    list(APPEND words ${batch})
    list(REMOVE_DUPLICATES words)
    set(batch "")
    set(in_batch 0)
  endif()
endforeach()
set(words ";${words};")
set(paths "\n")
foreach(top src tests fuzz bench cmake scripts examples docs tools)
  file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE ${root} ${root}/${top}/*)
  list(JOIN found "\n" found)
  string(APPEND paths "${top}\n${found}\n")
endforeach()
string(APPEND paths "CMakeLists.txt\n")

set(libraries "")
foreach(library IN LISTS RIRORER_LIBRARIES)
  string(REPLACE "/" "_" id "${library}")
  list(APPEND libraries ${id})
endforeach()

function(is_word out name)
  set(${out} FALSE PARENT_SCOPE)
  if(name MATCHES "^(rirorer_|test_)?(.+)$" AND CMAKE_MATCH_2 IN_LIST libraries)
    set(${out} TRUE PARENT_SCOPE)
  elseif(name MATCHES "^test_(.+)_[0-9]+$" AND CMAKE_MATCH_1 IN_LIST libraries)
    set(${out} TRUE PARENT_SCOPE)
  else()
    string(FIND "${words}" ";${name};" at)
    if(at GREATER -1)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(is_path out path)
  string(REGEX REPLACE "/$" "" path "${path}")
  string(REGEX REPLACE "\\.\\*$" "" path "${path}")
  string(REPLACE "." "\\." pattern "${path}")
  string(REPLACE "*" "[^\n/]*" pattern "${pattern}")
  string(REGEX REPLACE "{([^}]*)}" "(\\1)" pattern "${pattern}")
  string(REPLACE "," "|" pattern "${pattern}")
  set(${out} FALSE PARENT_SCOPE)
  if(paths MATCHES "[\n/]${pattern}(\\.[^\n/]*)?\n")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

file(READ ${root}/docs/ARCHITECTURE.md doc)
string(REGEX REPLACE "```[^`]*```" "" doc "${doc}")
# List separators and brackets never belong to a name.
string(REGEX REPLACE "[][;]" " " doc "${doc}")
string(REGEX MATCHALL "`[^`\n]+`" spans "${doc}")
list(REMOVE_DUPLICATES spans)

set(missing "")
set(checked 0)
foreach(span IN LISTS spans)
  string(REGEX REPLACE "^`(.*)`$" "\\1" span "${span}")
  set(found TRUE)
  if(span MATCHES "^([A-Za-z_][${word_chars}]*(::[A-Za-z_][${word_chars}]*)*)(\\(.*\\)|<.*>)?$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^[a-z][a-z0-9]*$")
      continue()  # a plain word
    endif()
    math(EXPR checked "${checked} + 1")
    if(name MATCHES "^_|_$")
      string(FIND "${words}" "${name}" at)
      if(at EQUAL -1)
        set(found FALSE)
      endif()
    else()
      string(REPLACE "::" ";" parts "${name}")
      foreach(part IN LISTS parts)
        is_word(known "${part}")
        if(NOT known)
          set(found FALSE)
        endif()
      endforeach()
    endif()
  elseif(span MATCHES "^[A-Za-z0-9_][A-Za-z0-9_./*{},-]*$" AND span MATCHES "[^/]/[^/]|\\.(hpp|cpp|h|cmake|sh|txt|in)$")
    math(EXPR checked "${checked} + 1")
    is_path(found "${span}")
  else()
    continue()  # a command, a text, a setting or a run-time path
  endif()
  if(NOT found)
    list(APPEND missing "${span}")
  endif()
endforeach()

if(missing)
  list(JOIN missing "\n  " listed)
  message(FATAL_ERROR "docs/ARCHITECTURE.md names what the code does not have:\n  ${listed}")
endif()
message(STATUS "docs/ARCHITECTURE.md: ${checked} code names found in the code")
