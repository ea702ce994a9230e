# Precompiled headers for the heavy third-party headers and the project-wide ones.
#
# vindle_component, vindle_test, vindle_bench and vindle_fuzz call vindle_precompile(<target> <deps...>);
# a target made with add_library or add_executable calls it itself (a test executable
# then also takes VINDLE_TEST_CXX_OPTIONS, which its header set is compiled with). A
# target without it reads every header as text and, without base/fmt_extern.hpp, compiles
# fmt's formatting loop once more.
# A target's header set follows from what it links: every target gets the standard
# library, fmt and spdlog; executables add GoogleTest/GMock; nlohmann-json, Vulkan, the
# GC, the AVM1 value and Dear ImGui with SDL are added for the targets that use them.
# A target many of whose files read one heavy project header (core/player.hpp costs
# 3 to 8 s on top of what its readers include anyway) names it with PRECOMPILE in its
# vindle_component or vindle_test: the header joins the target's set (the target
# property VINDLE_PRECOMPILE), and the targets naming the same headers share the host.
# Each set is compiled once, by a small host target of its own, and every target with
# that set reuses it (REUSE_FROM), so a header set costs one compile however many
# targets share it. GCC accepts a reused header only where the flags that shape code
# agree: the hosts are compiled as the targets are (position-independent like a
# library or an executable, the same sanitizers and definitions).
#
# Clang refuses a precompiled header whose command-line macros differ from the target's
# (the test targets each define their own fixture folders), so there the headers are off
# unless asked for.

