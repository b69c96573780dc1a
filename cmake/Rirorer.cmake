# g++ 12 at -O2 reports string concatenations and optionals of strings
# falsely as out of bounds or uninitialized (GCC bugs 105329, 105545); those
# stay warnings rather than failing the build.
set(RIRORER_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers
    -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=restrict -Wno-error=maybe-uninitialized)

# rirorer_library(<folder below src> [<library>...]): every .cpp below src/<folder>,
# as the static library rirorer_<folder with / as _>, linked to the libraries named.
# EXCLUDE <folder below src>... leaves out subfolders that are libraries of their own.
function(rirorer_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  string(REPLACE "/" "_" name ${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${excluded}/")
  endforeach()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(rirorer_${name} STATIC ${sources})
  target_include_directories(rirorer_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(rirorer_${name} PRIVATE ${RIRORER_WARNINGS})
  target_compile_definitions(rirorer_${name} PUBLIC
    RIRORER_SOURCE_DIR="${PROJECT_SOURCE_DIR}" RIRORER_VERSION="${PROJECT_VERSION}")
  target_link_libraries(rirorer_${name} PUBLIC rirorer_deps)
  foreach(lower IN LISTS arg_UNPARSED_ARGUMENTS)
    string(REPLACE "/" "_" lower ${lower})
    target_link_libraries(rirorer_${name} PUBLIC rirorer_${lower})
  endforeach()
  target_precompile_headers(rirorer_${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.hpp)
endfunction()

# The two applications: src/public_cli.cpp is the public one, src/main.cpp the full one.
function(rirorer_apps)
  foreach(pair "rirorer:public_cli" "rirorer-full:main")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 app)
    list(GET pair 1 stem)
    set(entry ${PROJECT_SOURCE_DIR}/src/${stem}.cpp)
    if(EXISTS ${entry})
      add_executable(${app} ${entry})
      target_compile_options(${app} PRIVATE ${RIRORER_WARNINGS})
      target_link_libraries(${app} PRIVATE rirorer_ai_v2 rirorer_mcp)
    endif()
  endforeach()
endfunction()
