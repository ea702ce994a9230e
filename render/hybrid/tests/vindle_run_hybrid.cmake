# vindle-run --renderer hybrid on Mesa's software Vulkan: every frame it shows
# (read back from its window texture) is the software renderer's frame byte for
# byte, and it logs that frames stay on the CPU on a software adapter.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/soft ${OUT}/hybrid)
execute_process(COMMAND ${RUNNER} ${MOVIE} --frames 48 --png ${OUT}/soft/s-%d.png
                RESULT_VARIABLE soft_rc OUTPUT_QUIET ERROR_VARIABLE soft_err)
if(NOT soft_rc EQUAL 0)
  message(FATAL_ERROR "software run failed (${soft_rc}): ${soft_err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SPDLOG_LEVEL=vindle_hybrid=info
                        ${RUNNER} ${MOVIE} --frames 48 --renderer hybrid --png ${OUT}/hybrid/h-%d.png
                RESULT_VARIABLE hybrid_rc OUTPUT_QUIET ERROR_VARIABLE hybrid_err)
if(NOT hybrid_rc EQUAL 0)
  message(FATAL_ERROR "hybrid run failed (${hybrid_rc}): ${hybrid_err}")
endif()
if(NOT hybrid_err MATCHES "Frames stay on the CPU on llvmpipe[^\n]*: a software adapter")
  message(FATAL_ERROR "no line that frames stay on the CPU:\n${hybrid_err}")
endif()
foreach(f RANGE 1 48)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/soft/s-${f}.png ${OUT}/hybrid/h-${f}.png
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "frame ${f}: the hybrid renderer's picture differs from the software renderer's")
  endif()
endforeach()
