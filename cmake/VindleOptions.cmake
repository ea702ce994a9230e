# Compiler flags shared by every target of ours.

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 guards <expected> behind the C++20 concepts feature macro, which
  # Clang (up to 18) reports at its older value although Clang 16 implements what
  # <expected> needs. Raise the macro so that std::expected is available.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "Vindle needs Clang 16 or newer (std::expected); found ${CMAKE_CXX_COMPILER_VERSION}")
  endif()
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>
                      $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()

add_compile_options(-ffp-contract=off)
# The libraries are static and linked into executables, so none of their functions can be
# replaced at load time; GCC would otherwise treat every external function compiled
# position-independent as replaceable and never inline it, even within its own file.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-semantic-interposition)
endif()
set(VINDLE_WARNINGS -Wall -Wextra)

# Extra compile options for the test executables alone, after the build type's own
# (`make build-asan` gives -O0: test files are GoogleTest macros, fixtures and tables,
# which take twice as long to compile optimised and run no faster for it; the code
# under test keeps the build type's options).
set(VINDLE_TEST_CXX_FLAGS "" CACHE STRING "Extra compile options for the test executables")
separate_arguments(VINDLE_TEST_CXX_OPTIONS UNIX_COMMAND "${VINDLE_TEST_CXX_FLAGS}")

if(CMAKE_BUILD_TYPE STREQUAL "Release" OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  # Baseline x86-64-v2 (SSE4.2); wider kernels are chosen at run time.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    add_compile_options(-march=x86-64-v2)
  endif()
endif()
# Every object of the tree ends up in an executable (no library of ours is
# loaded at run time), so a thread-local is read by the initial-exec model:
# one %fs-relative load. Position-independent objects would otherwise take
# the general-dynamic model, a call as far as register allocation knows.
add_compile_options(-ftls-model=initial-exec)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

if(VINDLE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' executables (the tests and the tools they run, ~4,300 processes a test
  # run) start much faster linked at a fixed address: as position-independent executables
  # the loader first relocated every pointer in the sanitizers' data (1.8 million in the
  # GPU tests), half the cost of an empty run. The objects stay compiled as before, so the
  # compiler cache is shared with the other builds. Libraries an executable takes nothing
  # from are not loaded either (libhwy measures its timer when it loads, ~4 ms).
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie;-Wl,--as-needed>")
endif()

if(VINDLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VINDLE_FUZZ=ON needs Clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  # The collector counts nothing (fuzz/coverage_ignorelist.txt). The compiler cache does not
  # see the list's contents: rename the file when it changes.
  add_compile_options(-fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignorelist.txt)
  add_link_options(-fsanitize=address,undefined)
  # The whole-player targets fork a child per input: linked at a fixed address, with only
  # the libraries they use and every symbol bound at start, a child copies fewer mappings
  # and relocated pages, and binds no library function again that the parent had not called.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie;-Wl,--as-needed;-Wl,-z,now>")
endif()

# A faster linker when one is installed (mold, else lld): linking the sanitizer
# test binaries takes a few times less than with the default ld.bfd.
option(VINDLE_FAST_LINKER "Link with mold or lld when installed" ON)
if(VINDLE_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold VINDLE_HAVE_MOLD)
  if(VINDLE_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
  else()
    check_linker_flag(CXX -fuse-ld=lld VINDLE_HAVE_LLD)
    if(VINDLE_HAVE_LLD)
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
endif()

# A launcher given on the command line (scripts/build-times --cpu) takes the place of ccache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # ccache reuses objects built with a precompiled header only with these sloppiness
  # settings: they are added to whatever the machine's configuration holds.
  execute_process(COMMAND ${CCACHE_PROGRAM} --get-config sloppiness OUTPUT_VARIABLE _vindle_sloppiness
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "[ \t]*,[ \t]*" ";" _vindle_sloppiness "${_vindle_sloppiness}")
  list(APPEND _vindle_sloppiness pch_defines time_macros include_file_mtime include_file_ctime)
  list(REMOVE_DUPLICATES _vindle_sloppiness)
  list(REMOVE_ITEM _vindle_sloppiness "")
  list(JOIN _vindle_sloppiness "," _vindle_sloppiness)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=${_vindle_sloppiness} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=${_vindle_sloppiness} ${CCACHE_PROGRAM})
endif()

# Unity builds: each target compiles its sources in batches, one object per batch,
# which saves parsing the same headers again for every file. Names private to a file
# (anonymous namespaces, static functions, macros) must therefore not collide with
# those of the other files of the target. -DVINDLE_UNITY=OFF compiles file by file.
# Off by default: `make test`'s sanitizer build turns it on (the README's build section
# has its cold figures); the Release, benchmark and fuzz builds compile file by file.
option(VINDLE_UNITY "Compile each target's sources in batches (unity build)" OFF)
set(CMAKE_UNITY_BUILD ${VINDLE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 12)
if(VINDLE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A class of one file that holds a type of that file's anonymous namespace (a test
  # fixture under GoogleTest's test classes, a coroutine frame, a private state) is
  # excused by GCC in the file it compiles, but not in the files a batch includes,
  # where it is just as harmless.
  list(APPEND VINDLE_WARNINGS -Wno-subobject-linkage)
endif()
