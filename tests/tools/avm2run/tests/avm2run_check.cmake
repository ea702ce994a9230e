# Runs vindle-avm2run on PROGRAM (with OPTIONS, if given) and compares its
# standard output with EXPECTED.
execute_process(COMMAND ${RUNNER} ${OPTIONS} ${PROGRAM} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vindle-avm2run exited with ${rc}:\n${out}${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "trace lines differ.\nexpected:\n${expected}\ngot:\n${out}${err}")
endif()
