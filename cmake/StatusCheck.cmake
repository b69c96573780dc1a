# cmake -DMANIFEST=<build>/layer_manifest.cmake -P cmake/StatusCheck.cmake
#
# Holds what the worker runs to what the build declares. A library is
# `worker` (the default of rirorer_library) or `standby` (built and tested,
# reached only by a program of its own or by nothing); a program has the
# status of its root library, so the worker programs are those built on a
# worker library (`rirorer` and `rirorer-full` on `cli`).
#
#   case                                               result
#   every worker library reached by a worker program,  passes
#   no standby library reached by one
#   a worker library no worker program reaches         fails, naming the library
#   a worker program that reaches a standby library    fails, naming the program, the library and
#                                                      the libraries of the program that link it
#
# The manifest (written by rirorer_layer_check, cmake/Rirorer.cmake) gives
# RIRORER_LIBRARIES, RIRORER_STATUS_<id>, RIRORER_LINKED_<id> (the libraries
# <id> links itself), RIRORER_PROGRAMS, RIRORER_PROGRAM_ROOT_<program> and
# RIRORER_PROGRAM_REACH_<program> (the libraries the program reaches).
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})

set(reached_by_workers "")
set(workers "")
set(problems "")
foreach(program IN LISTS RIRORER_PROGRAMS)
  set(root ${RIRORER_PROGRAM_ROOT_${program}})
  if(NOT RIRORER_STATUS_${root} STREQUAL "worker")
    continue()
  endif()
  list(APPEND workers ${program})
  list(APPEND reached_by_workers ${RIRORER_PROGRAM_REACH_${program}})
  foreach(id IN LISTS RIRORER_PROGRAM_REACH_${program})
    if(NOT RIRORER_STATUS_${id} STREQUAL "standby")
      continue()
    endif()
    set(linkers "")
    foreach(other IN LISTS RIRORER_PROGRAM_REACH_${program})
      if(id IN_LIST RIRORER_LINKED_${other})
        list(APPEND linkers rirorer_${other})
      endif()
    endforeach()
    list(JOIN linkers ", " linkers)
    list(APPEND problems
         "the worker program ${program} reaches the standby library rirorer_${id} (linked by ${linkers})")
  endforeach()
endforeach()

foreach(id IN LISTS RIRORER_LIBRARIES)
  if(RIRORER_STATUS_${id} STREQUAL "worker" AND NOT id IN_LIST reached_by_workers)
    list(JOIN workers ", " names)
    list(APPEND problems "the worker library rirorer_${id} is reached by no worker program (${names})")
  endif()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n  " text "${problems}")
  message(SEND_ERROR "Status check: ${count} problem(s):\n  ${text}\n"
          "Declare code that the worker does not run STATUS standby in CMakeLists.txt, and link it from no "
          "worker library.")
endif()
