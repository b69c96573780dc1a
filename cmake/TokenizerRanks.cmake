# The rank file of the token encoding "cl100k_base" (support/tokenizer).
# Debian packages none, so scripts/install-deps.sh installs the npm package
# "js-tiktoken@1.0.21" (this line is its one pin) into tools/js-tiktoken/;
# no run ever fetches it. The build copies its rank file into
# <build>/share/rirorer/tokenizer/ and the install step into
# <prefix>/share/rirorer/tokenizer/, where utils/prompt_limiter reads it.
set(RIRORER_TOKENIZER_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/tools/js-tiktoken/node_modules/js-tiktoken)
set(RIRORER_TOKENIZER_RANKS ${RIRORER_TOKENIZER_PACKAGE_DIR}/dist/ranks/cl100k_base.js)
if(NOT EXISTS ${RIRORER_TOKENIZER_RANKS})
  message(FATAL_ERROR "The token rank file is missing at ${RIRORER_TOKENIZER_RANKS}: run scripts/install-deps.sh")
endif()
set(rirorer_tokenizer_ranks_copy ${CMAKE_BINARY_DIR}/share/rirorer/tokenizer/cl100k_base.js)
add_custom_command(OUTPUT ${rirorer_tokenizer_ranks_copy} DEPENDS ${RIRORER_TOKENIZER_RANKS}
                   COMMAND ${CMAKE_COMMAND} -E copy ${RIRORER_TOKENIZER_RANKS} ${rirorer_tokenizer_ranks_copy})
add_custom_target(rirorer_tokenizer_ranks ALL DEPENDS ${rirorer_tokenizer_ranks_copy})
add_dependencies(rirorer_pch rirorer_tokenizer_ranks)
install(FILES ${RIRORER_TOKENIZER_RANKS} DESTINATION share/rirorer/tokenizer)
