# Assembles the AVM1 fixture movies and plays them with vindle-run: the trace
# lines of hello.swf after one and after two frames, and the timeline movie's
# gotos, Call and WaitForFrame after three frames, with its display list.
file(MAKE_DIRECTORY ${OUT})
foreach(name hello timeline)
  execute_process(COMMAND ${PYTHON} ${ASM} ${FIXTURES}/${name}.asm -o ${OUT}/${name}.swf RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "avm1asm failed on ${name}.asm")
  endif()
endforeach()

function(expect_trace movie frames expected)
  execute_process(COMMAND ${RUNNER} ${OUT}/${movie}.swf --frames ${frames} --seed 1 --display-list ${OUT}/list.txt
                  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vindle-run ${movie}.swf failed (${rc}): ${err}")
  endif()
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${movie}.swf, ${frames} frames: expected\n${expected}got\n${out}")
  endif()
endfunction()

expect_trace(hello 1 "hello, world\n")
expect_trace(hello 2 "hello, world\nframe two n=1\n")
expect_trace(timeline 3 "f1\nf3\nf4 by call\nloaded\n3\n")
file(READ ${OUT}/list.txt list)
string(FIND "${list}" "frame 3\n  depth 0: MovieClip id 0 frame 3/4\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the timeline movie should stop on frame 3:\n${list}")
endif()
