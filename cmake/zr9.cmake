# Project-wide build helpers.

find_program(ZR9_CCACHE ccache)
if(ZR9_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZR9_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZR9_CCACHE})
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZR9_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZR9_WARNINGS -Wno-missing-field-initializers)
endif()

# Error reports carry "file" relative to the repository root, the same whatever folder built the
# library (ccache with a base folder passes sources relative to the build folder: both are mapped).
file(RELATIVE_PATH ZR9_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" ZR9_SOURCE_FROM_BUILD "${ZR9_SOURCE_FROM_BUILD}")
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
if(ZR9_SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${ZR9_SOURCE_FROM_BUILD}/=)
endif()

# Every target defined in DIR and in the folders below it, into the variable OUT (for settings
# that must reach every program or library, called once all folders are read).
function(zr9_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    zr9_targets_below(${child} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

if(ZR9_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every program, also the helpers and device hosts that tests start, carries the sanitizer
  # defaults (see the file for why), so the exit-time leak check runs in all of them.
  add_library(zr9_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.c)
  target_compile_options(zr9_sanitizer_defaults PRIVATE -Wall -Wextra -Wpedantic)
  function(zr9_sanitizer_defaults_into_programs)
    zr9_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:zr9_sanitizer_defaults>)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zr9_sanitizer_defaults_into_programs)
endif()

# ThreadSanitizer (clang). Its run time is one shared library for the whole process (-shared-libsan),
# so the libraries that programs load at run time (the driver in the device host, the plug-ins, the
# engine and framework stand-ins) report into the same run time as the program; each executable finds
# it by its run path. It cannot share a process with AddressSanitizer or libFuzzer.
if(ZR9_TSAN)
  if(ZR9_SANITIZE OR ZR9_FUZZ)
    message(FATAL_ERROR "ZR9_TSAN cannot be combined with ZR9_SANITIZE or ZR9_FUZZ")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZR9_TSAN needs clang (-shared-libsan): configure with clang-16 and clang++-16")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE ZR9_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  # -O1 even in a Debug build: instrumented code without optimisation runs several times slower,
  # and the stacks stay readable.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread -shared-libsan LINKER:-rpath,${ZR9_SANITIZER_RUNTIME_DIR})
endif()

# The fuzz build instruments every library a fuzz target links (coverage for libFuzzer, ASan and
# UBSan), not only the harness. The sanitizer run time is linked into executables only, so shared
# libraries leave its symbols to the executable that loads them, even where they otherwise refuse
# undefined symbols.
if(ZR9_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  function(zr9_fuzz_allow_runtime_symbols)
    zr9_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        target_link_options(${target} PRIVATE LINKER:-z,undefs)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zr9_fuzz_allow_runtime_symbols)
endif()

# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order.
function(zr9_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Warnings for one of our own targets.
function(zr9_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZR9_WARNINGS}> $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
endfunction()

# zr9_library(NAME [STATIC|SHARED|INTERFACE] SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...)
# Internal components are static, position independent, hidden by default; headers under include/.
function(zr9_library name)
  cmake_parse_arguments(A "SHARED;INTERFACE" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;DEFINES" ${ARGN})
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_LIBS})
    return()
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  if(A_DEFINES)
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  endif()
  zr9_warnings(${name})
endfunction()

# zr9_test(NAME SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
# Each test runs with its own temporary stand-in machine root (see zr9_test_root).
function(zr9_test name)
  cmake_parse_arguments(A "" "TIMEOUT;TEST_PREFIX" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} zr9_testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  zr9_warnings(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(ZR9_TSAN)
    # Instrumented for ThreadSanitizer, every test runs several times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 3")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${A_TEST_PREFIX}"
    PROPERTIES TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES})
endfunction()

# zr9_bench(NAME SOURCES ... LIBS ...): a Google Benchmark executable (not run by CTest).
function(zr9_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZR9_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads ${CMAKE_DL_LIBS})
  # zr9test/run_root.h: a root of the run's own, which unloads the framework stand-in's experts before it goes.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/include
                             ${PROJECT_SOURCE_DIR}/standins/sysapi/include)
  zr9_warnings(${name})
endfunction()

# zr9_fuzz(NAME [OWN_ROOT] SOURCES ... LIBS ...): a libFuzzer target, built only with ZR9_FUZZ (clang).
# A short smoke run over the corpus folder (if any) is registered as a test.
if(ZR9_FUZZ AND NOT TARGET zr9_fuzz_all)
  add_custom_target(zr9_fuzz_all)
endif()
# OWN_ROOT: the target makes its machine root itself; every other one runs on a root of its own in
# the temporary folder (tests/support/fuzz_run_root.cpp).
function(zr9_fuzz name)
  cmake_parse_arguments(A "OWN_ROOT" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZR9_FUZZ)
    return()
  endif()
  if(NOT A_OWN_ROOT)
    list(APPEND A_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/fuzz_run_root.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/include
                             ${PROJECT_SOURCE_DIR}/standins/sysapi/include)
  add_dependencies(zr9_fuzz_all ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # New inputs go to a scratch folder in the build tree, never into the committed corpus. The run is
  # short (the libraries are instrumented, so each input costs more): a smoke test, not a campaign.
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME ${name}_smoke COMMAND ${name} -runs=5000 -max_len=4096 ${scratch} ${A_CORPUS})
endfunction()

# zr9_generate(OUT_VAR GENERATOR tools/x.py INPUTS a b OUTPUTS f1 f2 [ARGS ...])
# Runs a Python 3 generator at build time; outputs land in the current binary dir and are
# returned in OUT_VAR (full paths) for use as sources. The generator receives
# --out-dir <dir> then ARGS then the input paths.
function(zr9_generate out_var)
  cmake_parse_arguments(A "" "GENERATOR" "INPUTS;OUTPUTS;ARGS;DEPENDS" ${ARGN})
  set(gen ${PROJECT_SOURCE_DIR}/${A_GENERATOR})
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(outs)
  foreach(o ${A_OUTPUTS})
    list(APPEND outs ${outdir}/${o})
  endforeach()
  add_custom_command(OUTPUT ${outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${Python3_EXECUTABLE} ${gen} --out-dir ${outdir} ${A_ARGS} ${A_INPUTS}
    DEPENDS ${gen} ${A_INPUTS} ${A_DEPENDS}
    COMMENT "Generating ${A_OUTPUTS} with ${A_GENERATOR}"
    VERBATIM)
  set(${out_var} ${outs} PARENT_SCOPE)
endfunction()
include(zr9_register_maps)
include(zr9_copies)
