include(${CMAKE_CURRENT_LIST_DIR}/RirorerOwnership.cmake)

# g++ 12 at -O2 reports string concatenations and optionals of strings
# falsely as out of bounds or uninitialized (GCC bugs 105329, 105545); those
# stay warnings rather than failing the build.
set(RIRORER_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers
    -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=restrict -Wno-error=maybe-uninitialized)
# The fuzz build compiles with clang, whose warnings differ from g++'s: there
# they stay warnings, so that fuzzing never waits for a clang-only warning.
if(RIRORER_FUZZ)
  list(APPEND RIRORER_WARNINGS -Wno-error -Wno-unknown-warning-option)
endif()

# The layers, lowest first. A library may link libraries of lower layers and
# libraries of its own layer declared before it; never a higher layer.
set(RIRORER_LAYERS support utils data helper services workflow node_action assembly tools cli)

# One precompiled header for every library: they all compile with the same
# flags, so one compile serves them all.
add_library(rirorer_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_compile_options(rirorer_pch PRIVATE ${RIRORER_WARNINGS})
# No folder of this machine is defined for every file: a checkout elsewhere
# would then miss the compiler cache for all of them. The one file that
# needs the checkout's folder gets it alone (rirorer_add_libraries).
target_compile_definitions(rirorer_pch PUBLIC RIRORER_VERSION="${PROJECT_VERSION}")
target_link_libraries(rirorer_pch PUBLIC rirorer_common)
# The precompiled header declares core::Json's one compile (support/core).
target_include_directories(rirorer_pch PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_precompile_headers(rirorer_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.hpp)

# rirorer_batched(<out> <target> <include root> <file>...): the files as the
# target compiles them. With RIRORER_BATCHED (the default) every
# RIRORER_BATCH_SIZE files become one translation unit: most of a file's
# compile time goes to the inline code of the headers it shares with its
# neighbours (JSON, formatting, containers, the test framework), and a batch
# compiles that code once. A batch includes its files by their path below
# <include root>, one of the target's include folders, so the batch files of
# a checkout in another folder read the same and hit the compiler cache. A
# file with compile definitions of its own is compiled alone.
function(rirorer_batched out target root)
  if(NOT RIRORER_BATCHED)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(result "")
  set(batched "")
  foreach(file IN LISTS ARGN)
    get_source_file_property(definitions ${file} COMPILE_DEFINITIONS)
    if(definitions)
      list(APPEND result ${file})
    else()
      list(APPEND batched ${file})
    endif()
  endforeach()
  list(LENGTH batched count)
  set(index 0)
  set(content "")
  foreach(file IN LISTS batched)
    file(RELATIVE_PATH relative ${root} ${file})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR rest "${index} % ${RIRORER_BATCH_SIZE}")
    if(rest EQUAL 0 OR index EQUAL count)
      math(EXPR batch "(${index} - 1) / ${RIRORER_BATCH_SIZE}")
      set(path ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}/batch_${batch}.cpp)
      file(CONFIGURE OUTPUT ${path} CONTENT "${content}" @ONLY)
      # A class of a batched file that uses a file-local type is still local
      # to that file; g++ warns only because the file is not the one compiled.
      set_source_files_properties(${path} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
      list(APPEND result ${path})
      set(content "")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# rirorer_library(<name> LAYER <layer> [STATUS worker|standby]
#                 [FOLDERS <path below src>...]
#                 [LINKS <library>...] [THIRD_PARTY <target>...])
# Declares the static library rirorer_<name with / as _>. Its sources are
# the .cpp files below its folders (by default the folder <name>) that no
# narrower library claims (RirorerOwnership.cmake). LINKS name our own
# libraries (as declared), THIRD_PARTY the outside targets it uses itself;
# JSON and fmt come with every library. The targets are made by
# rirorer_add_libraries(), once every library has claimed its folders.
# STATUS says whether the worker runs the code: `worker` (the default), a
# worker program reaches the library; `standby`, it is built and tested but
# reached only by a program of its own, or by nothing (the status check,
# cmake/StatusCheck.cmake).
function(rirorer_library name)
  cmake_parse_arguments(ARG "" "LAYER;STATUS" "FOLDERS;LINKS;THIRD_PARTY" ${ARGN})
  string(REPLACE "/" "_" id ${name})
  if(NOT ARG_LAYER IN_LIST RIRORER_LAYERS)
    message(FATAL_ERROR "rirorer_library(${name}): unknown layer '${ARG_LAYER}'")
  endif()
  if(NOT ARG_STATUS)
    set(ARG_STATUS worker)
  endif()
  if(NOT ARG_STATUS MATCHES "^(worker|standby)$")
    message(FATAL_ERROR "rirorer_library(${name}): unknown status '${ARG_STATUS}' (worker or standby)")
  endif()
  if(NOT ARG_FOLDERS)
    set(ARG_FOLDERS ${name})
  endif()
  list(FIND RIRORER_LAYERS ${ARG_LAYER} rank)
  get_property(declared GLOBAL PROPERTY RIRORER_LIBRARIES)
  set(links "")
  foreach(lower IN LISTS ARG_LINKS)
    string(REPLACE "/" "_" lower ${lower})
    if(NOT lower IN_LIST declared)
      message(FATAL_ERROR "rirorer_library(${name}) links ${lower}, which is not declared before it")
    endif()
    get_property(lower_rank GLOBAL PROPERTY RIRORER_RANK_${lower})
    if(lower_rank GREATER rank)
      message(FATAL_ERROR "rirorer_library(${name}) of layer ${ARG_LAYER} links ${lower}, a library of a higher layer")
    endif()
    list(APPEND links rirorer_${lower})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY RIRORER_LIBRARIES ${id})
  set_property(GLOBAL PROPERTY RIRORER_RANK_${id} ${rank})
  set_property(GLOBAL PROPERTY RIRORER_STATUS_${id} ${ARG_STATUS})
  set_property(GLOBAL PROPERTY RIRORER_LINKS_${id} ${links})
  set_property(GLOBAL PROPERTY RIRORER_THIRD_PARTY_${id} ${ARG_THIRD_PARTY})
  set_property(GLOBAL PROPERTY RIRORER_FOLDERS_${id} ${ARG_FOLDERS})
  foreach(folder IN LISTS ARG_FOLDERS)
    set_property(GLOBAL APPEND PROPERTY RIRORER_ROOTS "${folder}=${id}")
  endforeach()