# Off by default: `make test`'s sanitizer build turns them on with the unity batches.
option(VINDLE_PCH "Precompiled headers (GCC: shared among targets)" OFF)
if(VINDLE_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(WARNING "VINDLE_PCH is built for GCC; with ${CMAKE_CXX_COMPILER_ID} the headers are left off")
  set(VINDLE_PCH OFF)
endif()

# fmt's formatting loop is taken from libfmt instead of being compiled again in every
# file that formats or logs (base/fmt_extern.hpp says why). Every C++ file reads the
# declaration first: from the precompiled headers when they are on (a header read
# before them would keep GCC from using them), else through --include. GCC only:
# libfmt is built with GCC, and Clang spells the template's signature differently in the
# symbol name, so a Clang build (the fuzz targets) would not find it in the library; Clang
# builds keep their own copies (and have no precompiled headers).
# Given as "-include <path>" (two words), the form the compiler cache rewrites relative
# to the build folder, so that checkouts in different places share its entries.
if(NOT VINDLE_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/base/fmt_extern.hpp>")
endif()

set(_VINDLE_PCH_STD <algorithm> <array> <cstdint> <cstring> <expected> <functional> <map> <memory> <optional>
                    <span> <string> <string_view> <unordered_map> <utility> <variant> <vector>)
set(_VINDLE_PCH_BASE "${PROJECT_SOURCE_DIR}/base/fmt_extern.hpp" <fmt/format.h> <spdlog/spdlog.h>)
set(_VINDLE_PCH_GTEST <gmock/gmock.h> <gtest/gtest.h>)
set(_VINDLE_PCH_JSON <nlohmann/json.hpp>)
set(_VINDLE_PCH_VULKAN <vulkan/vulkan.h>)
set(_VINDLE_PCH_GC "${PROJECT_SOURCE_DIR}/gc/gc.hpp" "${PROJECT_SOURCE_DIR}/gc/handle.hpp")
set(_VINDLE_PCH_AVM1 "${PROJECT_SOURCE_DIR}/core/avm1/value.hpp")
set(_VINDLE_PCH_DESKTOP <SDL2/SDL.h> <imgui/imgui.h>)

# The features of a target's header set, from the names it links.
function(_vindle_pch_features out deps)
  set(features)
  if(deps MATCHES "nlohmann_json|vindle_desktop(;|$)")
    list(APPEND features json)
  endif()
  if(deps MATCHES "Vulkan::Vulkan|vindle_gpu|vindle_render_gpu|vindle_render_hybrid|vindle_desktop(;|$)")
    list(APPEND features vulkan)
  endif()
  # (The debug UI links the core and both engines.)
  if(deps MATCHES "vindle_gc|vindle_core|vindle_frontend_utils|vindle_debug_ui|vindle_desktop(;|$)")
    list(APPEND features gc)
  endif()
  if(deps MATCHES "vindle_core_avm1|vindle_debug_ui|vindle_desktop(;|$)")
    list(APPEND features avm1)
  endif()
  if(deps MATCHES "SDL2::SDL2|PkgConfig::IMGUI|vindle_desktop(;|$)")
    list(APPEND features desktop)
  endif()
  # GLib's packages compile their users with -pthread, which defines _REENTRANT: a
  # header compiled without it is refused for them.
  if(deps MATCHES "PkgConfig::(GIO|GTK3|WEBKIT|APPINDICATOR)(;|$)")
    list(APPEND features pthread)
  endif()
  set(${out} ${features} PARENT_SCOPE)
endfunction()

function(vindle_precompile target)
  if(NOT VINDLE_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND target MATCHES "^vindle_test_")
    # Test executables may have options of their own (VINDLE_TEST_CXX_FLAGS), which
    # their headers must be compiled with.
    set(flavour test)
    set(features gtest)
  elseif(type STREQUAL "EXECUTABLE" AND target MATCHES "^vindle_bench_")
    set(flavour exe)
    set(features gtest)
  elseif(type STREQUAL "EXECUTABLE")
    # The fuzz targets' corpus runners (and tools) link no test framework: GoogleTest's
    # headers would bring its `testing` namespace and definitions they are not built with.
    set(flavour tool)
    set(features)
  else()
    set(flavour lib)
    set(features)
  endif()
  _vindle_pch_features(more "${ARGN}")
  list(APPEND features ${more})
  # The project headers the target asked for, each a feature named after its file.
  get_target_property(own ${target} VINDLE_PRECOMPILE)
  set(own_headers)
  if(own)
    foreach(h IN LISTS own)
      get_filename_component(stem ${h} NAME_WE)
      string(MAKE_C_IDENTIFIER ${stem} stem)
      list(APPEND features ${stem})
      list(APPEND own_headers "${PROJECT_SOURCE_DIR}/${h}")
    endforeach()
  endif()
  set(host vindle_pch_${flavour})
  foreach(f IN LISTS features)
    string(APPEND host "_${f}")
  endforeach()

  if(NOT TARGET ${host})
    # Written only when it differs, so that a reconfigure does not make its object stale.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/${host}.cpp CONTENT "// Compiles the precompiled header of ${host}.\n")
    add_library(${host} OBJECT ${PROJECT_BINARY_DIR}/pch/${host}.cpp)
    set_target_properties(${host} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(${host} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${host} PRIVATE ${VINDLE_WARNINGS})
    target_link_libraries(${host} PRIVATE fmt::fmt spdlog::spdlog)
    if(flavour STREQUAL "test")
      target_compile_options(${host} PRIVATE ${VINDLE_TEST_CXX_OPTIONS})
    endif()
    if("pthread" IN_LIST features)
      target_compile_options(${host} PRIVATE -pthread)
    endif()
    if(NOT flavour STREQUAL "lib")
      # Executables are compiled position-independent as executables, not as libraries.
      set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      if(CMAKE_POSITION_INDEPENDENT_CODE)
        target_compile_options(${host} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
      endif()
    endif()
    if(flavour STREQUAL "exe" OR flavour STREQUAL "test")
      target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest)
    endif()
    set(headers ${_VINDLE_PCH_STD} ${_VINDLE_PCH_BASE})
    foreach(f IN LISTS features)
      string(TOUPPER ${f} F)
      list(APPEND headers ${_VINDLE_PCH_${F}})
    endforeach()
    list(APPEND headers ${own_headers})
    if("desktop" IN_LIST features)
      # SDL's flags: the definition its users are compiled with.
      if(TARGET SDL2::SDL2)
        target_link_libraries(${host} PRIVATE SDL2::SDL2)
      else()
        target_compile_definitions(${host} PRIVATE _REENTRANT)
      endif()
    endif()
    set(cxx_headers)
    foreach(h IN LISTS headers)
      list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${host} PRIVATE ${cxx_headers})
  endif()

  # The headers are C++: C sources (third-party ones) are compiled without them.
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.c$")
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  # The target is compiled with the host's definitions, which come from these two.
  target_link_libraries(${target} PRIVATE fmt::fmt spdlog::spdlog)
  target_precompile_headers(${target} REUSE_FROM ${host})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # ccache caches objects compiled with a precompiled header only when the header
    # is preprocessed in (GCC) and its sloppiness allows it (see VindleOptions.cmake).
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endfunction()
