# cmake -DMANIFEST=<build>/layer_manifest.cmake -P cmake/LayerCheck.cmake
#
# Fails when a file includes a header of a library that the file's library
# (or test program) does not reach through its links: a lower layer reaching
# up into a higher one, or a library using a sibling it never linked. Also
# fails when a test includes a helper of another test program (shared
# helpers belong in tests/testing/).
#
#   file                         belongs to                            may include
#   src/<path>                   the library owning <path>             headers of the libraries it reaches
#   tests/<path>                 the test program of that library      the same, plus tests/testing/ helpers it reaches,
#                                                                      plus its own program's local headers
#   tests/testing/<path>         the library owning <path>             headers of the libraries it reaches, plus the
#                                (shared helpers for that layer)       bottom helpers in tests/testing/
#   fuzz/<path>, tests/fuzz/...  the fuzz targets (rirorer_fuzz)       headers of the libraries rirorer_fuzz reaches
#   bench/<path>                 the benchmark programs               headers of the libraries they link
#
# Also fails when a test file outside tests/testing/ derives its own double
# of a small seam (HttpClient, Sleeper, GitServiceProvider): each has one
# shared fake below tests/testing/fakes/.
#
# Also fails when a production choice is named below the composition root
# (see "Production choices" below).
#
# And fails when graph assembly constructs a node: a file of src/workflow/builder/
# that the assembly owns may neither include a header that declares a node
# class (one deriving from BaseNodeAction or graph::Node) nor make a `...Node`
# object; it asks the node family's factory.
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})
include(${CMAKE_CURRENT_LIST_DIR}/RirorerOwnership.cmake)

set(src ${RIRORER_SOURCE_DIR}/src)
set(tests ${RIRORER_SOURCE_DIR}/tests)

