# Assembles PROGRAM into a SWF of version VERSION (10 when not given) with
# ASSEMBLER, plays its first frame in RUNNER and compares the trace lines with
# EXPECTED.
if(NOT VERSION)
  set(VERSION 10)
endif()
get_filename_component(stem ${PROGRAM} NAME_WE)
set(movie ${WORK}/${stem}-${VERSION}.swf)
execute_process(COMMAND ${ASSEMBLER} ${PROGRAM} --swf ${movie} --swf-version ${VERSION} --doabc
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vindle-abcasm exited with ${rc}:\n${err}")
endif()
execute_process(COMMAND ${RUNNER} ${movie} --frames 1 OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vindle-run exited with ${rc}:\n${out}${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "trace lines differ.\nexpected:\n${expected}\ngot:\n${out}${err}")
endif()
