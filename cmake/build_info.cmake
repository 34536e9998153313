# Writes the source revision printed by `version`. Rewrites the file only when the
# source revision changed, so that an unchanged tree does not relink.
execute_process(COMMAND git rev-parse HEAD
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE GITHASH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR GITHASH STREQUAL "")
  set(GITHASH "0000000000000000000000000000000000000000")
endif()
set(content "// Generated at build time.\n#include \"util/build_info.h\"\n\nnamespace util {\nconst char* const kGitHash = \"${GITHASH}\";\n}  // namespace util\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
