# Helpers used by every component folder's CMakeLists.txt.
#
#   vindle_component(SOURCES a.cpp b.cpp DEPS vindle_base fmt::fmt [UNITY_BATCH n] [PRECOMPILE header...])
#       the static library of this folder, named vindle_<folder> ("render/software" -> vindle_render_software);
#       UNITY_BATCH puts n sources in a unity batch instead of 12, for a library whose files are
#       heavy enough that twelve of them make an object over 30 s (the number is measured:
#       `scripts/build-times --recompile` on the library's objects); PRECOMPILE adds heavy project
#       headers (paths from the top folder) that most of its files read to its precompiled headers
#       (cmake/VindlePrecompiledHeaders.cmake; vindle_test takes it too)
#   vindle_test(SOURCES tests/x_test.cpp DEPS ...)
#       a GoogleTest binary; each test becomes a CTest case labelled with the folder's last name
#       (PREFIX and LABEL replace the folder's id in front of the case names and its label: a folder
#       that took over tests from another keeps their names and label)
#   vindle_bench(SOURCES bench/x_bench.cpp DEPS ...)
#       the folder's Google Benchmark binary vindle_bench_<folder> (built with -DVINDLE_BENCH=ON)
#   vindle_fuzz(NAME swf_parse SOURCES fuzz/swf_parse.cpp CORPUS fuzz/corpus/swf_parse DEPS ...)
#       a libFuzzer target with -DVINDLE_FUZZ=ON; otherwise a CTest case that runs the target once
#       over every file of its seed corpus (LABEL replaces the folder's label, as for vindle_test)

include(GoogleTest)
include(VindlePrecompiledHeaders)

# The tests start python3 by name (models, fixture makers, the test tools' server), about
# once in every AVM1 test process and in hundreds of others. Where python3 on PATH is a
# version manager's shim (pyenv's runs bash and several commands of its own before the
# interpreter: 70 to 150 ms of processor time a start, as much as a short test), the tests
# find the interpreter that the shim leads to first on their PATH, where the shim itself
# puts it before starting it: the same interpreter, started directly. Elsewhere PATH
# stays as it is.
set(VINDLE_TEST_PYTHON_DIR "")
find_program(VINDLE_PATH_PYTHON3 python3)
if(VINDLE_PATH_PYTHON3)
  execute_process(COMMAND ${VINDLE_PATH_PYTHON3} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE _vindle_python OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE _vindle_python_rc)
  if(_vindle_python_rc EQUAL 0 AND IS_ABSOLUTE "${_vindle_python}")
    get_filename_component(_vindle_python_dir "${_vindle_python}" DIRECTORY)
    get_filename_component(_vindle_path_dir "${VINDLE_PATH_PYTHON3}" DIRECTORY)
    if(NOT _vindle_python_dir STREQUAL _vindle_path_dir AND EXISTS "${_vindle_python_dir}/python3")
      set(VINDLE_TEST_PYTHON_DIR "${_vindle_python_dir}")
    endif()
  endif()
endif()
set(_vindle_test_path)
if(VINDLE_TEST_PYTHON_DIR)
  set(_vindle_test_path ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${VINDLE_TEST_PYTHON_DIR}")
endif()

# The same PATH for the tests that a folder adds itself (add_test, gtest_add_tests): each
# helper below schedules this once for the end of its folder, where the folder's tests are
# all known.
function(_vindle_python_path_of_folder)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "PATH=path_list_prepend:${VINDLE_TEST_PYTHON_DIR}")
  endforeach()
endfunction()

function(_vindle_python_path_later)
  get_property(scheduled DIRECTORY PROPERTY VINDLE_PYTHON_PATH_SCHEDULED)
  if(VINDLE_TEST_PYTHON_DIR AND NOT scheduled)
    set_property(DIRECTORY PROPERTY VINDLE_PYTHON_PATH_SCHEDULED ON)
    cmake_language(DEFER CALL _vindle_python_path_of_folder)
  endif()
endfunction()

function(_vindle_names out_target out_label)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[/-]" "_" id "${rel}")
  get_filename_component(label "${rel}" NAME)
  set(${out_target} "${id}" PARENT_SCOPE)
  set(${out_label} "${label}" PARENT_SCOPE)
endfunction()

