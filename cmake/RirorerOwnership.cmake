# Which library a file belongs to, shared by the build (to pick each
# library's sources and tests) and by the layer check (to tell which library a
# header belongs to). Loaded both while configuring and in script mode.
#
# A library declares folders (or single files) below src/; a file belongs to
# the library with the longest declared prefix of its path. So `workflow`
# holds everything below src/workflow/ that no narrower library claims, and
# `workflow/runner` takes src/workflow/runner/ for itself. An entry ending in
# `*` claims the files of its folder whose names begin with it:
# `workflow/repo_manager*` holds repo_manager.hpp, repo_manager_detail.hpp
# and repo_manager_forwarding.cpp below src/ and repo_manager_test.cpp below
# tests/, so a component at the top of a shared folder takes its tests along.
# The test tree mirrors the source tree: tests/<path> belongs to the library
# of src/<path>, and so do tests/testing/<path> (a shared test helper for that
# layer) and tests/testing/fakes/<path> (the shared fake of an interface
# there).

# rirorer_owner(<out var> <path below src or tests> <roots>): <roots> is a
# list of "<folder>=<library>" entries; sets <out var> to the library, or to
# "" when no entry claims the path.
function(rirorer_owner out path roots)
  set(best "")
  set(best_length -1)
  foreach(entry IN LISTS roots)
    string(FIND "${entry}" "=" sign)
    string(SUBSTRING "${entry}" 0 ${sign} folder)
    math(EXPR after "${sign} + 1")
    string(SUBSTRING "${entry}" ${after} -1 library)
    set(stem FALSE)
    if(folder MATCHES "^(.*)\\*$")
      set(folder "${CMAKE_MATCH_1}")
      set(stem TRUE)
    endif()
    string(LENGTH "${folder}" length)
    if(length LESS_EQUAL best_length)
      continue()
    endif()
    string(LENGTH "${path}" path_length)
    if(path_length LESS length)
      continue()
    endif()
    string(SUBSTRING "${path}" 0 ${length} head)
    if(NOT head STREQUAL folder)
      continue()
    endif()
    if(stem)
      # The rest of the name, in the same folder.
      string(SUBSTRING "${path}" ${length} -1 rest)
      if(rest MATCHES "/")
        continue()
      endif()
    elseif(path_length GREATER length)
      string(SUBSTRING "${path}" ${length} 1 next)
      if(NOT next STREQUAL "/")
        continue()
      endif()
    endif()
    set(best "${library}")
    set(best_length ${length})
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# rirorer_owned_files(<out var> <base dir> <library> <roots> <globs...>):
# the files matching the globs below the library's folders in <base dir>
# (src/ or tests/) that belong to the library, as paths relative to <base dir>.
function(rirorer_owned_files out base library roots)
  set(found "")
  foreach(entry IN LISTS roots)
    string(FIND "${entry}" "=" sign)
    math(EXPR after "${sign} + 1")
    string(SUBSTRING "${entry}" ${after} -1 owner)
    if(NOT owner STREQUAL library)
      continue()
    endif()
    string(SUBSTRING "${entry}" 0 ${sign} folder)
    if(folder MATCHES "\\*$")
      foreach(glob IN LISTS ARGN)
        file(GLOB matches RELATIVE "${base}" "${base}/${folder}${glob}")
        list(APPEND found ${matches})
      endforeach()
    elseif(IS_DIRECTORY "${base}/${folder}")
      foreach(glob IN LISTS ARGN)
        file(GLOB_RECURSE matches RELATIVE "${base}" "${base}/${folder}/${glob}")
        list(APPEND found ${matches})
      endforeach()
    elseif(EXISTS "${base}/${folder}")
      list(APPEND found "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(kept "")
  foreach(file IN LISTS found)
    rirorer_owner(owner "${file}" "${roots}")
    if(owner STREQUAL library)
      list(APPEND kept "${file}")
    endif()
  endforeach()
  list(SORT kept)
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()
