# cmake -DMANIFEST=<build>/layer_manifest.cmake -P cmake/StatusCheck.cmake
#
# Holds what the worker runs to what the build declares. A library is
# `worker` (the default of rirorer_library) or `standby` (built and tested,
# reached only by a program of its own or by nothing). The worker programs
# are declared by name (rirorer_worker_programs: `rirorer` and
# `rirorer-full`); every other program is a stand-alone program, whatever
# the status of its root, and counts for neither rule.
#
#   case                                               result
#   every worker library reached by a worker program,  passes
#   no standby library reached by one
#   a worker library no worker program reaches         fails, naming the library and the worker programs
#   (a stand-alone program's root among them)
#   a worker program that reaches a standby library    fails, naming the program, the library and
#                                                      what links it (the program itself, libraries
#                                                      the program reaches)
#   a declared worker program the build lacks          fails, naming it
#
# The manifest (written by rirorer_layer_check, cmake/Rirorer.cmake) gives
# RIRORER_LIBRARIES, RIRORER_STATUS_<id>, RIRORER_LINKED_<id> (the libraries
# <id> links itself), RIRORER_PROGRAMS, RIRORER_WORKER_PROGRAMS and
# RIRORER_PROGRAM_REACH_<program> (the libraries the program reaches) and
# RIRORER_PROGRAM_LINKED_<program> (the libraries it links itself).
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})

set(reached_by_workers "")
set(problems "")
foreach(program IN LISTS RIRORER_WORKER_PROGRAMS)
  if(NOT program IN_LIST RIRORER_PROGRAMS)
    list(APPEND problems "the worker program ${program} is no program of the build")
    continue()
  endif()
  list(APPEND reached_by_workers ${RIRORER_PROGRAM_REACH_${program}})
  foreach(id IN LISTS RIRORER_PROGRAM_REACH_${program})
    if(NOT RIRORER_STATUS_${id} STREQUAL "standby")
      continue()
    endif()
    # Whoever links it: the program itself, libraries the program reaches.
    set(linkers "")
    if(id IN_LIST RIRORER_PROGRAM_LINKED_${program})
      list(APPEND linkers ${program})
    endif()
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

list(JOIN RIRORER_WORKER_PROGRAMS ", " workers)
foreach(id IN LISTS RIRORER_LIBRARIES)
  if(RIRORER_STATUS_${id} STREQUAL "worker" AND NOT id IN_LIST reached_by_workers)
    list(APPEND problems "the worker library rirorer_${id} is reached by no worker program (${workers})")
  endif()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n  " text "${problems}")
  message(SEND_ERROR "Status check: ${count} problem(s):\n  ${text}\n"
          "Declare code that the worker does not run STATUS standby in CMakeLists.txt, and link it from no "
          "worker library or worker program.")
endif()
