# The JavaScript grammar of tree-sitter, JSX included. Debian packages no
# grammar of it, so scripts/install-deps.sh unpacks the npm package
# "tree-sitter-javascript@0.23.1" (this line is its one pin) into
# tools/tree-sitter-javascript/; only its C sources are compiled here. Its
# parser is of language ABI 14, which Debian's libtree-sitter 0.20.7 loads.
set(RIRORER_JAVASCRIPT_GRAMMAR_DIR ${PROJECT_SOURCE_DIR}/tools/tree-sitter-javascript/src)
if(NOT EXISTS ${RIRORER_JAVASCRIPT_GRAMMAR_DIR}/parser.c OR NOT EXISTS ${RIRORER_JAVASCRIPT_GRAMMAR_DIR}/scanner.c)
  message(FATAL_ERROR "The JavaScript grammar of tree-sitter is missing in ${RIRORER_JAVASCRIPT_GRAMMAR_DIR}: "
                      "run scripts/install-deps.sh")
endif()
add_library(tree_sitter_javascript STATIC ${RIRORER_JAVASCRIPT_GRAMMAR_DIR}/parser.c
                                          ${RIRORER_JAVASCRIPT_GRAMMAR_DIR}/scanner.c)
target_include_directories(tree_sitter_javascript PRIVATE ${RIRORER_JAVASCRIPT_GRAMMAR_DIR})
# Generated tables and outside code: compiled without the sanitizers' checks
# (or the fuzzer's coverage) and without our warnings.
set_property(TARGET tree_sitter_javascript PROPERTY COMPILE_OPTIONS "")
target_compile_options(tree_sitter_javascript PRIVATE -O1 -g0 -w)
set_property(TARGET tree_sitter_javascript PROPERTY C_STANDARD 11)
