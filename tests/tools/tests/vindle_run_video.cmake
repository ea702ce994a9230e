# Embedded video drawn by vindle-run against ffmpeg's own decode of the same
# frames: a Sorenson (flv1) movie from ffmpeg's SWF muxer within 45 dB PSNR on
# every frame, the same codec from an FLV wrapped into a SWF by flv_to_swf.py
# (with a goto that must draw the bytes of linear playback), and Screen Video
# (made into FLV by ffmpeg, wrapped likewise) exact at 1:1. ffmpeg cannot
# encode VP6: the VP6 decoder's committed streams (in FLV) are wrapped the same
# way and drawn within 45 dB of ffmpeg's decode.
file(MAKE_DIRECTORY ${OUT})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()

# The per-frame PSNR lines of `pngs` against `reference`; fails unless there are
# `frames` lines and each passes `min_db` ("inf" for identical pictures).
function(check_psnr name pngs reference frames min_db)
  set(stats ${OUT}/${name}_psnr.log)
  file(REMOVE ${stats})
  # The graph goes through a file: its semicolons would split a CMake list.
  file(WRITE ${OUT}/${name}_graph.txt "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file=${stats}")
  run(${FFMPEG} -loglevel error -framerate 10 -i ${pngs} -i ${reference}
      -filter_complex_script ${OUT}/${name}_graph.txt -f null -)
  file(STRINGS ${stats} lines)
  list(LENGTH lines n)
  if(NOT n EQUAL frames)
    message(FATAL_ERROR "${name}: ${n} frames compared, ${frames} expected")
  endif()
  foreach(line IN LISTS lines)
    string(REGEX MATCH "psnr_avg:([0-9.]+|inf)" m "${line}")
    set(db ${CMAKE_MATCH_1})
    if(min_db STREQUAL "inf")
      if(NOT db STREQUAL "inf")
        message(FATAL_ERROR "${name}: not exact: ${line}")
      endif()
    elseif(NOT db STREQUAL "inf" AND db LESS ${min_db})
      message(FATAL_ERROR "${name}: below ${min_db} dB: ${line}")
    endif()
  endforeach()
endfunction()

# Sorenson H.263 with a keyframe every 4 frames.
run(${FFMPEG} -y -loglevel error -f lavfi -i testsrc=size=160x120:rate=10:duration=1.2 -c:v flv1 -g 4 -q:v 3
    -f swf ${OUT}/flv1.swf)
run(${RUNNER} ${OUT}/flv1.swf --frames 12 --png ${OUT}/flv1-%d.png)
check_psnr(flv1 ${OUT}/flv1-%d.png ${OUT}/flv1.swf 12 45)

# A goto to frame 8 (keyframes at 0, 4, 8...: the seek decodes from frame 4)
# draws the same bytes as playing there frame by frame.
run(${FFMPEG} -y -loglevel error -f lavfi -i testsrc=size=160x120:rate=10:duration=1.2 -c:v flv1 -g 4 -q:v 3
    -f flv ${OUT}/h263.flv)
run(${PYTHON} ${WRAP} ${OUT}/h263.flv ${OUT}/h263.swf 160 120)
run(${PYTHON} ${WRAP} ${OUT}/h263.flv ${OUT}/h263_goto.swf 160 120 7)
run(${RUNNER} ${OUT}/h263.swf --frames 12 --png ${OUT}/h263-%d.png)
run(${RUNNER} ${OUT}/h263_goto.swf --frames 1 --png ${OUT}/h263_goto-%d.png)
file(SHA256 ${OUT}/h263-8.png linear)
file(SHA256 ${OUT}/h263_goto-1.png jumped)
if(NOT linear STREQUAL jumped)
  message(FATAL_ERROR "the goto to frame 8 draws other bytes than playing to it")
endif()
file(SHA256 ${OUT}/h263-7.png previous)
if(previous STREQUAL jumped)
  message(FATAL_ERROR "frames 7 and 8 draw the same bytes: the goto check proves nothing")
endif()
check_psnr(h263 ${OUT}/h263-%d.png ${OUT}/h263.flv 12 45)

# Screen Video: lossless, so exact.
run(${FFMPEG} -y -loglevel error -f lavfi -i testsrc=size=96x64:rate=10:duration=0.8 -c:v flashsv -g 3
    -f flv ${OUT}/screen.flv)
run(${PYTHON} ${WRAP} ${OUT}/screen.flv ${OUT}/screen.swf 96 64)
run(${RUNNER} ${OUT}/screen.swf --frames 8 --png ${OUT}/screen-%d.png)
check_psnr(screen ${OUT}/screen-%d.png ${OUT}/screen.flv 8 inf)

# VP6 (On2, Flash variant) from the decoder's fixtures, keyframes and inter
# frames with both interpolation filters.
foreach(name IN ITEMS vp6_bilinear vp6_bicubic vp6_autoselect)
  execute_process(COMMAND ${FFPROBE} -v error -select_streams v -show_entries stream=width,height
                          -of csv=p=0 ${VP6}/${name}.flv OUTPUT_VARIABLE size OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "," ";" size "${size}")
  list(GET size 0 w)
  list(GET size 1 h)
  run(${PYTHON} ${WRAP} ${VP6}/${name}.flv ${OUT}/${name}.swf ${w} ${h})
  run(${RUNNER} ${OUT}/${name}.swf --frames 8 --png ${OUT}/${name}-%d.png)
  check_psnr(${name} ${OUT}/${name}-%d.png ${VP6}/${name}.flv 8 45)
endforeach()
