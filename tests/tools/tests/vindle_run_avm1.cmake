# Assembles the AVM1 fixture movies and plays them with vindle-run: the trace
# lines of hello.swf after one and after two frames, the timeline movie's
# gotos, Call and WaitForFrame after three frames, with its display list, the
# clip movie's copies, removals and drag, WaitForFrame on frames not loaded, and
# movies loaded into levels and clips by GetUrl and GetUrl2, the order in which
# clips take their frames, and the timers of setInterval and setTimeout fired by
# the player.
file(MAKE_DIRECTORY ${OUT})
foreach(name timers geom)
  execute_process(COMMAND ${PYTHON} ${JS} ${FIXTURES}/${name}.js -o ${OUT}/${name}.swf RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "js2avm1 failed on ${name}.js")
  endif()
endforeach()
foreach(name hello timeline clips loading loads child exec_order)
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

# Clips: the copy gets the source's name rules, position and Load handler; the
# removed copy is gone at once; a timeline clip is not removable; the drag holds
# the copy at its bounds; the copy with an Unload handler runs it first.
expect_trace(clips 2 "loada\n/copy\n30\nundefined\n/a\n12 5\nafter remove\nloadcopy\nunloadu2\n")
file(READ ${OUT}/list.txt list)
set(frame1 "frame 1\n  depth 0: MovieClip id 0 frame 1/1\n    depth 1: MovieClip id 1 name a frame 1/1\n    depth 2: MovieClip id 1 name u frame 1/1\n    depth 16389: MovieClip id 1 name copy frame 1/1\n    depth 16400: MovieClip id 1 name u2 frame 1/1\n")
set(frame2 "frame 2\n  depth 0: MovieClip id 0 frame 1/1\n    depth 1: MovieClip id 1 name a frame 1/1\n    depth 2: MovieClip id 1 name u frame 1/1\n    depth 16389: MovieClip id 1 name copy frame 1/1\n")
if(NOT list STREQUAL "${frame1}${frame2}")
  message(FATAL_ERROR "clips: the copy waiting for its Unload handler stays for frame 1 only:\n${list}")
endif()

# Clips take their frame newest first, whatever their depth; a removed clip
# leaves the order.
expect_trace(exec_order 3 "copy\nlo\nhi\nlo\nhi\n")

# A movie whose header promises 40 frames and whose stream holds one.
expect_trace(loading 1 "frame 1 loaded\n1\n")

# Loads by URL: into level 1 (GetUrl), clip "a" (GetUrl2 load target) and level 2
# (GetUrl2 to a level); each copy of the child movie traces once it runs.
expect_trace(loads 2 "started\nchild loaded\nchild loaded\nchild loaded\n")
file(READ ${OUT}/list.txt list)
string(FIND "${list}" "frame 2\n  depth 0: MovieClip id 0 frame 1/1\n    depth 1: MovieClip id 0 name a frame 1/1\n  depth 1: MovieClip id 0 frame 1/1\n  depth 2: MovieClip id 0 frame 1/1\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "loads: levels 1 and 2 and clip a should hold the child movie:\n${list}")
endif()

# An interval of 10 ms fires once per 1/24 s frame until it clears itself; the
# timeout fires once with its extra arguments.
expect_trace(timers 6 "set\ntick 1\nonce x 2\ntick 2\ntick 3\ncleared\n")

# The built-in flash.geom classes of the globals movie.
expect_trace(geom 1 "(x=5, y=5, w=5, h=5)\n")