# The files of ours a file includes, as absolute paths, in the order
# written. A quoted include is looked for beside the file, then below src/
# and tests/ (include folders of every library and test program); an
# angle-bracket one below src/ and tests/, as the compiler looks for it: our
# header is ours in either form. Anything else (the system's and the
# libraries' headers) is left out.
function(own_includes out file)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  get_filename_component(dir "${file}" DIRECTORY)
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(places "${dir}" "${src}" "${tests}")
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(places "${src}" "${tests}")
    else()
      continue()
    endif()
    set(include "${CMAKE_MATCH_1}")
    foreach(place IN LISTS places)
      if(EXISTS "${place}/${include}" AND NOT IS_DIRECTORY "${place}/${include}")
        get_filename_component(resolved "${place}/${include}" ABSOLUTE)
        list(APPEND found "${resolved}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The library of a path below src/, memoised.
function(source_owner out path)
  string(MAKE_C_IDENTIFIER "${path}" key)
  get_property(known GLOBAL PROPERTY OWNER_OF_${key} SET)
  if(NOT known)
    rirorer_owner(owner "${path}" "${RIRORER_ROOTS}")
    set_property(GLOBAL PROPERTY OWNER_OF_${key} "${owner}")
  endif()
  get_property(owner GLOBAL PROPERTY OWNER_OF_${key})
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# The library a test-tree path belongs to; tests/testing/<path> and
# tests/testing/fakes/<path> (the shared fakes) count as <path>, and a helper
# no library claims is a bottom helper ("testing").
function(test_owner out path)
  if("${path}" MATCHES "^testing/(.*)$")
    string(REGEX REPLACE "^fakes/" "" mirrored "${CMAKE_MATCH_1}")
    source_owner(owner "${mirrored}")
    if(NOT owner)
      set(owner testing)
    endif()
  else()
    source_owner(owner "${path}")
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# The includes of one file that cross the library graph, appended to the
# global list VIOLATIONS. <allowed>: the libraries the file's library reaches;
# <program>: the test program of a test file ("" for sources).
function(check_file base relative allowed program)
  set(file "${base}/${relative}")
  file(RELATIVE_PATH shown "${RIRORER_SOURCE_DIR}" "${file}")
  own_includes(includes "${file}")
  foreach(resolved IN LISTS includes)
    string(FIND "${resolved}" "${src}/" in_src)
    string(FIND "${resolved}" "${tests}/" in_tests)
    if(in_src EQUAL 0)
      file(RELATIVE_PATH target "${src}" "${resolved}")
      source_owner(owner "${target}")
      if(owner AND NOT owner IN_LIST allowed)
        set_property(GLOBAL APPEND PROPERTY VIOLATIONS
                     "${shown} includes ${target} of library ${owner}, which it does not link")
      endif()
    elseif(in_tests EQUAL 0)
      file(RELATIVE_PATH target "${tests}" "${resolved}")
      test_owner(owner "${target}")
      if("${target}" MATCHES "^testing/")
        if(NOT owner STREQUAL "testing" AND NOT owner IN_LIST allowed)
          set_property(GLOBAL APPEND PROPERTY VIOLATIONS
                       "${shown} includes the test helper ${target} of library ${owner}, which it does not link")
        endif()
      elseif(NOT owner STREQUAL "${program}")
        set_property(GLOBAL APPEND PROPERTY VIOLATIONS
                     "${shown} includes ${target} of another test program; shared helpers belong in tests/testing/")
      endif()
    endif()
  endforeach()
endfunction()

# The libraries and the applications.
set(owners ${RIRORER_LIBRARIES})
foreach(id IN LISTS owners)
  rirorer_owned_files(files "${src}" ${id} "${RIRORER_ROOTS}" *.hpp *.cpp)
  foreach(relative IN LISTS files)
    check_file("${src}" "${relative}" "${RIRORER_REACH_${id}}" "")
  endforeach()
endforeach()

# The test programs and the helpers of their layers.
foreach(id IN LISTS RIRORER_TEST_PROGRAMS)
  rirorer_owned_files(files "${tests}" ${id} "${RIRORER_ROOTS}" *.hpp *.cpp)
  foreach(relative IN LISTS files)
    check_file("${tests}" "${relative}" "${RIRORER_TEST_REACH_${id}}" "${id}")
  endforeach()
endforeach()
# The shared test helpers, when the test suite is built at all.
set(helpers "")
if(DEFINED RIRORER_REACH_testing)
  file(GLOB_RECURSE helpers RELATIVE "${tests}" "${tests}/testing/*.hpp" "${tests}/testing/*.cpp")
endif()
foreach(relative IN LISTS helpers)
  test_owner(id "${relative}")
  if(id STREQUAL "testing")
    set(allowed ${RIRORER_REACH_testing})
  else()
    set(allowed ${RIRORER_REACH_${id}} ${RIRORER_REACH_testing})
  endif()
  check_file("${tests}" "${relative}" "${allowed}" "testing")
endforeach()

# The small seams' doubles: one shared fake each, below tests/testing/fakes/.
set(shared_doubles HttpClient Sleeper GitServiceProvider)
list(JOIN shared_doubles "|" seams)
set(tested "")
if(DEFINED RIRORER_REACH_testing)
  file(GLOB_RECURSE tested RELATIVE "${tests}" "${tests}/*.hpp" "${tests}/*.cpp")
endif()
foreach(relative IN LISTS tested)
  if(relative MATCHES "^testing/")
    continue()
  endif()
  file(READ "${tests}/${relative}" text)
  # class or struct <name> ... : <bases naming a seam> {
  string(REGEX MATCHALL "(class|struct)[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[^;{}()]*:[^;{}()]*[ \t\r\n:](${seams})[ \t\r\n]*[,{]"
         derived "${text}")
  foreach(declaration IN LISTS derived)
    string(REGEX REPLACE "[ \t\r\n]+" " " declaration "${declaration}")
    set_property(GLOBAL APPEND PROPERTY OWN_DOUBLES
                 "tests/${relative}: ${declaration}")
  endforeach()
endforeach()

# The fuzz targets (fuzz/) and their corpus replay (tests/fuzz/) sit outside
# the mirror of src/: both may include what the fuzz library links.
if(DEFINED RIRORER_REACH_fuzz)
  file(GLOB_RECURSE fuzz_sources RELATIVE "${RIRORER_SOURCE_DIR}/fuzz" "${RIRORER_SOURCE_DIR}/fuzz/*.hpp"
       "${RIRORER_SOURCE_DIR}/fuzz/*.cpp")
  foreach(relative IN LISTS fuzz_sources)
    check_file("${RIRORER_SOURCE_DIR}/fuzz" "${relative}" "${RIRORER_REACH_fuzz}" "")
  endforeach()
  file(GLOB_RECURSE fuzz_tests RELATIVE "${tests}" "${tests}/fuzz/*.hpp" "${tests}/fuzz/*.cpp")
  foreach(relative IN LISTS fuzz_tests)
    check_file("${tests}" "${relative}" "${RIRORER_REACH_fuzz}" "")
  endforeach()
endif()

# The benchmark programs (bench/) may include what they link.
if(DEFINED RIRORER_REACH_bench)
  file(GLOB_RECURSE bench_sources RELATIVE "${RIRORER_SOURCE_DIR}/bench" "${RIRORER_SOURCE_DIR}/bench/*.hpp"
       "${RIRORER_SOURCE_DIR}/bench/*.cpp")
  foreach(relative IN LISTS bench_sources)
    check_file("${RIRORER_SOURCE_DIR}/bench" "${relative}" "${RIRORER_REACH_bench}" "")
  endforeach()
endif()

# Production choices. The composition root picks the production
# implementations; below it code sees their interfaces. A row names a choice
# by the words that name it in code (its classes, factories and headers) and
# the places of src/ where those words may stand ("/" is the programs' entry
# files, src/*.cpp):
#
#   choice                 named by                                          only in
#   the libcurl client     CurlHttpClient, curl_http_client.hpp              support/http/, cli/, /
#   the hosting backends   GithubApiService, GhCliGitApiService,             services/git/hosting/, cli/
#                          BitbucketApiService, NoOpGitApiService, their
#                          create_* factories and *_api_service.hpp headers
function(check_choice what pattern)
  file(GLOB_RECURSE sources RELATIVE "${src}" "${src}/*.hpp" "${src}/*.cpp")
  string(REPLACE ";" ", " places "${ARGN}")
  foreach(relative IN LISTS sources)
    set(allowed FALSE)
    foreach(place IN LISTS ARGN)
      if(place STREQUAL "/")
        if(NOT relative MATCHES "/")
          set(allowed TRUE)
        endif()
      else()
        string(FIND "${relative}" "${place}" at)
        if(at EQUAL 0)
          set(allowed TRUE)
        endif()
      endif()
    endforeach()
    if(allowed)
      continue()
    endif()
    file(STRINGS "${src}/${relative}" hits REGEX "${pattern}")
    if(hits)
      set_property(GLOBAL APPEND PROPERTY CHOICE_VIOLATIONS
                   "src/${relative} names ${what}, which only ${places} may name")
    endif()
  endforeach()
endfunction()

check_choice("the libcurl client" "CurlHttpClient|curl_http_client\\.hpp" support/http/ cli/ /)
check_choice("a hosting backend"
             "GithubApiService|GhCliGitApiService|BitbucketApiService|NoOpGitApiService|create_github_api_service|create_bitbucket_api_service|(github|gh_cli_git|bitbucket|no_op_git)_api_service\\.hpp"
             services/git/hosting/ cli/)

# Graph assembly asks the families' factories for its nodes.
set(node_class_pattern "public[ \t]+(node_action::|workflow::node_action::)?BaseNodeAction<|public[ \t]+graph::Node<")
rirorer_owned_files(assembly_files "${src}" workflow_assembly "${RIRORER_ROOTS}" *.hpp *.cpp)
foreach(relative IN LISTS assembly_files)
  if(NOT relative MATCHES "^workflow/builder/")
    continue()
  endif()
  own_includes(includes "${src}/${relative}")
  foreach(resolved IN LISTS includes)
    file(RELATIVE_PATH include "${src}" "${resolved}")
    # The node contract itself is no node.
    if(NOT include MATCHES "^\\.\\./" AND NOT include STREQUAL "workflow/node_action/base_node_action.hpp")
      file(STRINGS "${resolved}" declared REGEX "${node_class_pattern}")
      if(declared)
        set_property(GLOBAL APPEND PROPERTY NODE_VIOLATIONS
                     "src/${relative} includes ${include}, which declares a node class (graph assembly asks the family's node factory)")
      endif()
    endif()
  endforeach()
  file(STRINGS "${src}/${relative}" made REGEX "make_(shared|unique)<[A-Za-z_:]*Node[<>]")
  if(made)
    set_property(GLOBAL APPEND PROPERTY NODE_VIOLATIONS
                 "src/${relative} constructs a node (graph assembly asks the family's node factory)")
  endif()
endforeach()

# Reports the entries of the global list <property>, if any, as an error
# that fails the check.
function(report property heading hint)
  get_property(entries GLOBAL PROPERTY ${property})
  if(entries)
    list(LENGTH entries count)
    string(REPLACE ";" "\n  " text "${entries}")
    message(SEND_ERROR "Layer check: ${count} ${heading}:\n  ${text}\n" "${hint}")
  endif()
endfunction()

report(OWN_DOUBLES "test double(s) of a small seam outside tests/testing/"
       "Use the seam's shared fake below tests/testing/fakes/.")
report(VIOLATIONS "include(s) cross the library graph"
       "Link the library in CMakeLists.txt if the layers allow it, or move the code.")
report(NODE_VIOLATIONS "file(s) of the graph assembly construct a node"
       "Add a method to the node family's factory and ask it from the graph builder.")
report(CHOICE_VIOLATIONS "file(s) name a production choice below the composition root"
       "Take the interface from the caller; the command line (src/cli/) builds the implementation.")