endfunction()

# rirorer_service(<folder below src/services> [FOLDERS ...] [LINKS ...] [THIRD_PARTY ...]):
# one library per service folder.
function(rirorer_service name)
  rirorer_library(services/${name} LAYER services ${ARGN})
endfunction()

# Makes the declared libraries, in declaration order.
function(rirorer_add_libraries)
  get_property(libraries GLOBAL PROPERTY RIRORER_LIBRARIES)
  get_property(roots GLOBAL PROPERTY RIRORER_ROOTS)
  # The program's fallback for finding its data in a build tree.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/utils/paths.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS RIRORER_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(id IN LISTS libraries)
    rirorer_owned_files(files ${PROJECT_SOURCE_DIR}/src ${id} "${roots}" *.cpp)
    list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/src/)
    if(NOT files)
      set(files ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    else()
      rirorer_batched(files rirorer_${id} ${PROJECT_SOURCE_DIR}/src ${files})
    endif()
    get_property(links GLOBAL PROPERTY RIRORER_LINKS_${id})
    get_property(third_party GLOBAL PROPERTY RIRORER_THIRD_PARTY_${id})
    add_library(rirorer_${id} STATIC ${files})
    target_include_directories(rirorer_${id} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(rirorer_${id} PRIVATE ${RIRORER_WARNINGS})
    target_link_libraries(rirorer_${id} PUBLIC rirorer_pch ${links} ${third_party})
    target_precompile_headers(rirorer_${id} REUSE_FROM rirorer_pch)
  endforeach()
endfunction()

# rirorer_program(<program> <stem> <root library>): the program built from
# src/<stem>.cpp on its root library, in <build>/bin; not installed.
function(rirorer_program app stem root)
  string(REPLACE "/" "_" id ${root})
  add_executable(${app} ${PROJECT_SOURCE_DIR}/src/${stem}.cpp)
  target_compile_options(${app} PRIVATE ${RIRORER_WARNINGS})
  target_link_libraries(${app} PRIVATE rirorer_${id})
  set_property(GLOBAL APPEND PROPERTY RIRORER_ROOTS "${stem}.cpp=${id}")
  set_property(GLOBAL APPEND PROPERTY RIRORER_PROGRAMS ${app})
endfunction()

# The applications, each an entry <program>:<stem>:<root library>: the
# program built from src/<stem>.cpp on its root library, installed in
# <prefix>/bin. src/public_cli.cpp is the public worker, src/main.cpp the
# full one, both on the composition root; stand-alone tools have roots of
# their own.
function(rirorer_apps)
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 app)
    list(GET entry 1 stem)
    list(GET entry 2 root)
    rirorer_program(${app} ${stem} ${root})
    # Each application is its own install component, so one can be installed alone.
    install(TARGETS ${app} RUNTIME DESTINATION bin COMPONENT ${app})
    set_property(GLOBAL APPEND PROPERTY RIRORER_INSTALLED_PROGRAMS ${app})
  endforeach()
endfunction()

# rirorer_tool_program(<program> <library>): a tool server program from
# src/<program>.cpp on <library>. It lies in share/rirorer/mcp/tools of the
# build and of the installed tree, where the worker starts it
# (utils::program_data_dir()).
function(rirorer_tool_program program root)
  string(REPLACE "/" "_" id ${root})
  add_executable(${program} ${PROJECT_SOURCE_DIR}/src/${program}.cpp)
  target_compile_options(${program} PRIVATE ${RIRORER_WARNINGS})
  target_link_libraries(${program} PRIVATE rirorer_${id})
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/share/rirorer/mcp/tools)
  set_property(GLOBAL APPEND PROPERTY RIRORER_ROOTS "${program}.cpp=${id}")
  set_property(GLOBAL APPEND PROPERTY RIRORER_PROGRAMS ${program})
  install(TARGETS ${program} RUNTIME DESTINATION share/rirorer/mcp/tools)
  set_property(GLOBAL APPEND PROPERTY RIRORER_INSTALLED_PROGRAMS ${program})
