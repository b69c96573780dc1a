# cmake -DCHECK=<source>/cmake/StatusCheck.cmake -DWORK=<folder> -P tests/cmake/status_check_cases.cmake
#
# Runs the status check on small manifests, one per case, and requires its
# verdict: the worker program `worker` on the worker library `app` (which
# links `base`), a stand-alone program `tool` on the standby library `engine`.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/case_verdict.cmake)

set(sound [[
set(RIRORER_LIBRARIES "base;app;engine")
set(RIRORER_STATUS_base worker)
set(RIRORER_STATUS_app worker)
set(RIRORER_STATUS_engine standby)
set(RIRORER_LINKED_base "")
set(RIRORER_LINKED_app "base")
set(RIRORER_LINKED_engine "base")
set(RIRORER_PROGRAMS "worker;tool")
set(RIRORER_WORKER_PROGRAMS "worker")
set(RIRORER_PROGRAM_REACH_worker "app;base")
set(RIRORER_PROGRAM_REACH_tool "engine;base")
set(RIRORER_PROGRAM_LINKED_worker "app")
set(RIRORER_PROGRAM_LINKED_tool "engine")
]])

# Each case: its name, what it sets after the sound manifest, whether the
# check passes, and a text its report must hold ("" for a pass).
set(case_names sound standby_links_worker_library unreached_worker_library
               worker_program_reaches_standby unreached_standby_library stand_alone_root_relabelled_worker
               relabelled_root_linking_standby undeclared_worker_program worker_program_links_standby
               worker_program_and_library_link_standby)
set(case_sound_extra "")
set(case_sound_passes TRUE)
set(case_sound_report "")
# A standby library may link worker libraries.
set(case_standby_links_worker_library_extra [[
set(RIRORER_LINKED_engine "base;app")
set(RIRORER_PROGRAM_REACH_tool "engine;base;app")
]])
set(case_standby_links_worker_library_passes TRUE)
set(case_standby_links_worker_library_report "")
set(case_unreached_worker_library_extra [[
set(RIRORER_LIBRARIES "base;app;engine;orphan")
set(RIRORER_STATUS_orphan worker)
set(RIRORER_LINKED_orphan "base")
]])
set(case_unreached_worker_library_passes FALSE)
set(case_unreached_worker_library_report
    "the worker library rirorer_orphan is reached by no worker program (worker)")
set(case_worker_program_reaches_standby_extra [[
set(RIRORER_LINKED_app "base;engine")
set(RIRORER_PROGRAM_REACH_worker "app;base;engine")
]])
set(case_worker_program_reaches_standby_passes FALSE)
set(case_worker_program_reaches_standby_report
    "the worker program worker reaches the standby library rirorer_engine (linked by rirorer_app)")
# Nothing needs to reach a standby library.
set(case_unreached_standby_library_extra [[
set(RIRORER_PROGRAMS "worker")
]])
set(case_unreached_standby_library_passes TRUE)
set(case_unreached_standby_library_report "")
# A stand-alone program does not become a worker program by its root's
# label: the relabelled root is a worker library no worker program reaches.
set(case_stand_alone_root_relabelled_worker_extra [[
set(RIRORER_STATUS_engine worker)
]])
set(case_stand_alone_root_relabelled_worker_passes FALSE)
set(case_stand_alone_root_relabelled_worker_report
    "Status check: 1 problem(s): the worker library rirorer_engine is reached by no worker program (worker)")
# Nor is the stand-alone program blamed for the standby library below the
# relabelled root: the one problem names the worker programs.
set(case_relabelled_root_linking_standby_extra [[
set(RIRORER_LIBRARIES "base;app;kernel;engine")
set(RIRORER_STATUS_kernel standby)
set(RIRORER_LINKED_kernel "base")
set(RIRORER_STATUS_engine worker)
set(RIRORER_LINKED_engine "base;kernel")
set(RIRORER_PROGRAM_REACH_tool "engine;base;kernel")
]])
set(case_relabelled_root_linking_standby_passes FALSE)
set(case_relabelled_root_linking_standby_report
    "Status check: 1 problem(s): the worker library rirorer_engine is reached by no worker program (worker)")
set(case_undeclared_worker_program_extra [[
set(RIRORER_WORKER_PROGRAMS "worker;ghost")
]])
set(case_undeclared_worker_program_passes FALSE)
set(case_undeclared_worker_program_report "the worker program ghost is no program of the build")

# A worker program that links a standby library itself is named as its linker.
set(case_worker_program_links_standby_extra [[
set(RIRORER_PROGRAM_LINKED_worker "app;engine")
set(RIRORER_PROGRAM_REACH_worker "app;base;engine")
]])
set(case_worker_program_links_standby_passes FALSE)
set(case_worker_program_links_standby_report
    "the worker program worker reaches the standby library rirorer_engine (linked by worker)")
set(case_worker_program_and_library_link_standby_extra [[
set(RIRORER_PROGRAM_LINKED_worker "app;engine")
set(RIRORER_LINKED_app "base;engine")
set(RIRORER_PROGRAM_REACH_worker "app;base;engine")
]])
set(case_worker_program_and_library_link_standby_passes FALSE)
set(case_worker_program_and_library_link_standby_report
    "the worker program worker reaches the standby library rirorer_engine (linked by worker, rirorer_app)")

set(failures "")
foreach(name IN LISTS case_names)
  set(manifest ${WORK}/status_case_${name}.cmake)
  file(WRITE ${manifest} "${sound}${case_${name}_extra}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  case_verdict(${name} "${case_${name}_passes}" "${case_${name}_report}" "${result}" "${output}")
endforeach()

case_table_end("${failures}" "status check cases pass")
