# cmake -DCHECK=<source>/cmake/LayerCheck.cmake -DWORK=<folder> -P tests/cmake/layer_check_cases.cmake
#
# Runs the layer check on small trees, one per case, and requires its
# verdict. The sound tree: the library `app` links `base`; `engine` (beside
# it, also on `base`) is linked by nothing; `assembly` (src/workflow/builder/,
# the graph assembly) links `nodes`, a node family with its factory. `app`
# and `engine` have test programs, and the suite has shared helpers
# (tests/testing/). A case writes its files over the sound tree.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/case_verdict.cmake)

set(manifest [[
set(RIRORER_ROOTS "base=base;app=app;engine=engine;workflow/builder=workflow_assembly;workflow/nodes=nodes")
set(RIRORER_LIBRARIES "base;app;engine;nodes;workflow_assembly")
set(RIRORER_REACH_base "base")
set(RIRORER_REACH_app "app;base")
set(RIRORER_REACH_engine "engine;base")
set(RIRORER_REACH_nodes "nodes;base")
set(RIRORER_REACH_workflow_assembly "workflow_assembly;nodes;base")
set(RIRORER_TEST_PROGRAMS "app;engine")
set(RIRORER_TEST_REACH_app "app;base")
set(RIRORER_TEST_REACH_engine "engine;base")
set(RIRORER_REACH_testing "base")
]])

function(write_sound_tree tree)
  file(WRITE ${tree}/src/base/base.hpp "#pragma once\nstruct Base {};\n")
  file(WRITE ${tree}/src/app/app.hpp "#pragma once\n#include \"base/base.hpp\"\n")
  file(WRITE ${tree}/src/app/app.cpp "#include \"app/app.hpp\"\n\n#include <string>\n")
  file(WRITE ${tree}/src/engine/engine.hpp "#pragma once\n#include <base/base.hpp>\n")
  file(WRITE ${tree}/src/workflow/nodes/x_node.hpp
       "#pragma once\nclass XNode : public graph::Node<State> {};\n")
  file(WRITE ${tree}/src/workflow/nodes/node_factory.hpp "#pragma once\nstruct NodeFactory {};\n")
  file(WRITE ${tree}/src/workflow/builder/graph_builder.cpp "#include \"workflow/nodes/node_factory.hpp\"\n")
  file(WRITE ${tree}/tests/app/app_test.cpp "#include \"app/app.hpp\"\n\n#include <gtest/gtest.h>\n")
  file(WRITE ${tree}/tests/engine/engine_fixture.hpp "#pragma once\n#include \"engine/engine.hpp\"\n")
endfunction()