endfunction()

# rirorer_installed_target(<data target>...): the target `rirorer_installed`,
# what `cmake --install` installs and nothing more: the applications and the
# tool server programs, and the data targets named, which lay the installed
# data out in the build folder too. The service's build
# (scripts/build.sh service) builds it alone: no test program, and no library
# that no installed program links.
function(rirorer_installed_target)
  get_property(programs GLOBAL PROPERTY RIRORER_INSTALLED_PROGRAMS)
  add_custom_target(rirorer_installed)
  add_dependencies(rirorer_installed ${programs} ${ARGN})
endfunction()

# rirorer_worker_programs(<program>...): the programs a customer runs, the
# worker itself. The status check holds the libraries' status to what these
# reach; every other program is a stand-alone program, whatever its root.
function(rirorer_worker_programs)
  set_property(GLOBAL APPEND PROPERTY RIRORER_WORKER_PROGRAMS ${ARGN})
endfunction()

# The libraries a target reaches through its links, itself included, as
# library ids (rirorer_ stripped); outside targets are left out.
function(rirorer_reach out target)
  set(reached "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${current})
    get_target_property(links ${current} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(ids "")
  foreach(current IN LISTS reached)
    if(current MATCHES "^rirorer_(.+)$" AND NOT current STREQUAL "rirorer_pch" AND NOT current STREQUAL "rirorer_common")
      list(APPEND ids ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${ids}" PARENT_SCOPE)
endfunction()

# The libraries among `libraries` (ids) that a target links itself, as ids.
function(rirorer_linked out target libraries)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(linked "")
  foreach(link IN LISTS links)
    if(link MATCHES "^rirorer_(.+)$" AND CMAKE_MATCH_1 IN_LIST libraries)
      list(APPEND linked ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${linked}" PARENT_SCOPE)
endfunction()

# The layer check. Writes what each library and test program may include
# (from the links the targets really have, so a link added by hand counts
# too), checks the links against the layers now, and runs
# cmake/LayerCheck.cmake over the sources: once here, so that a violation
# stops the configuration, and again on every build in which a source
# changed (target layer_check, part of `all`), so that a new #include that
# crosses a layer fails the build. The status check (cmake/StatusCheck.cmake)
# runs beside it over the same manifest, which also holds each library's
# status and each program's root and reach; the git command check
# (cmake/GitCommandCheck.cmake) beside them over the sources.
function(rirorer_layer_check)
  get_property(libraries GLOBAL PROPERTY RIRORER_LIBRARIES)
  get_property(roots GLOBAL PROPERTY RIRORER_ROOTS)
  get_property(test_programs GLOBAL PROPERTY RIRORER_TEST_PROGRAMS)
  set(manifest "# Written by cmake/Rirorer.cmake: what each library may include.\n")
  string(APPEND manifest "set(RIRORER_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n")
  string(APPEND manifest "set(RIRORER_ROOTS \"${roots}\")\n")
  string(APPEND manifest "set(RIRORER_LIBRARIES \"${libraries}\")\n")
  foreach(id IN LISTS libraries)
    rirorer_reach(reach rirorer_${id})
    get_property(rank GLOBAL PROPERTY RIRORER_RANK_${id})
    foreach(other IN LISTS reach)
      get_property(other_rank GLOBAL PROPERTY RIRORER_RANK_${other})
      if(other_rank AND other_rank GREATER rank)
        list(GET RIRORER_LAYERS ${rank} layer)
        message(FATAL_ERROR "Layer check: rirorer_${id} (layer ${layer}) links rirorer_${other}, a library of a higher layer")
      endif()
    endforeach()
    string(APPEND manifest "set(RIRORER_REACH_${id} \"${reach}\")\n")
    get_property(status GLOBAL PROPERTY RIRORER_STATUS_${id})
    string(APPEND manifest "set(RIRORER_STATUS_${id} ${status})\n")
    # The libraries it links itself, for the status check's messages.
    rirorer_linked(linked rirorer_${id} "${libraries}")
    string(APPEND manifest "set(RIRORER_LINKED_${id} \"${linked}\")\n")
  endforeach()
  # The programs, with the worker programs among them named apart.
  get_property(programs GLOBAL PROPERTY RIRORER_PROGRAMS)
  get_property(workers GLOBAL PROPERTY RIRORER_WORKER_PROGRAMS)
  string(APPEND manifest "set(RIRORER_PROGRAMS \"${programs}\")\n")
  string(APPEND manifest "set(RIRORER_WORKER_PROGRAMS \"${workers}\")\n")
  foreach(program IN LISTS programs)
    rirorer_reach(reach ${program})
    string(APPEND manifest "set(RIRORER_PROGRAM_REACH_${program} \"${reach}\")\n")
    rirorer_linked(linked ${program} "${libraries}")
    string(APPEND manifest "set(RIRORER_PROGRAM_LINKED_${program} \"${linked}\")\n")
  endforeach()
  string(APPEND manifest "set(RIRORER_TEST_PROGRAMS \"${test_programs}\")\n")
  foreach(id IN LISTS test_programs)
    rirorer_reach(reach test_${id})
    string(APPEND manifest "set(RIRORER_TEST_REACH_${id} \"${reach}\")\n")
  endforeach()
  if(TARGET rirorer_testing)
    rirorer_reach(reach rirorer_testing)
    string(APPEND manifest "set(RIRORER_REACH_testing \"${reach}\")\n")
  endif()
  if(TARGET rirorer_fuzz)
    rirorer_reach(reach rirorer_fuzz)
    string(APPEND manifest "set(RIRORER_REACH_fuzz \"${reach}\")\n")
  endif()
  get_property(bench_programs GLOBAL PROPERTY RIRORER_BENCH_PROGRAMS)
  if(bench_programs)
    set(bench_reach "")
    foreach(program IN LISTS bench_programs)
      rirorer_reach(reach ${program})
      list(APPEND bench_reach ${reach})
    endforeach()
    list(REMOVE_DUPLICATES bench_reach)
    string(APPEND manifest "set(RIRORER_REACH_bench \"${bench_reach}\")\n")
  endif()
  set(manifest_file ${PROJECT_BINARY_DIR}/layer_manifest.cmake)
  file(WRITE ${manifest_file} "${manifest}")

  foreach(check LayerCheck StatusCheck)
    execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -P ${PROJECT_SOURCE_DIR}/cmake/${check}.cmake
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${output}")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/GitCommandCheck.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}")
  endif()

  file(GLOB_RECURSE checked CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.hpp ${PROJECT_SOURCE_DIR}/src/*.cpp
       ${PROJECT_SOURCE_DIR}/tests/*.hpp ${PROJECT_SOURCE_DIR}/tests/*.cpp
       ${PROJECT_SOURCE_DIR}/fuzz/*.hpp ${PROJECT_SOURCE_DIR}/fuzz/*.cpp
       ${PROJECT_SOURCE_DIR}/bench/*.hpp ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/layer_check.stamp
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -P ${PROJECT_SOURCE_DIR}/cmake/StatusCheck.cmake
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/GitCommandCheck.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/layer_check.stamp
    DEPENDS ${checked} ${manifest_file} ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
            ${PROJECT_SOURCE_DIR}/cmake/StatusCheck.cmake ${PROJECT_SOURCE_DIR}/cmake/RirorerOwnership.cmake
            ${PROJECT_SOURCE_DIR}/cmake/GitCommandCheck.cmake
    COMMENT "Checking that no library includes a header of a library it does not link, the libraries' status, and where git starts"
    VERBATIM)
  add_custom_target(layer_check ALL DEPENDS ${PROJECT_BINARY_DIR}/layer_check.stamp)
endfunction()

# rirorer_data(<folder below src>...): data the program reads at run time
# (utils/program_location.hpp). Every file below each folder that is not
# code is copied to <build>/share/rirorer/<folder> before any library builds,
# so the applications and the test programs in <build>/bin find it, and is
# installed to <prefix>/share/rirorer/<folder>.
function(rirorer_data)
  set(outputs "")
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/${folder}/*)
    list(FILTER files EXCLUDE REGEX "\\.(cpp|hpp)$")
    foreach(file IN LISTS files)
      set(output ${CMAKE_BINARY_DIR}/share/rirorer/${file})
      add_custom_command(OUTPUT ${output} DEPENDS ${PROJECT_SOURCE_DIR}/src/${file}
                         COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/src/${file} ${output})
      list(APPEND outputs ${output})
    endforeach()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder}/ DESTINATION share/rirorer/${folder}
            PATTERN "*.cpp" EXCLUDE PATTERN "*.hpp" EXCLUDE)
  endforeach()
  add_custom_target(rirorer_runtime_data ALL DEPENDS ${outputs})
  add_dependencies(rirorer_pch rirorer_runtime_data)
endfunction()
