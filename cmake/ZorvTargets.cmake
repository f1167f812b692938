# Helpers that keep every module's build file short and alike.

# zorv_library(NAME [STATIC|SHARED|OBJECT] SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# The include root is the repository root, so headers are named by their folder: "platform/vcl/Strings.h".
function(zorv_library name)
  cmake_parse_arguments(A "STATIC;SHARED" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# Precompiled headers (ZORV_PCH). Each test source spends much of its time on the GoogleTest,
# GoogleMock and standard headers: the test programs share one precompiled header of them, made
# once by zorv_test_pch (tests/CMakeLists.txt). A shared header is used only by sources compiled
# with the same code-model flags, so the test sources take -fPIC like the libraries and the Qt
# users (Qt asks for it) instead of -fPIE alone; GCC (-Winvalid-pch) says when one does not fit.
set(ZORV_TEST_PCH_HEADERS <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <stdexcept> <string>
  <string_view> <thread> <vector>)
function(zorv_use_test_pch target)
  target_compile_options(${target} PRIVATE -fPIC)
  if(ZORV_PCH)
    target_precompile_headers(${target} REUSE_FROM zorv_test_pch)
  endif()
endfunction()

# zorv_qt_pch(TARGET): a precompiled header of its own for a library whose sources are mostly Qt
# code (its flags differ from the tests' by Qt's).
function(zorv_qt_pch target)
  if(ZORV_PCH)
    target_precompile_headers(${target} PRIVATE <QApplication> <QWidget> <QPainter> <QImage>
      <QPixmap> <QEvent> <QMouseEvent> <QKeyEvent> <QString> <QTextDocument>
      <algorithm> <functional> <memory> <string> <vector>)
  endif()
endfunction()

# zorv_test(NAME [THREADED | THREADED_WHOLE_CLIENT] [TIMEOUT s] [ALONE suite ...] SOURCES ... DEPS ...):
# one GoogleTest program, its cases registered with CTest in shards of ZORV_TEST_SHARD_SIZE cases,
# one process each (ZorvTestShards.cmake); the cases of the ALONE suites (those that need a process
# of their own, e.g. one that logs in through a library holding one login per process) each run
# in a process of their own. TIMEOUT is per case. Each case runs offscreen, with the project's
# data folder known and sanitizers reporting (tests/support/TestEnvironment.cpp). THREADED marks a program whose code
# runs threads of its own: a ThreadSanitizer tree builds and runs only those (unless
# ZORV_TSAN_ALL). THREADED_WHOLE_CLIENT marks one that also pulls in the whole client with its
# pages: compiling that a second time would be half of the ThreadSanitizer tree's time on CI's two
# cores, so it joins only with ZORV_TSAN_ALL (scripts/tsan --all). Every registered program is a
# dependency of the target zorv_tests.
if(NOT TARGET zorv_tests)
  add_custom_target(zorv_tests)
endif()
# How many cases of a program one test process runs (1: a process per case, each registered under
# its own name). The environment variable of the same name, set when CTest runs, overrides it.
set(ZORV_TEST_SHARD_SIZE 8 CACHE STRING "Test cases run by one test process")
set(ZORV_TEST_SHARDS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZorvTestShards.cmake)
function(zorv_test name)
  cmake_parse_arguments(A "THREADED;THREADED_WHOLE_CLIENT" "TIMEOUT" "SOURCES;DEPS;ALONE" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(registered ON)
  if(ZORV_TSAN AND NOT ZORV_TSAN_ALL AND NOT A_THREADED)
    set(registered OFF)
  endif()
  if(registered)
    add_executable(${name} ${A_SOURCES})
    add_dependencies(zorv_tests ${name})
  else()
    # Still defined, so that the folder's build file can name it, but neither built nor run.
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} zorv_testsupport zorv_test_main GTest::gmock GTest::gtest)
  zorv_use_test_pch(${name})
  if(NOT registered)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZORV_TEST_PROGRAMS ${name})
  # The cases are registered in shards of ZORV_TEST_SHARD_SIZE, each one process
  # (ZorvTestShards.cmake); the rest of the test environment (data folder, sanitizer settings) is
  # set by the test support's start-up code.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_shards.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(WORKDIR [==[$<TARGET_FILE_DIR:${name}>]==])
set(NAME ${name})
set(TIMEOUT ${A_TIMEOUT})
set(ALONE [==[${A_ALONE}]==])
set(SHARD_SIZE ${ZORV_TEST_SHARD_SIZE})
if(DEFINED ENV{ZORV_TEST_SHARD_SIZE})
  set(SHARD_SIZE \$ENV{ZORV_TEST_SHARD_SIZE})
endif()
set(LIST_FILE [==[$<TARGET_FILE:${name}>.cases]==])
include([==[${ZORV_TEST_SHARDS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# zorv_bench(NAME SOURCES ... DEPS ...): a Google Benchmark program. The test script builds it and
# runs it once in the quick mode (scripts/bench-quick, over the list bench/CMakeLists.txt writes).
function(zorv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/bench/support/BenchEnvironment.cpp)
  # Each benchmark source is a world of its own (its fixture, its sizes, under the same names as
  # its neighbours'); they are few and not built on CI's two cores, so they compile one by one.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} zorv_bench_main benchmark::benchmark)
  add_dependencies(benchmarks ${name})
  set_property(GLOBAL APPEND PROPERTY ZORV_BENCH_PROGRAMS ${name})
endfunction()

# The English word list is made at build time (client/lessons) and placed by zorv_data_beside.
set(ZORV_WORDLIST_FILE ${CMAKE_BINARY_DIR}/wordlist/zorv.eng)

# zorv_data_beside(TARGET): what ships beside the program (language files LNG/, word list, pictures,
# sounds: the folder data/) is copied into the folder of the target's program file, where the
# program looks for it. Call it in the folder that defines the target. One copy per folder, made by
# one CMake process (CopyData.cmake): a command per file cost some 2,000 process starts, minutes of
# a 2-core build.
set(ZORV_COPY_DATA_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CopyData.cmake)
function(zorv_data_beside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  string(MAKE_C_IDENTIFIER "${dir}" key)
  get_property(copier GLOBAL PROPERTY ZORV_DATA_COPIER_${key})
  if(NOT copier)
    set(copier ${target}_data)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${ZORV_DATA_DIR} ${ZORV_DATA_DIR}/*)
    list(FILTER files EXCLUDE REGEX "(^|/)\\.")  # repository files such as .gitattributes stay behind
    list(TRANSFORM files PREPEND ${ZORV_DATA_DIR}/)
    set(stamp ${dir}/CMakeFiles/zorv-data.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DFROM=${ZORV_DATA_DIR} -DTO=${dir} -DWORDLIST=${ZORV_WORDLIST_FILE}
        -DSTAMP=${stamp} -P ${ZORV_COPY_DATA_SCRIPT}
      DEPENDS ${files} ${ZORV_WORDLIST_FILE} ${ZORV_COPY_DATA_SCRIPT}
      VERBATIM)
    add_custom_target(${copier} DEPENDS ${stamp})
    add_dependencies(${copier} zorv_wordlist)
    set_property(GLOBAL PROPERTY ZORV_DATA_COPIER_${key} ${copier})
  endif()
  add_dependencies(${target} ${copier})
endfunction()