set(failures "")
# layer_case(<name> <passes> <report> [<path> <content>]...): the check on the
# sound tree with the files given written over it must pass, or fail with a
# report that holds <report>: the message of the rule the case is about, so
# that a failure for any other reason fails the case.
function(layer_case name passes report)
  if(NOT passes AND report STREQUAL "")
    set(failures ${failures} "${name}: a case that expects a failure names the report it expects" PARENT_SCOPE)
    return()
  endif()
  set(tree ${WORK}/layer_case_${name})
  file(REMOVE_RECURSE ${tree})
  write_sound_tree(${tree})
  if(ARGC GREATER 3)
    math(EXPR last "${ARGC} - 1")
    foreach(at RANGE 3 ${last} 2)
      math(EXPR content "${at} + 1")
      file(WRITE ${tree}/${ARGV${at}} "${ARGV${content}}")
    endforeach()
  endif()
  file(WRITE ${tree}/manifest.cmake "set(RIRORER_SOURCE_DIR \"${tree}\")\n${manifest}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${tree}/manifest.cmake -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  case_verdict(${name} "${passes}" "${report}" "${result}" "${output}")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

layer_case(sound TRUE "")
layer_case(quoted_include_of_a_library_not_linked FALSE
           "src/app/app.cpp includes engine/engine.hpp of library engine, which it does not link"
           src/app/app.cpp "#include \"app/app.hpp\"\n#include \"engine/engine.hpp\"\n")
# The compiler finds our header below src/ in either form.
layer_case(angle_bracket_include_of_a_library_not_linked FALSE
           "src/app/app.cpp includes engine/engine.hpp of library engine, which it does not link"
           src/app/app.cpp "#include \"app/app.hpp\"\n\n#include <engine/engine.hpp>\n")
layer_case(angle_bracket_include_in_a_header FALSE
           "src/app/app.hpp includes engine/engine.hpp of library engine, which it does not link"
           src/app/app.hpp "#pragma once\n#  include <engine/engine.hpp>\n")
layer_case(angle_bracket_include_of_a_library_linked TRUE ""
           src/app/app.cpp "#include <app/app.hpp>\n#include <base/base.hpp>\n")
# A system header's name that is also a folder of ours is no header of ours.
layer_case(angle_bracket_name_of_a_folder TRUE ""
           src/app/app.cpp "#include \"app/app.hpp\"\n\n#include <engine>\n")
# A quoted include is looked for beside the file first, an angle-bracket
# one is not (as the compiler looks for them).
layer_case(quoted_include_found_beside_the_file TRUE ""
           src/app/engine/engine.hpp "#pragma once\n"
           src/app/app.cpp "#include \"app/app.hpp\"\n#include \"engine/engine.hpp\"\n")
layer_case(angle_bracket_include_not_looked_for_beside_the_file FALSE
           "src/app/app.cpp includes engine/engine.hpp of library engine, which it does not link"
           src/app/engine/engine.hpp "#pragma once\n"
           src/app/app.cpp "#include \"app/app.hpp\"\n\n#include <engine/engine.hpp>\n")
layer_case(angle_bracket_include_of_another_test_program FALSE
           "tests/app/app_test.cpp includes engine/engine_fixture.hpp of another test program"
           tests/app/app_test.cpp "#include <engine/engine_fixture.hpp>\n\n#include <gtest/gtest.h>\n")
layer_case(quoted_node_header_in_the_assembly FALSE
           "src/workflow/builder/graph_builder.cpp includes workflow/nodes/x_node.hpp, which declares a node class"
           src/workflow/builder/graph_builder.cpp "#include \"workflow/nodes/x_node.hpp\"\n")
layer_case(angle_bracket_node_header_in_the_assembly FALSE
           "src/workflow/builder/graph_builder.cpp includes workflow/nodes/x_node.hpp, which declares a node class"
           src/workflow/builder/graph_builder.cpp "#include <workflow/nodes/x_node.hpp>\n")
# The composition root alone names the production implementations.
layer_case(production_choice_named_below_the_composition_root FALSE
           "src/app/app.cpp names the libcurl client, which only support/http/, cli/, / may name"
           src/app/app.cpp "#include \"app/app.hpp\"\n#include \"support/http/curl_http_client.hpp\"\n")
layer_case(hosting_backend_named_below_the_composition_root FALSE
           "src/app/app.cpp names a hosting backend, which only services/git/hosting/, cli/ may name"
           src/app/app.cpp "#include \"app/app.hpp\"\n\nauto service = create_github_api_service();\n")
# Graph assembly asks the family's factory; it never makes a node itself,
# even from a header that declares no node class.
layer_case(node_made_in_the_assembly FALSE
           "src/workflow/builder/graph_builder.cpp constructs a node (graph assembly asks the family's node factory)"
           src/workflow/builder/graph_builder.cpp
           "#include \"workflow/nodes/node_factory.hpp\"\n\nauto node = std::make_unique<XNode>();\n")
# A shared helper of a layer (tests/testing/<library path>) is for the tests
# that link that library.
layer_case(shared_helper_of_a_library_not_linked FALSE
           "tests/app/app_test.cpp includes the test helper testing/engine/fake_engine.hpp of library engine, which it does not link"
           tests/testing/engine/fake_engine.hpp "#pragma once\n#include \"engine/engine.hpp\"\n"
           tests/app/app_test.cpp "#include \"app/app.hpp\"\n#include \"testing/engine/fake_engine.hpp\"\n\n#include <gtest/gtest.h>\n")
# A shared helper reaches what its library reaches.
layer_case(shared_helper_includes_a_library_not_linked FALSE
           "tests/testing/app/fake_app.hpp includes engine/engine.hpp of library engine, which it does not link"
           tests/testing/app/fake_app.hpp "#pragma once\n#include \"engine/engine.hpp\"\n")
layer_case(shared_helper_of_a_library_linked TRUE ""
           tests/testing/base/fake_base.hpp "#pragma once\n#include \"base/base.hpp\"\n"
           tests/app/app_test.cpp "#include \"app/app.hpp\"\n#include \"testing/base/fake_base.hpp\"\n\n#include <gtest/gtest.h>\n")
# A small seam has one shared double, below tests/testing/fakes/.
layer_case(own_double_of_a_small_seam_in_a_test FALSE
           "test double(s) of a small seam outside tests/testing/: tests/app/app_test.cpp: class OwnSleeper : public core::Sleeper {"
           tests/app/app_test.cpp
           "#include \"app/app.hpp\"\n\n#include <gtest/gtest.h>\n\nclass OwnSleeper : public core::Sleeper {\n};\n")

case_table_end("${failures}" "layer check cases pass")