# Sources that Highway compiles once per SIMD target include themselves again by name
# (HWY_TARGET_INCLUDE with foreach_target.h): they cannot share a unity batch.
function(_vindle_unity_exclusions target)
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.(cpp|cc)$" AND NOT IS_ABSOLUTE ${src})
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${src} self_including REGEX "^#define HWY_TARGET_INCLUDE")
      if(self_including)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

function(vindle_component)
  cmake_parse_arguments(A "" "UNITY_BATCH" "SOURCES;DEPS;PRIVATE_DEPS;PRECOMPILE" ${ARGN})
  _vindle_python_path_later()
  _vindle_names(id label)
  add_library(vindle_${id} STATIC ${A_SOURCES})
  if(A_UNITY_BATCH)
    set_target_properties(vindle_${id} PROPERTIES UNITY_BUILD_BATCH_SIZE ${A_UNITY_BATCH})
  endif()
  set_target_properties(vindle_${id} PROPERTIES VINDLE_PRECOMPILE "${A_PRECOMPILE}")
  target_include_directories(vindle_${id} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(vindle_${id} PRIVATE ${VINDLE_WARNINGS})
  target_link_libraries(vindle_${id} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  _vindle_unity_exclusions(vindle_${id})
  vindle_precompile(vindle_${id} ${A_DEPS} ${A_PRIVATE_DEPS})
endfunction()

function(vindle_test)
  if(NOT VINDLE_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME;PREFIX;LABEL;COST" "SOURCES;DEPS;PRECOMPILE" ${ARGN})
  _vindle_python_path_later()
  _vindle_names(id label)
  set(name vindle_test_${id})
  # COST: the cost of each of its tests, for executables whose tests run whole programs for
  # seconds, so that a run without timings of its own starts them among the first.
  set(cost)
  if(A_COST)
    set(cost COST ${A_COST})
  endif()
  set(prefix ${id})
  if(A_PREFIX)
    set(prefix ${A_PREFIX})
  endif()
  if(A_LABEL)
    set(label ${A_LABEL})
  endif()
  if(A_NAME)
    set(name vindle_test_${A_NAME})
  endif()
  add_executable(${name} ${A_SOURCES})
  # Test files are heavy (GoogleTest's macros, fixtures, whole players): twelve of them
  # made objects of up to two minutes. Three keep a batch near the 30 s rule, and as a
  # divisor of the libraries' twelve a batch holds only files that shared one before.
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 3 VINDLE_PRECOMPILE "${A_PRECOMPILE}")
  target_compile_options(${name} PRIVATE ${VINDLE_WARNINGS} ${VINDLE_TEST_CXX_OPTIONS})
  target_compile_definitions(${name} PRIVATE VINDLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VINDLE_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  _vindle_unity_exclusions(${name})
  vindle_precompile(${name} ${A_DEPS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}."
                       PROPERTIES LABELS ${label} TIMEOUT 300 ${cost} ${_vindle_test_path})
endfunction()

function(vindle_bench)
  if(NOT VINDLE_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  _vindle_names(id label)
  add_executable(vindle_bench_${id} ${A_SOURCES})
  target_compile_options(vindle_bench_${id} PRIVATE ${VINDLE_WARNINGS})
  # Fixtures are found from the source folder whatever the working directory.
  target_compile_definitions(vindle_bench_${id} PRIVATE VINDLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(vindle_bench_${id} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  _vindle_unity_exclusions(vindle_bench_${id})
  vindle_precompile(vindle_bench_${id} ${A_DEPS})
endfunction()

function(vindle_fuzz)
  cmake_parse_arguments(A "" "NAME;CORPUS;LABEL" "SOURCES;DEPS" ${ARGN})
  _vindle_python_path_later()
  _vindle_names(id label)
  if(A_LABEL)
    set(label ${A_LABEL})
  endif()
  set(target vindle_fuzz_${A_NAME})
  if(VINDLE_FUZZ)
    add_executable(${target} ${A_SOURCES})
    target_link_libraries(${target} PRIVATE ${A_DEPS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(VINDLE_TESTS)
    add_executable(${target} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/corpus_driver.cpp)
    target_compile_options(${target} PRIVATE ${VINDLE_WARNINGS})
    target_link_libraries(${target} PRIVATE ${A_DEPS})
    vindle_precompile(${target} ${A_DEPS})
    add_test(NAME fuzz.${A_NAME} COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS})
    set_tests_properties(fuzz.${A_NAME} PROPERTIES LABELS "${label};fuzz" TIMEOUT 300)
  endif()
endfunction()
